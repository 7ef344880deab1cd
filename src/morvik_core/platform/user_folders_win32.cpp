#include "user_folders.hpp"

#include <cstdlib>
#include <filesystem>

#include "file_names.hpp"

namespace morvik::platform {
namespace {

// getenv would give the ANSI code page's form, which loses characters outside it.
std::string environment_text(const wchar_t* name) {
    const wchar_t* value = _wgetenv(name);
    return value ? path_to_utf8(std::filesystem::path(value)) : std::string();
}

}  // namespace

std::string home_folder() {
    if (std::string profile = environment_text(L"USERPROFILE"); !profile.empty()) return profile;
    std::string drive = environment_text(L"HOMEDRIVE");
    std::string rest = environment_text(L"HOMEPATH");
    if (!drive.empty() && !rest.empty()) return drive + rest;
    return {};
}

std::string home_folder_of(const std::string&) { return {}; }

}  // namespace morvik::platform
