#include "paths.hpp"

#include <cstdlib>
#include <system_error>

#include "text.hpp"

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace morvik::paths {
namespace {

#ifdef _WIN32
// getenv would give the ANSI code page's form, which loses characters outside it.
std::string environment_text(const wchar_t* name) {
    const wchar_t* value = _wgetenv(name);
    return value ? text::path_to_utf8(fs::path(value)) : std::string();
}
#endif

std::string home_folder() {
#ifdef _WIN32
    if (std::string profile = environment_text(L"USERPROFILE"); !profile.empty()) return profile;
    std::string drive = environment_text(L"HOMEDRIVE");
    std::string rest = environment_text(L"HOMEPATH");
    if (!drive.empty() && !rest.empty()) return drive + rest;
    return {};
#else
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = getpwuid(getuid())) return entry->pw_dir;
    return {};
#endif
}

}  // namespace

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
    std::string user = utf8.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    std::string home;
    if (user.empty()) {
        home = home_folder();
    } else {
#ifndef _WIN32
        if (const passwd* entry = getpwnam(user.c_str())) home = entry->pw_dir;
#endif
    }
    if (home.empty()) return utf8;
    return home + (end == std::string::npos ? std::string() : utf8.substr(end));
}

fs::path resolve(const fs::path& path) {
    std::error_code ec;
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
