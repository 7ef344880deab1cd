#pragma once
// Paths past Windows' 260-character limit: every Windows file call in this folder takes its path
// through system_path (or long_system_path), which gives a long path the \\?\ form that lifts the
// limit. The rule itself is plain text, so it is tested on every system.
#include <filesystem>
#include <string>
#include <string_view>

namespace morvik::platform {

// The shortest limit among the calls: CreateDirectoryW leaves room for an 8.3 file name.
inline constexpr std::size_t SHORTEST_PATH_LIMIT = 248;

// The \\?\ form of a full Windows path (drive or network path, "." and ".." already resolved):
// "C:\x" gives "\\?\C:\x", "\\server\share\x" gives "\\?\UNC\server\share\x", "/" becomes "\".
// A path already in a \\?\ or \\.\ form stays. Unless always, a path shorter than
// SHORTEST_PATH_LIMIT stays as it is: the system's own rules for it (trailing dots and blanks
// trimmed, "/" taken as "\") hold only outside the \\?\ form.
std::wstring long_path_form(std::wstring_view full_path, bool always = false);

// Windows: path as the system calls should get it, made full by the system's own rules
// (GetFullPathNameW) and in the \\?\ form once it is long. Elsewhere: path itself.
std::filesystem::path system_path(const std::filesystem::path& path);

// The same in the \\?\ form whatever its length: for a folder whose entries are named by
// appending to it (a walk down a tree).
std::filesystem::path long_system_path(const std::filesystem::path& path);

}  // namespace morvik::platform
