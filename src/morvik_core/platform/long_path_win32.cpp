#include "long_path.hpp"

#include <windows.h>

namespace morvik::platform {
namespace {

// The full path by the system's rules (current folder, "." and "..", "/"); the path as given
// when the system cannot make one.
std::wstring full_path_of(const std::filesystem::path& path) {
    const std::wstring& given = path.native();
    if (given.empty()) return given;
    DWORD size = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (size == 0) return given;
    std::wstring full(size, L'\0');
    DWORD length = GetFullPathNameW(given.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) return given;
    full.resize(length);
    return full;
}

bool already_long(const std::wstring& path) {
    return path.rfind(L"\\\\?\\", 0) == 0 || path.rfind(L"\\\\.\\", 0) == 0;
}

}  // namespace

std::filesystem::path system_path(const std::filesystem::path& path) {
    if (path.native().size() < SHORTEST_PATH_LIMIT && path.is_absolute()) return path;
    if (already_long(path.native())) return path;
    return std::filesystem::path(long_path_form(full_path_of(path)));
}

std::filesystem::path long_system_path(const std::filesystem::path& path) {
    if (already_long(path.native())) return path;
    std::wstring full = full_path_of(path);
    // A folder named with a trailing separator: entries are appended with one of their own.
    while (full.size() > 3 && (full.back() == L'\\' || full.back() == L'/')) full.pop_back();
    return std::filesystem::path(long_path_form(full, true));
}

}  // namespace morvik::platform
