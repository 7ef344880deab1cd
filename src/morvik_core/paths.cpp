/*
 * Turns front-end text into paths and answers questions about what exists. The queries pass an
 * error_code, so a failing lookup gives false or a fallback path instead of throwing.
 */
#include "paths.hpp"

#include <cstdlib>
#include <system_error>

#include "platform/user_folders.hpp"
#include "text.hpp"

namespace fs = std::filesystem;

namespace morvik::paths {

fs::path from_text(std::string_view utf8) {
    if (utf8.find('\0') != std::string_view::npos) {
        // Cut at the NUL would name another entry; this name cannot exist.
        return fs::path("\x01invalid-name-with-nul\x01") / "\x01";
    }
    return text::utf8_to_path(utf8);
}

std::string expand_user(const std::string& utf8) {
    if (utf8.empty() || utf8[0] != '~') return utf8;
    std::size_t end = utf8.find_first_of("/\\");
    // For "~ann/mods" end is 4, so user is "ann" and "/mods" is added to that home; a bare "~"
    // leaves user empty.
    std::string user = utf8.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    std::string home = user.empty() ? platform::home_folder() : platform::home_folder_of(user);
    if (home.empty()) return utf8;
    return home + (end == std::string::npos ? std::string() : utf8.substr(end));
}

fs::path resolve(const fs::path& path) {
    std::error_code ec;
    // canonical fails for a path that does not exist yet; the fallback then folds ".." by text
    // alone, without following links.
    fs::path real = fs::canonical(path, ec);
    if (!ec) return real;
    fs::path absolute = fs::absolute(path, ec);
    return ec ? path : absolute.lexically_normal();
}

bool is_existing_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool entry_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

}  // namespace morvik::paths
