/*
 * Puts file contents and folder entries on the disk with POSIX calls, and gives the system memory
 * and read-ahead advice for large reads. write_and_replace runs in a fixed order: report, new temp
 * file, write and flush, rename, folder flush. The flush functions tell change_seam only after the
 * system call is done, and failures become filesystem_error through raise_errno. The advice
 * functions ignore what the system answers.
 */
#include "file_io.hpp"

#include <cerrno>
#include <cstdint>
#include <system_error>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "change_seam.hpp"
#include "descriptor_posix.hpp"

namespace fs = std::filesystem;

namespace morvik::platform {

const std::string_view NATIVE_LINE_BREAK = "\n";

namespace {

[[noreturn]] void raise_errno(const std::string& what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// The descriptor's bytes written and flushed; false with errno set on the first failure.
bool write_all_and_flush(Descriptor& file, std::string_view bytes) {
    std::size_t done = 0;
    // write may take fewer bytes than offered: if 4 of 10 are taken, the next call starts at byte
    // 4 with 6 left. An interrupted call is repeated from the same place.
    while (done < bytes.size()) {
        ssize_t n = ::write(file.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    // fsync can report a write error that write itself did not, and a failed close counts as well.
    // Empty bytes skip the loop but are still flushed and closed.
    return ::fsync(file.get()) == 0 && file.close();
}

}  // namespace

void write_and_replace(const fs::path& temp, const fs::path& target, std::string_view bytes) {
    change_seam::before_replace(target);
    // O_EXCL refuses a temp that already exists, even as a link, so the unlink calls below concern
    // a file made here.
    Descriptor file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!file.is_open()) raise_errno("cannot create file", temp, errno);
    if (!write_all_and_flush(file, bytes)) {
        // unlink may change errno, so the reason is kept first.
        int error = errno;
        ::unlink(temp.c_str());
        raise_errno("cannot write file", temp, error);
    }
    // The contents were flushed before this point; renaming first could leave target's name on
    // incomplete contents after a power cut. Both paths must be on one file system, or rename
    // fails.
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        raise_errno("cannot replace file", target, error);
    }
    // Without this, a power cut may keep the old file although the new one was flushed.
    flush_folder(target.has_parent_path() ? target.parent_path() : fs::path("."));
}

void flush_file(const fs::path& file) {
    // A descriptor open for reading is enough for fsync. O_NOFOLLOW makes a link in the last
    // component an error.
    Descriptor opened(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!opened.is_open()) raise_errno("cannot open file", file, errno);
    if (::fsync(opened.get()) != 0) raise_errno("cannot flush to disk", file, errno);
    change_seam::after_file_flush(file);
}

void flush_folder(const fs::path& folder) {
    Descriptor opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened.is_open()) raise_errno("cannot open folder", folder, errno);
    // Some file systems (network and shared folders) cannot flush a folder: their own order is all there is.
    if (::fsync(opened.get()) != 0 && errno != EINVAL && errno != ENOTSUP) {
        raise_errno("cannot flush to disk", folder, errno);
    }
    change_seam::after_folder_flush(folder);
}

#ifdef __linux__
const bool FLUSHES_WHOLE_VOLUME = true;

void flush_volume(const fs::path& folder) {
    Descriptor opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened.is_open()) raise_errno("cannot open folder", folder, errno);
    // The descriptor only tells syncfs which file system to flush; any folder on it would do.
    if (::syncfs(opened.get()) != 0) raise_errno("cannot flush to disk", folder, errno);
    change_seam::after_volume_flush();
}
#else
const bool FLUSHES_WHOLE_VOLUME = false;

void flush_volume(const fs::path&) {}
#endif

// "e": the stream is not handed down to programs started later.
std::FILE* open_for_reading(const fs::path& file) { return std::fopen(file.c_str(), "rbe"); }

void reserve_read_buffer(std::string& buffer, std::size_t size) {
    buffer.reserve(size);
#ifdef __linux__
    constexpr std::uintptr_t LARGE_PAGE = std::uintptr_t{2} << 20;
    // Below 8 MiB the advice is skipped. From there on, rounding both ends inward still leaves at
    // least three whole large pages, so last is above first.
    if (size < 4 * LARGE_PAGE) return;
    auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
    // The start is rounded up and the end down: a buffer at 3 MiB with a size of 8 MiB gives the
    // range from 4 to 10 MiB.
    std::uintptr_t first = (begin + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
    std::uintptr_t last = (begin + size) & ~(LARGE_PAGE - 1);
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

void release_unused_tail(std::string& buffer) {
#ifdef __linux__
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
    // Whole pages only, past the text and its final NUL: nothing the string holds is touched.
    std::uintptr_t first = (begin + buffer.size() + 1 + page - 1) & ~(page - 1);
    // The allocation has one byte more than capacity, for the NUL. With 4096-byte pages, begin 16
    // bytes into a page, size 5000 and capacity 20000, the range runs from 8192 to 16384 counted
    // from that page's start. A short string spans no whole page, so last is not above first.
    std::uintptr_t last = (begin + buffer.capacity() + 1) & ~(page - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#else
    (void)buffer;
#endif
}

void read_ahead(const std::vector<fs::path::string_type>& files) {
    for (const auto& file : files) {
        if (file.empty()) continue;
        // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe.
        Descriptor opened(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        // A length of 0 means up to the end of the file. The pages go to the system's cache, so
        // the descriptor need not stay open.
        if (opened.is_open()) ::posix_fadvise(opened.get(), 0, 0, POSIX_FADV_WILLNEED);
    }
}

}  // namespace morvik::platform
