// The size of an account folder tree: a walk with its own stack (no depth limit) that
// takes sizes from the listing and never counts or follows links or junctions.
// Written against the platform's own listing calls: std::filesystem would stat every
// entry through a full path, which makes the walk several times slower on big trees.
#include <system_error>
#include <vector>

#include "../accounts.hpp"
#include "logger.hpp"
#include "../platform/file_attributes.hpp"
#include "../text.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace morvik::accounts {
namespace {

std::string describe(int error) {
#ifdef _WIN32
    return std::error_code(error, std::system_category()).message();
#else
    return std::error_code(error, std::generic_category()).message();
#endif
}

void log_unlisted(const fs::path& folder, int error) {
    accounts_logger()->debug("遍历目录失败 {}: {}", text::path_to_utf8(folder), describe(error));
}

#ifdef _WIN32

bool is_folder(const fs::path& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Adds the sizes of one folder's files and pushes its sub-folders.
std::uint64_t measure_listing(const fs::path& folder, std::vector<fs::path>& stack) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW((folder / L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                     nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) log_unlisted(folder, static_cast<int>(error));
        return 0;
    }
    std::uint64_t total = 0;
    do {
        std::wstring_view name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        // Symbolic links and junctions are neither counted nor followed.
        if (platform::is_link_reparse_point(found.dwFileAttributes, found.dwReserved0)) continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            stack.push_back(folder / name);
        } else {
            total += (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        }
    } while (FindNextFileW(search, &found));
    DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) log_unlisted(folder, static_cast<int>(error));
    return total;
}

#else

void log_unread(const fs::path& entry, int error) {
    accounts_logger()->debug("读取文件大小失败 {}: {}", text::path_to_utf8(entry), describe(error));
}

bool is_folder(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::uint64_t measure_listing(const fs::path& folder, std::vector<fs::path>& stack) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!listing) {
        int error = errno;
        if (fd >= 0) ::close(fd);
        log_unlisted(folder, error);
        return 0;
    }
    std::uint64_t total = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing);
        if (!entry) {
            if (errno != 0) log_unlisted(folder, errno);
            break;
        }
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        unsigned char type = entry->d_type;
        if (type == DT_LNK) continue;
        if (type == DT_DIR) {
            stack.push_back(folder / name);
            continue;
        }
        struct stat info {};
        if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            log_unread(folder / name, errno);
            continue;
        }
        // The listing may not know the type: the entry's own status decides then.
        if (S_ISLNK(info.st_mode)) continue;
        if (S_ISDIR(info.st_mode)) {
            stack.push_back(folder / name);
        } else {
            total += static_cast<std::uint64_t>(info.st_size);
        }
    }
    ::closedir(listing);
    return total;
}

#endif

}  // namespace

std::uint64_t _calculate_directory_size(const fs::path& folder) {
    if (!is_folder(folder)) return 0;
    std::uint64_t total = 0;
    std::vector<fs::path> stack{folder};
    while (!stack.empty()) {
        fs::path current = std::move(stack.back());
        stack.pop_back();
        total += measure_listing(current, stack);
    }
    return total;
}

}  // namespace morvik::accounts
