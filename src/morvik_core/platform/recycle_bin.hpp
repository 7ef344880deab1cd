#pragma once
#include <cstdint>
#include <filesystem>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace morvik::platform {

#ifndef _WIN32
// Windows' own values; on Windows they are <shellapi.h>'s macros of the same names.
inline constexpr unsigned FO_DELETE = 0x3;
inline constexpr unsigned FOF_ALLOWUNDO = 0x40;
inline constexpr unsigned FOF_NOCONFIRMATION = 0x10;
inline constexpr unsigned FOF_NOERRORUI = 0x400;
inline constexpr unsigned FOF_SILENT = 0x4;
#endif
inline constexpr unsigned RECYCLE_FLAGS = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;

// pFrom of the shell operation: the absolute path (links not followed) and two NULs.
std::vector<wchar_t> shell_path_list(const std::filesystem::path& path);

// Windows: SHFileOperationW to the recycle bin, plain deletion with a WARNING when that fails.
void recycle_or_delete(const std::filesystem::path& path);

}  // namespace morvik::platform
