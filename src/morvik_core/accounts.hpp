#pragma once
// Account folders: the scan with sizes, the primary account, quick create, and the
// backup-folder merge of a rename. The account cache is in accounts/cache.hpp.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "accounts/cache.hpp"
#include "decorators.hpp"
#include "workspace.hpp"

namespace morvik::accounts {

// Scan, primary account and quick create.
CallResult scan_localdata_folders(const Workspace& workspace);
CallResult get_quick_account_folders(const Workspace& workspace);
CallResult set_primary_account(const Workspace& workspace, const Json& folder_name, bool delete_others,
                               const Json& filename = "storehouse.json");
// Recycles the rest of the folders that an interrupted primary-account clean-up had listed,
// then refreshes the account cache; returns what it did for the user.
std::string recover_primary_account(const Workspace& workspace, const Json& journal);
// Finishes a quick create whose account-book entry was saved; one whose entry was not is left.
std::string recover_quick_create(const Workspace& workspace, const Json& journal);
CallResult quick_create_account_from_folder(const Workspace& workspace, const Json& folder_name,
                                            const Json& account_name, const Json& filename = "storehouse.json");

// The LocalSave folder: the setting when it names a folder, else "LocalSave" beside LocalData.
std::optional<std::filesystem::path> resolve_local_save_root(const Workspace& workspace, const Json& settings_record);

// Shared with the other modules and their tests; not calls of the page.
namespace detail {
// Bytes of the regular files below a folder; links are not followed.
std::uint64_t _calculate_directory_size(const std::filesystem::path& folder);
// The sizes of several folder trees, in list order, walked by at most max_workers threads that
// share the folders of every tree; a tree whose walk fails (logged) counts 0.
std::vector<std::uint64_t> calculate_directory_sizes(const std::vector<std::filesystem::path>& folders,
                                                     std::size_t max_workers);
// Sends every account folder but keep to the recycle bin, in the LocalData folder and in the
// LocalSave folder of the settings (journaled: a crash finishes it at the next start), then
// refreshes the account cache. {"deleted_folders", "deleted_local_save"}: the names that went;
// "not_recycled": [{"name", "where" ("LocalData" or "LocalSave"), "reason"}], those left whole.
Json recycle_all_but(const Workspace& workspace, const std::string& local_data, const std::string& keep);
// Refuses, before anything changes, while another program (the game) holds files open in the
// folders recycle_all_but would recycle.
void refuse_recycling_while_game_runs(const Workspace& workspace, const std::string& local_data,
                                      const std::string& keep);
// Merges one backup folder into another; the source's files win.
void _merge_backup_directories(const std::filesystem::path& source, const std::filesystem::path& target);
}  // namespace detail

}  // namespace morvik::accounts
