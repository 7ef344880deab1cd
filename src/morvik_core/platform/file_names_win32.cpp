#include "file_names.hpp"

#include <windows.h>

namespace morvik::platform {

const bool BACKSLASH_SEPARATES = true;

std::string path_to_utf8(const std::filesystem::path& path) {
    // NTFS allows a name with an unpaired surrogate, which the standard conversion refuses by
    // throwing; here it becomes U+FFFD, and the name is shown rather than the listing lost.
    const std::wstring& wide = path.native();
    if (wide.empty()) return {};
    int length = static_cast<int>(wide.size());
    int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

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
