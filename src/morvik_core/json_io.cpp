#include "json_io.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <system_error>

#include <fmt/format.h>

#include "errors.hpp"
#include "platform/file_io.hpp"
#include "platform/rename.hpp"
#include "text.hpp"

namespace fs = std::filesystem;

namespace morvik::json_io {
namespace {

[[noreturn]] void raise_errno(const std::string& what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

std::string random_suffix() {
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    return fmt::format("{:016x}", engine());
}

// Counts the nesting before the reader builds anything: it never gets to make a value deeper
// than the limit.
void check_nesting_depth(std::string_view text) {
    int depth = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        char c = text[at];
        if (c == '"') {
            // Skips the text, escapes included; an unclosed one is the reader's to report.
            for (++at; at < text.size() && text[at] != '"'; ++at) {
                if (text[at] == '\\') ++at;
            }
        } else if (c == '[' || c == '{') {
            if (++depth > MAX_NESTING_DEPTH) {
                throw Json::parse_error::create(
                    101, at + 1, fmt::format("syntax error: nested deeper than {} levels", MAX_NESTING_DEPTH), nullptr);
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
}

// A temporary name in path's folder, which recovery knows as ours by its form.
fs::path temporary_beside(const fs::path& path) {
    fs::path parent = path.parent_path();
    return (parent.empty() ? fs::path(".") : parent) /
           fs::path(path.filename().native() + fs::path("." + random_suffix() + ".tmp").native());
}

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
        platform::reserve_read_buffer(bytes, static_cast<std::size_t>(size));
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
    check_nesting_depth(text);
    return Json::parse(text.begin(), text.end(), nullptr, true, false);
}

Json read_file(const fs::path& path) {
    return parse(read_text(path));
}

std::string dump(const Json& value) {
    std::string out = value.dump(4, ' ', false, Json::error_handler_t::replace);
    if (platform::NATIVE_LINE_BREAK == "\n") return out;
    std::string native;
    native.reserve(out.size() + out.size() / 16);
    for (char c : out) {
        if (c == '\n') native += platform::NATIVE_LINE_BREAK;
        else native += c;
    }
    return native;
}

std::string display(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void write_bytes_atomic(const fs::path& path, std::string_view bytes) {
    platform::write_and_replace(temporary_beside(path), path, bytes);
}

void write_file(const fs::path& path, const Json& value) {
    write_bytes_atomic(path, dump(value));
}

void write_new_file(const fs::path& path, const Json& value) {
    // Written and flushed under a second temporary name, then put in place only where nothing is.
    const fs::path written = temporary_beside(path);
    platform::write_and_replace(temporary_beside(path), written, dump(value));
    std::error_code ec = platform::rename_no_replace(written, path);
    if (ec) {
        std::error_code ignored;
        fs::remove(written, ignored);
        throw fs::filesystem_error("cannot create file", path, ec);
    }
}

std::string describe_parse_error(const Json::parse_error& error) {
    std::string what = error.what();
    // "[json.exception.parse_error.101] parse error at line 1, column 2: ..." -> drop the tag.
    auto pos = what.find("] ");
    return pos == std::string::npos ? what : what.substr(pos + 2);
}

}  // namespace morvik::json_io
