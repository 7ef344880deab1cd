#pragma once
// The recycle bin: on Windows the shell takes a path there; other systems have none here.
#include <filesystem>
#include <string>
#include <vector>

namespace morvik::platform {

// Hands path to the recycle bin. true when the bin took it; false when the caller must delete
// it itself, with warning saying why the bin refused (left empty where there is no bin).
bool move_to_recycle_bin(const std::filesystem::path& path, std::string& warning);

// Windows: pFrom of the shell operation, the absolute path (links not followed) and two NULs.
std::vector<wchar_t> shell_path_list(const std::filesystem::path& path);

}  // namespace morvik::platform
