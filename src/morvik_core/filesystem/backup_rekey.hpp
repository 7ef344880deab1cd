#pragma once
// Carrying every mod's backup records and backup folders over to a renamed account folder.
#include <filesystem>
#include <string>
#include <system_error>

#include "../logging_config.hpp"
#include "../workspace.hpp"

namespace morvik::filesystem {

// The log of the account folder rename, shared by this module's files.
Logger log();

// A rename through the workspace's rename function (the platform's, or the one tests set).
std::error_code rename_entry(const Workspace& workspace, const std::filesystem::path& source,
                             const std::filesystem::path& destination);

// Moves each mod's backup folder and record from old_name to new_name and saves the mod
// store once. A mod whose folder cannot be moved keeps record and folder under the old
// name; a store that cannot be saved gets the moves undone. Either way the records and
// folders agree, and the failure is raised afterwards.
void rekey_mod_backups(const Workspace& workspace, const std::string& old_name, const std::string& new_name);

}  // namespace morvik::filesystem
