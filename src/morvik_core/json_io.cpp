#include "json_io.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <system_error>

#include <fmt/format.h>

#include "errors.hpp"
#include "text.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace morvik::json_io {
namespace {

[[noreturn]] void raise_errno(const std::string& what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// A buffer of hundreds of megabytes (a mod package) costs more in page faults than in
// reading; on Linux large pages cut their number by a factor of 512.
void prefer_large_pages(std::string& buffer, std::size_t size) {
    buffer.reserve(size);
#ifdef __linux__
    constexpr std::uintptr_t LARGE_PAGE = std::uintptr_t{2} << 20;
    if (size < 4 * LARGE_PAGE) return;
    auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
    std::uintptr_t first = (begin + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
    std::uintptr_t last = (begin + size) & ~(LARGE_PAGE - 1);
    // Only advice: where large pages are not to be had, nothing changes.
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

std::string random_suffix() {
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    return fmt::format("{:016x}", engine());
}

#ifdef _WIN32
void write_and_replace(const fs::path& temp, const fs::path& target, std::string_view bytes) {
    HANDLE handle = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        throw fs::filesystem_error("cannot create file", temp,
                                   std::error_code(static_cast<int>(GetLastError()), std::system_category()));
    }
    DWORD written = 0;
    BOOL ok = bytes.empty() || WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ok = ok && FlushFileBuffers(handle);
    DWORD error = ok ? 0 : GetLastError();
    CloseHandle(handle);
    if (!ok) {
        DeleteFileW(temp.c_str());
        throw fs::filesystem_error("cannot write file", temp,
                                   std::error_code(static_cast<int>(error), std::system_category()));
    }
    if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = GetLastError();
        DeleteFileW(temp.c_str());
        throw fs::filesystem_error("cannot replace file", target,
                                   std::error_code(static_cast<int>(error), std::system_category()));
    }
}
#else
void write_and_replace(const fs::path& temp, const fs::path& target, std::string_view bytes) {
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) raise_errno("cannot create file", temp, errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            raise_errno("cannot write file", temp, error);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        raise_errno("cannot write file", temp, error);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        raise_errno("cannot replace file", target, error);
    }
}
#endif

}  // namespace

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        int error = errno ? errno : ENOENT;
        raise_errno("cannot open file", path, error);
    }
    // Read in one piece when the size is known: growing a buffer byte by byte doubles it.
    std::string bytes;
    std::error_code ec;
    if (auto size = fs::file_size(path, ec); !ec) {
        prefer_large_pages(bytes, static_cast<std::size_t>(size));
        bytes.resize(static_cast<std::size_t>(size));
    }
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (in.bad()) raise_errno("cannot read file", path, errno ? errno : EIO);
    if (in) bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) raise_errno("cannot read file", path, errno ? errno : EIO);
    return bytes;
}

std::string read_text(const fs::path& path) {
    std::string bytes = read_bytes(path);
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    if (!text::is_valid_utf8(bytes)) {
        throw DecodeError(fmt::format("'utf-8' codec can't decode file {}: invalid UTF-8 bytes",
                                      text::path_to_utf8(path)));
    }
    return bytes;
}

Json parse(std::string_view text) {
    return Json::parse(text.begin(), text.end(), nullptr, true, false);
}

Json read_file(const fs::path& path) {
    return parse(read_text(path));
}

std::string dump(const Json& value) {
    std::string out = value.dump(4, ' ', false, Json::error_handler_t::replace);
#ifdef _WIN32
    std::string crlf;
    crlf.reserve(out.size() + out.size() / 16);
    for (char c : out) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    return crlf;
#else
    return out;
#endif
}

std::string display(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void write_bytes_atomic(const fs::path& path, std::string_view bytes) {
    fs::path parent = path.parent_path();
    fs::path temp = (parent.empty() ? fs::path(".") : parent) /
                    fs::path(path.filename().native() + fs::path("." + random_suffix() + ".tmp").native());
    write_and_replace(temp, path, bytes);
}

void write_file(const fs::path& path, const Json& value) {
    write_bytes_atomic(path, dump(value));
}

std::string describe_parse_error(const Json::parse_error& error) {
    std::string what = error.what();
    // "[json.exception.parse_error.101] parse error at line 1, column 2: ..." -> drop the tag.
    auto pos = what.find("] ");
    return pos == std::string::npos ? what : what.substr(pos + 2);
}

}  // namespace morvik::json_io
