#pragma once
// Steps shared by the activation and the import of mods; not part of the library's interface.
#include <filesystem>
#include <string>

#include "../json_io.hpp"
#include "../workspace.hpp"

namespace morvik::mods {

// Drops every entry with this id from the store and saves it, then removes the mod's stored
// copy and backups (only for an id that names one folder).
void forget_mod(const Workspace& workspace, Json& store, const std::string& id);

// "__MACOSX" in any letter case: resource forks that never belong to a mod.
bool is_resource_fork_name(const std::filesystem::path& name);
// path below base as "/"-separated text.
std::string relative_store_path(const std::filesystem::path& path, const std::filesystem::path& base);

}  // namespace morvik::mods
