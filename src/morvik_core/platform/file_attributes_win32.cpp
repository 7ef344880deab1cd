/*
 * Does the attribute, identity, copy and stamp work through Win32 calls, which take their paths
 * from system_path. clear_readonly_tree hands each entry it walks to clear_readonly_and_system,
 * and both it and file_stamp rely on is_link_or_junction to set links apart. Failure is handled by
 * purpose: clearing is best effort and quiet, the identity and link questions answer false, and a
 * failed CopyFileW raises, as does a failed stamp unless the entry is simply absent.
 */
#include "file_attributes.hpp"

#include <windows.h>

#include <optional>
#include <system_error>
#include <vector>

#include "change_seam.hpp"
#include "handle_win32.hpp"
#include "long_path.hpp"

namespace fs = std::filesystem;

namespace morvik::platform {

void clear_readonly_and_system(const fs::path& path) {
    const fs::path name = system_path(path);
    DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    DWORD wanted = attributes_without_readonly_and_system(attributes);
    // An entry with neither flag is left alone, so the seam hears only of changes about to be
    // tried. For example 0x21 becomes 0x20, while 0x1 alone becomes NORMAL, 0x80.
    if (wanted == attributes) return;
    change_seam::before_attribute_change(path);
    SetFileAttributesW(name.c_str(), wanted);
}

bool is_link_or_junction(const fs::path& path) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(system_path(path).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);  // only the entry's own record was wanted
    // dwReserved0 holds the reparse tag only when the reparse attribute is set, which
    // is_link_reparse_point tests first.
    return is_link_reparse_point(found.dwFileAttributes, found.dwReserved0);
}

namespace {

// The open follows links, so a link and its target give the same identity.
std::optional<BY_HANDLE_FILE_INFORMATION> identity_of(const fs::path& path) {
    // No access asked for: the identity only. Backup semantics let a folder be opened.
    Handle entry = own_handle(CreateFileW(system_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information;
    if (!entry || !GetFileInformationByHandle(entry.get(), &information)) return std::nullopt;
    return information;
}

}  // namespace

bool same_entry(const fs::path& a, const fs::path& b) {
    auto first = identity_of(a);
    auto second = identity_of(b);
    // A file index is unique only within its volume, so the serial number has to match as well.
    return first && second && first->dwVolumeSerialNumber == second->dwVolumeSerialNumber &&
           first->nFileIndexHigh == second->nFileIndexHigh && first->nFileIndexLow == second->nFileIndexLow;
}

void copy_file_keeping_times(const fs::path& from_path, const fs::path& to_path, bool flush) {
    change_seam::before_write(to_path);
    const fs::path from = system_path(from_path);
    const fs::path to = system_path(to_path);
    // FALSE lets the copy replace an existing target. The exception carries the caller's paths,
    // not the system_path forms.
    if (DWORD error = retry_while_scanned([&] { return CopyFileW(from.c_str(), to.c_str(), FALSE); })) {
        throw fs::filesystem_error("cannot copy file", from_path, to_path,
                                   std::error_code(static_cast<int>(error), std::system_category()));
    }
    // CopyFileW keeps the attributes and the write time; the access time is set here.
    FILETIME created, accessed, written;
    {
        Handle source = own_handle(CreateFileW(from.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!source || !GetFileTime(source.get(), &created, &accessed, &written)) return;
    }
    // The source's word: Wine's CopyFileW drops the read-only flag that Windows' copies.
    DWORD attributes = GetFileAttributesW(from.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set and would pass for read-only, so it is ruled out
    // first.
    bool read_only = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
    // A read-only file cannot be opened with GENERIC_WRITE, so the flag is lifted here and put
    // back at the end, once the handle is closed.
    if (read_only) SetFileAttributesW(to.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    // Setting times needs only FILE_WRITE_ATTRIBUTES; FlushFileBuffers needs write access to the
    // data.
    DWORD access = FILE_WRITE_ATTRIBUTES | (flush ? GENERIC_WRITE : 0);
    if (Handle target = own_handle(CreateFileW(to.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))) {
        // The null leaves the target's creation time as it is.
        SetFileTime(target.get(), nullptr, &accessed, &written);
        if (flush && FlushFileBuffers(target.get())) change_seam::after_file_flush(to);
    }
    if (read_only) SetFileAttributesW(to.c_str(), attributes);
}

std::optional<FileStamp> file_stamp(const fs::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(system_path(path).c_str(), GetFileExInfoStandard, &data)) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
        throw fs::filesystem_error("cannot look at file", path,
                                   std::error_code(static_cast<int>(error), std::system_category()));
    }
    FileStamp stamp;
    const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Other reparse points (cloud placeholders) hold data of their own: only links are set apart.
    const bool reparse = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // A link to a folder carries the directory attribute too and is ruled out by that alone. The
    // second lookup is made only for other reparse points.
    stamp.regular = !folder && !(reparse && is_link_or_junction(path));
    // Widened before the shift, which a 32-bit value could not hold: a high half of 1 and a low
    // half of 0 make 4 GiB.
    stamp.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    // From 1601 to 1970 first, or nanoseconds would not fit.
    constexpr std::int64_t TICKS_FROM_1601_TO_1970 = 116'444'736'000'000'000;
    // Ticks are 100 ns each. A write time of 116'444'736'010'000'000 leaves 10'000'000 ticks,
    // which is 1'000'000'000 ns, one second into 1970.
    stamp.modified_ns = (static_cast<std::int64_t>(ticks) - TICKS_FROM_1601_TO_1970) * 100;
    return stamp;
}

void clear_readonly_tree(const fs::path& path) {
    std::error_code ec;
    // symlink_status looks at the entry itself, so a link whose target is gone still counts as
    // present.
    if (!fs::exists(fs::symlink_status(path, ec))) return;
    // An explicit stack instead of recursion, so a deep tree cannot exhaust the call stack.
    std::vector<fs::path> stack{path};
    while (!stack.empty()) {
        fs::path entry = stack.back();
        stack.pop_back();
        clear_readonly_and_system(entry);
        // An error here does not end the walk: the next call overwrites ec, and only a failed
        // status skips the entry.
        fs::permissions(entry, fs::perms::owner_write, fs::perm_options::add, ec);
        // Links to folders are not entered, so a link back into the tree cannot loop.
        auto status = fs::symlink_status(entry, ec);
        if (ec || !fs::is_directory(status) || is_link_or_junction(entry)) continue;
        // The listing is finished before its entries are changed. If it breaks off with an error,
        // the children found so far are still handled.
        std::vector<fs::path> children;
        for (fs::directory_iterator it(entry, ec), end; !ec && it != end; it.increment(ec)) {
            children.push_back(it->path());
        }
        for (auto& child : children) stack.push_back(std::move(child));
    }
}

}  // namespace morvik::platform
