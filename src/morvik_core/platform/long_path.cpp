/*
 * Rewrites a full path by text alone, without asking the system.
 */
#include "long_path.hpp"

namespace morvik::platform {

std::wstring long_path_form(std::wstring_view full_path, bool always) {
    auto starts = [&](std::wstring_view prefix) { return full_path.substr(0, prefix.size()) == prefix; };
    if (starts(L"\\\\?\\") || starts(L"\\\\.\\") || starts(L"\\??\\")) return std::wstring(full_path);
    if (!always && full_path.size() < SHORTEST_PATH_LIMIT) return std::wstring(full_path);
    std::wstring path(full_path);
    for (wchar_t& c : path) {
        if (c == L'/') c = L'\\';
    }
    if (path.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + path.substr(2);
    return L"\\\\?\\" + path;
}

}  // namespace morvik::platform
