#pragma once
// Account folder rename, with its LocalSave twin, the cache and every mod's backups.
#include <filesystem>
#include <string>
#include <system_error>

#include "decorators.hpp"
#include "workspace.hpp"

namespace morvik::filesystem {

void _rename_with_permissions(const Workspace& workspace, const std::filesystem::path& source,
                              const std::filesystem::path& destination, const std::string& label);
CallResult rename_file(const Workspace& workspace, const Json& path, const Json& original_file, const Json& new_file);

}  // namespace morvik::filesystem
