#pragma once
#include <cstdint>
#include <filesystem>
#include <vector>

namespace morvik::platform {

inline constexpr unsigned FO_DELETE = 0x3;
inline constexpr unsigned FOF_ALLOWUNDO = 0x40;
inline constexpr unsigned FOF_NOCONFIRMATION = 0x10;
inline constexpr unsigned FOF_NOERRORUI = 0x400;
inline constexpr unsigned FOF_SILENT = 0x4;
inline constexpr unsigned RECYCLE_FLAGS = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;

// pFrom of the shell operation: the absolute path (links not followed) and two NULs.
std::vector<wchar_t> shell_path_list(const std::filesystem::path& path);

// Windows: SHFileOperationW to the recycle bin, plain deletion with a WARNING when that fails.
void recycle_or_delete(const std::filesystem::path& path);

}  // namespace morvik::platform
