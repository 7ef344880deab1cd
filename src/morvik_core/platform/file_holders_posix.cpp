/*
 * Finds the running programs that hold a file open at or below given folders, by reading /proc.
 * find_file_holders turns the folders into resolved absolute prefixes, visits the process folders,
 * compares the targets of their fd links with those prefixes, and reads a name for each process
 * that matches. Lookups inside a process go through one open descriptor of its folder, so they
 * cannot drift to a later process that got the same number. What cannot be opened counts as
 * holding nothing.
 */
#include "file_holders.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "descriptor_posix.hpp"

namespace fs = std::filesystem;

namespace morvik::platform {
namespace {

struct FolderCloser {
    void operator()(DIR* folder) const { closedir(folder); }
};
using Folder = std::unique_ptr<DIR, FolderCloser>;

bool is_process_id(std::string_view name) {
    // all_of is true for an empty range, hence the separate test. The check serves both /proc,
    // where it drops entries such as "self", and the fd folders, where it drops "." and "..".
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The folders as the kernel names open files: links in their own paths resolved.
std::vector<std::string> resolved_prefixes(const std::vector<fs::path>& folders) {
    std::vector<std::string> prefixes;
    for (const auto& folder : folders) {
        std::error_code ec;
        // The last parts of the path need not exist. When absolute fails it gives an empty path,
        // which the test below catches even if the second call has cleared ec.
        fs::path resolved = fs::weakly_canonical(fs::absolute(folder, ec), ec);
        if (ec || resolved.empty()) continue;
        // is_under needs prefixes without a final slash: with "/games/" left as it is, "/games/a"
        // would be tested at its "a" and not match. The root keeps its only slash.
        std::string text = resolved.string();
        while (text.size() > 1 && text.back() == '/') text.pop_back();
        prefixes.push_back(std::move(text));
    }
    return prefixes;
}

bool is_under(std::string_view target, const std::vector<std::string>& prefixes) {
    for (const auto& prefix : prefixes) {
        if (target.substr(0, prefix.size()) != prefix) continue;
        // The character after the prefix must end a path component: for "/games/a", the target
        // "/games/a/x" matches and "/games/ab/x" does not. The size test comes first, so the index
        // stays in range.
        if (target.size() == prefix.size() || target[prefix.size()] == '/' || prefix == "/") return true;
    }
    return false;
}

// Whether one of the process's open files is at or below a folder; false for a process whose
// descriptors are not ours to read.
bool holds_file_under(int process_folder, const std::vector<std::string>& prefixes) {
    int fd_folder = openat(process_folder, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_folder < 0) return false;
    Folder descriptors(fdopendir(fd_folder));
    if (!descriptors) {
        // fdopendir takes over the descriptor only when it succeeds; from then on closedir closes
        // it.
        close(fd_folder);
        return false;
    }
    char target[4096];
    while (const dirent* entry = readdir(descriptors.get())) {
        if (!is_process_id(entry->d_name)) continue;
        // readlinkat adds no final NUL and cuts a long target silently, so a result that fills the
        // buffer may be incomplete and is skipped.
        ssize_t length = readlinkat(dirfd(descriptors.get()), entry->d_name, target, sizeof target);
        // Only files and folders have an absolute target; sockets and pipes name themselves.
        if (length <= 0 || length == static_cast<ssize_t>(sizeof target) || target[0] != '/') continue;
        if (is_under(std::string_view(target, static_cast<std::size_t>(length)), prefixes)) return true;
    }
    return false;
}

std::string program_name(int process_folder) {
    Descriptor comm(openat(process_folder, "comm", O_RDONLY | O_CLOEXEC));
    if (!comm.is_open()) return {};
    char name[64];
    ssize_t length = read(comm.get(), name, sizeof name);
    if (length <= 0) return {};
    std::string text(name, static_cast<std::size_t>(length));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
    return text;
}

}  // namespace

FileHolders find_file_holders(const std::vector<fs::path>& folders) {
    FileHolders holders;
    const std::vector<std::string> prefixes = resolved_prefixes(folders);
    // Without a usable prefix nothing could match, so /proc is not walked at all.
    if (prefixes.empty()) return holders;
    Folder processes(opendir("/proc"));
    if (!processes) return holders;
    const std::string own = std::to_string(getpid());
    while (const dirent* entry = readdir(processes.get())) {
        if (!is_process_id(entry->d_name) || own == entry->d_name) continue;
        // A process that ends while it is read leaves nothing to read: it is passed over.
        Descriptor process(openat(dirfd(processes.get()), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!process.is_open() || !holds_file_under(process.get(), prefixes)) continue;
        std::string name = program_name(process.get());
        // A process whose name cannot be read is still listed, under its number.
        if (name.empty()) name = entry->d_name;
        // Several processes of one program give one entry, in the order first found.
        if (std::find(holders.programs.begin(), holders.programs.end(), name) == holders.programs.end()) {
            holders.programs.push_back(std::move(name));
        }
    }
    return holders;
}

}  // namespace morvik::platform
