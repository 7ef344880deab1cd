#pragma once
// Removal of a folder tree that stays inside it: a symbolic link or junction met on the way
// is removed itself, its target never entered. On Windows it works past 260 characters.
#include <filesystem>
#include <system_error>

namespace morvik::platform {

// Removes path and everything beneath it; a link at the top is removed as a link. A missing
// path is no error. Stops at the first entry it cannot remove and reports it in ec.
void remove_tree(const std::filesystem::path& path, std::error_code& ec);

// The same, throwing std::filesystem::filesystem_error.
void remove_tree(const std::filesystem::path& path);

}  // namespace morvik::platform
