#pragma once
// "Default address.json": the LocalData folder, its LocalSave sibling, the sync switch.
#include <filesystem>
#include <string>

#include "decorators.hpp"
#include "workspace.hpp"

namespace morvik::settings {

// Shared with the other modules and their tests; not calls of the page.
namespace detail {
Json _load_default_settings(const Workspace& workspace);
void _save_default_settings(const Workspace& workspace, const Json& record);
// "LocalSave" beside the LocalData folder.
std::filesystem::path _derive_local_save_path(const std::filesystem::path& local_data);
}  // namespace detail

// The configured LocalData folder as stored; fails when none is set or it is not a folder.
std::string get_default_address_value(const Workspace& workspace);
// Lexical normal form of a stored address.
std::string normalize_address(const std::string& address);

CallResult store_default_address(const Workspace& workspace, const Json& default_address);
CallResult get_default_address(const Workspace& workspace);
CallResult set_sync_game_settings(const Workspace& workspace, const Json& enabled);

}  // namespace morvik::settings
