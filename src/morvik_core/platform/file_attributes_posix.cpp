#include "file_attributes.hpp"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "change_seam.hpp"
#include "descriptor_posix.hpp"

namespace fs = std::filesystem;

namespace morvik::platform {

void clear_readonly_and_system(const fs::path&) {}

void clear_readonly_tree(const fs::path&) {}

bool is_link_or_junction(const fs::path& path) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec));
}

bool same_entry(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

std::optional<FileStamp> file_stamp(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        throw fs::filesystem_error("cannot look at file", path, std::error_code(errno, std::generic_category()));
    }
    FileStamp stamp;
    stamp.regular = S_ISREG(info.st_mode);
    stamp.size = static_cast<std::uint64_t>(info.st_size);
    stamp.modified_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    return stamp;
}

namespace {
[[noreturn]] void raise(const char* what, const fs::path& a, const fs::path& b, int error) {
    throw fs::filesystem_error(what, a, b, std::error_code(error, std::generic_category()));
}

// Returns the bytes copied: fewer than size when the source shrank meanwhile.
off_t copy_contents(int in, int out, off_t size, const fs::path& from, const fs::path& to) {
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
    return done;
}
}  // namespace

void copy_file_keeping_times(const fs::path& from, const fs::path& to, bool flush) {
    Descriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.is_open()) raise("cannot open file", from, to, errno);
    struct stat info {};
    if (::fstat(in.get(), &info) != 0) raise("cannot read file", from, to, errno);
    if (!S_ISREG(info.st_mode)) {
        // Refused before the target is opened, so that it is never truncated for nothing.
        raise("cannot copy file", from, to, S_ISDIR(info.st_mode) ? EISDIR : EINVAL);
    }
    // An existing file is written over and then cut to size rather than emptied first: its
    // blocks are reused instead of freed and allocated again, which costs a discard per file on
    // volumes mounted with it. A new file (the usual case for backups) needs no cut. A link in
    // the target's place is refused, never written through: it may lead out of the folder.
    const mode_t mode = info.st_mode & 07777;
    change_seam::before_write(to);
    int created = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    const bool existed = created < 0 && errno == EEXIST;
    Descriptor out(existed ? ::open(to.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC) : created);
    if (!out.is_open()) raise("cannot create file", from, to, errno);
    const off_t copied = copy_contents(in.get(), out.get(), info.st_size, from, to);
    struct timespec times[2] = {info.st_atim, info.st_mtim};
    int error = 0;
    if (existed && ::ftruncate(out.get(), copied) != 0) error = errno;
    if (!error && ::fchmod(out.get(), mode) != 0) error = errno;
    if (!error && ::futimens(out.get(), times) != 0) error = errno;
    if (!error && flush && ::fsync(out.get()) != 0) error = errno;
    if (!out.close() && !error) error = errno;
    if (error) raise("cannot copy file", from, to, error);
    if (flush) change_seam::after_file_flush(to);
}

}  // namespace morvik::platform
