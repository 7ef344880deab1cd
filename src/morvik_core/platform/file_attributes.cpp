#include "file_attributes.hpp"

#include <system_error>

#include "../text.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace morvik::platform {

std::uint32_t attributes_without_readonly_and_system(std::uint32_t attributes) {
    std::uint32_t cleared = attributes & ~(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM);
    if (cleared == attributes) return attributes;
    return cleared == 0 ? FILE_ATTRIBUTE_NORMAL : cleared;
}

bool is_link_reparse_point(std::uint32_t attributes, std::uint32_t reparse_tag) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           (reparse_tag == IO_REPARSE_TAG_SYMLINK || reparse_tag == IO_REPARSE_TAG_MOUNT_POINT);
}

#ifdef _WIN32

void clear_readonly_and_system(const fs::path& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    DWORD wanted = attributes_without_readonly_and_system(attributes);
    if (wanted != attributes) SetFileAttributesW(path.c_str(), wanted);
}

bool is_link_or_junction(const fs::path& path) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return is_link_reparse_point(found.dwFileAttributes, found.dwReserved0);
}

std::string ordinal_upper(std::string_view utf8) {
    std::wstring wide = text::utf8_to_path(utf8).wstring();
    if (!wide.empty()) {
        CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    }
    return text::path_to_utf8(fs::path(wide));
}

void copy_file_keeping_times(const fs::path& from, const fs::path& to, bool flush) {
    if (!CopyFileW(from.c_str(), to.c_str(), FALSE)) {
        throw fs::filesystem_error("cannot copy file", from, to,
                                   std::error_code(static_cast<int>(GetLastError()), std::system_category()));
    }
    // CopyFileW keeps the attributes and the write time; the access time is set here.
    HANDLE source = CreateFileW(from.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (source == INVALID_HANDLE_VALUE) return;
    FILETIME created, accessed, written;
    BOOL have_times = GetFileTime(source, &created, &accessed, &written);
    CloseHandle(source);
    if (!have_times) return;
    // The source's word: Wine's CopyFileW drops the read-only flag that Windows' copies.
    DWORD attributes = GetFileAttributesW(from.c_str());
    bool read_only = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
    if (read_only) SetFileAttributesW(to.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    HANDLE target = CreateFileW(to.c_str(), FILE_WRITE_ATTRIBUTES | (flush ? GENERIC_WRITE : 0),
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
    if (target != INVALID_HANDLE_VALUE) {
        SetFileTime(target, nullptr, &accessed, &written);
        if (flush) FlushFileBuffers(target);
        CloseHandle(target);
    }
    if (read_only) SetFileAttributesW(to.c_str(), attributes);
}

#else

void clear_readonly_and_system(const fs::path&) {}

bool is_link_or_junction(const fs::path& path) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec));
}

std::string ordinal_upper(std::string_view utf8) { return std::string(utf8); }

namespace {
[[noreturn]] void raise(const char* what, const fs::path& a, const fs::path& b, int error) {
    throw fs::filesystem_error(what, a, b, std::error_code(error, std::generic_category()));
}

void copy_contents(int in, int out, off_t size, const fs::path& from, const fs::path& to) {
    off_t done = 0;
    bool fast = true;
    while (done < size) {
        ssize_t n = -1;
        if (fast) {
            n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(size - done), 0);
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
                fast = false;
                continue;
            }
        } else {
            char buffer[1 << 16];
            n = ::read(in, buffer, sizeof buffer);
            if (n > 0) {
                ssize_t written = 0;
                while (written < n) {
                    ssize_t w = ::write(out, buffer + written, static_cast<size_t>(n - written));
                    if (w < 0) {
                        if (errno == EINTR) continue;
                        raise("cannot write file", from, to, errno);
                    }
                    written += w;
                }
            }
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            raise("cannot copy file", from, to, errno);
        }
        if (n == 0) break;  // the file shrank while copying
        done += n;
    }
}
}  // namespace

void copy_file_keeping_times(const fs::path& from, const fs::path& to, bool flush) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) raise("cannot open file", from, to, errno);
    struct stat info {};
    if (::fstat(in, &info) != 0) {
        int error = errno;
        ::close(in);
        raise("cannot read file", from, to, error);
    }
    if (!S_ISREG(info.st_mode)) {
        // Refused before the target is opened, so that it is never truncated for nothing.
        ::close(in);
        raise("cannot copy file", from, to, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    }
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, info.st_mode & 07777);
    if (out < 0) {
        int error = errno;
        ::close(in);
        raise("cannot create file", from, to, error);
    }
    try {
        copy_contents(in, out, info.st_size, from, to);
    } catch (...) {
        ::close(in);
        ::close(out);
        throw;
    }
    struct timespec times[2] = {info.st_atim, info.st_mtim};
    int error = 0;
    if (::fchmod(out, info.st_mode & 07777) != 0) error = errno;
    if (!error && ::futimens(out, times) != 0) error = errno;
    if (!error && flush && ::fsync(out) != 0) error = errno;
    ::close(in);
    if (::close(out) != 0 && !error) error = errno;
    if (error) raise("cannot copy file", from, to, error);
}

#endif

}  // namespace morvik::platform
