#include "file_names.hpp"

#include <windows.h>

namespace morvik::platform {

const bool BACKSLASH_SEPARATES = true;

bool fits_name_limit(std::string_view utf8) { return utf8_to_path(utf8).native().size() <= 255; }

std::string comparable_name(std::string_view utf8) {
    std::wstring wide = utf8_to_path(utf8).wstring();
    if (!wide.empty()) CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    return path_to_utf8(std::filesystem::path(wide));
}

std::string keep_network_prefix(std::string_view original, std::string normal) {
    auto separator = [](char c) { return c == '/' || c == '\\'; };
    bool network = original.size() > 2 && separator(original[0]) && separator(original[1]) && !separator(original[2]);
    if (network && !(normal.size() > 1 && normal[0] == '\\' && normal[1] == '\\')) normal.insert(0, "\\");
    return normal;
}

}  // namespace morvik::platform
