#pragma once
// Account folders: the account cache, the scan with sizes, the primary account,
// quick create, and the backup-folder merge of a rename.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "decorators.hpp"
#include "workspace.hpp"

namespace morvik::accounts {

// Account cache "Account_name_cache.json".
Json load_account_folder_names(const Workspace& workspace);
std::vector<std::string> _safe_load_cached_folder_names(const Workspace& workspace);
void _write_cached_folder_names(const Workspace& workspace, const std::vector<std::string>& names);
bool _update_cached_folder_name(const Workspace& workspace, const std::string& old_name, const std::string& new_name);
CallResult get_folder_names_from_default_address(const Workspace& workspace);

// Scan, primary account and quick create.
std::uint64_t _calculate_directory_size(const std::filesystem::path& folder);
std::optional<std::filesystem::path> _resolve_local_save_root(const Workspace& workspace, const Json& settings_record);
CallResult scan_localdata_folders(const Workspace& workspace);
CallResult get_quick_account_folders(const Workspace& workspace);
CallResult set_primary_account(const Workspace& workspace, const Json& folder_name, bool delete_others,
                               const Json& filename = "storehouse.json");
// Recycles the rest of the folders that an interrupted primary-account clean-up had listed,
// then refreshes the account cache; returns what it did for the user.
std::string recover_primary_account(const Workspace& workspace, const Json& journal);
CallResult quick_create_account_from_folder(const Workspace& workspace, const Json& folder_name,
                                            const Json& account_name, const Json& filename = "storehouse.json");

// Merges one backup folder into another; the source's files win.
void _merge_backup_directories(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace morvik::accounts
