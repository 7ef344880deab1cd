/*
 * Adds up the sizes of the files directly in one folder and leaves its sub-folders to the caller.
 * measure_listing pushes them onto stack instead of descending, so a caller measures a tree by
 * popping and calling until the stack is empty. Where the listing gives an entry's type, links and
 * folders need no status call. Failures go to report, and the sum goes on with what could be read.
 */
#include "folder_listing.hpp"

#include <cerrno>
#include <string_view>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "descriptor_posix.hpp"

namespace fs = std::filesystem;

namespace morvik::platform {
namespace {

std::string describe(int error) { return std::error_code(error, std::generic_category()).message(); }

}  // namespace

bool is_listed_folder(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::uint64_t measure_listing(const fs::path& folder, std::vector<fs::path>& stack, const ListingReport& report) {
    // There is no O_NOFOLLOW here: a folder passed in as a link is measured, unlike links found
    // among its entries.
    Descriptor opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened.is_open()) {
        report(ListingFailure::folder_unlisted, folder, describe(errno));
        return 0;
    }
    // The entries are read in large blocks straight from the system, without a stream
    // around them: a walk of many small folders otherwise pays for one per folder.
    thread_local std::vector<char> block(64 * 1024);
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t got = ::getdents64(opened.get(), block.data(), block.size());
        // Zero is the end of the listing. After an error, the sum so far is still returned.
        if (got <= 0) {
            if (got < 0) report(ListingFailure::folder_unlisted, folder, describe(errno));
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(block.data() + at);
            // Records differ in length, and the step is taken before any continue, or a skipped
            // entry would be read again forever.
            at += entry->d_reclen;
            std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            const unsigned char type = entry->d_type;
            if (type == DT_LNK) continue;
            if (type == DT_DIR) {
                stack.push_back(folder / name);
                continue;
            }
            struct stat info {};
            if (::fstatat(opened.get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                report(ListingFailure::size_unread, folder / name, describe(errno));
                continue;
            }
            // The listing may not know the type: the entry's own status decides then.
            if (S_ISLNK(info.st_mode)) continue;
            // Comes into play for entries listed without a type, which would otherwise be added as
            // files.
            if (S_ISDIR(info.st_mode)) {
                stack.push_back(folder / name);
            } else {
                // This is the file's length, not the disk space it takes; a file with two names in
                // the tree counts twice.
                total += static_cast<std::uint64_t>(info.st_size);
            }
        }
    }
    return total;
}

}  // namespace morvik::platform
