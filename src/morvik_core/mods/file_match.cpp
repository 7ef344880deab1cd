/*
 * Settles whether two files match, from stamps first and bytes last. StampedFile::at takes a stamp
 * once, and same_file answers from two of them or passes the paths to same_contents, which reads
 * both files. Failures to open or read are thrown, so they never count as a difference.
 */
#include "file_match.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "../platform/file_io.hpp"

namespace fs = std::filesystem;

namespace morvik::mods {
namespace {

constexpr std::int64_t COARSE_STEP_NS = 10'000'000;
constexpr std::size_t CHUNK = 256 * 1024;

struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using OpenFile = std::unique_ptr<std::FILE, CloseFile>;

OpenFile open(const fs::path& path) {
    OpenFile file(platform::open_for_reading(path));
    if (!file) throw fs::filesystem_error("cannot open file", path, std::error_code(errno, std::generic_category()));
    return file;
}

std::size_t read_chunk(std::FILE* file, char* buffer, const fs::path& path) {
    std::size_t got = std::fread(buffer, 1, CHUNK, file);
    // A short count means the end or an error; an error taken for the end could make two files
    // look equal.
    if (got < CHUNK && std::ferror(file)) {
        throw fs::filesystem_error("cannot read file", path, std::make_error_code(std::errc::io_error));
    }
    return got;
}

}  // namespace

StampedFile StampedFile::at(fs::path path) {
    StampedFile file{std::move(path), std::nullopt};
    file.stamp = platform::file_stamp(file.path);
    return file;
}

bool same_file(const StampedFile& a, const StampedFile& b) {
    if (!a.is_regular() || !b.is_regular()) return false;
    if (a.stamp->size != b.stamp->size) return false;
    const std::int64_t time = a.stamp->modified_ns;
    // 5'000'000'100 leaves 100 and settles it; 5'020'000'000 leaves 0, so the bytes are compared.
    if (time == b.stamp->modified_ns && time % COARSE_STEP_NS != 0) return true;
    return same_contents(a.path, b.path);
}

bool same_contents(const fs::path& a, const fs::path& b) {
    OpenFile first = open(a), second = open(b);
    std::vector<char> one(CHUNK), other(CHUNK);
    for (;;) {
        const std::size_t got = read_chunk(first.get(), one.data(), a);
        if (read_chunk(second.get(), other.data(), b) != got || std::memcmp(one.data(), other.data(), got) != 0) {
            return false;
        }
        // Files of exactly 512 KiB take a third read, of 0 bytes, to end here.
        if (got < CHUNK) return true;
    }
}

}  // namespace morvik::mods
