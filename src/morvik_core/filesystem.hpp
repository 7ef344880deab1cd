#pragma once
// Account folder rename, with its LocalSave twin, the cache and every mod's backups.
#include <filesystem>
#include <string>
#include <system_error>

#include "decorators.hpp"
#include "workspace.hpp"

namespace morvik::filesystem {

CallResult rename_file(const Workspace& workspace, const Json& path, const Json& original_file, const Json& new_file);

// Finishes a rename that a crash stopped part-way, or undoes it where the LocalSave twin cannot
// follow; returns what it did for the user.
std::string recover_rename(const Workspace& workspace, const Json& journal);

}  // namespace morvik::filesystem
