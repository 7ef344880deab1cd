#pragma once
// Account folder rename, with its LocalSave twin, the cache and every mod's backups.
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "decorators.hpp"

namespace morvik::filesystem {

void _rename_with_permissions(const std::filesystem::path& source, const std::filesystem::path& destination,
                              const std::string& label);
CallResult rename_file(const Json& path, const Json& original_file, const Json& new_file);

// The platform's rename, which fails when the destination exists; the error is empty on success.
std::error_code platform_rename(const std::filesystem::path& source, const std::filesystem::path& destination);

// Every folder rename of this module goes through this function. Tests replace it to
// inject refusals that permission bits cannot give them; an empty function restores
// platform_rename.
using RenameFunction = std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)>;
void set_rename_function(RenameFunction function);

}  // namespace morvik::filesystem
