#pragma once
// The mod library: activation with per-account backups, import of zip packages. The mod
// store is in mods/store.hpp.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "decorators.hpp"
#include "mods/store.hpp"
#include "workspace.hpp"

namespace morvik::mods {

// Activation.
struct GameEnvironment {
    std::filesystem::path local_data;  // the LocalData folder, taken against the working folder
    Json account_names;                // as the account cache holds them
    std::vector<std::string> gone;     // cached account folders left out: they are gone
};
// Fails when a cached account folder is gone.
GameEnvironment get_game_environment(const Workspace& workspace);
// The same, for disable and delete: a cached account folder that is gone is left out with a
// WARNING (named in `gone`) instead of blocking the whole operation; its backups stay.
GameEnvironment get_present_game_environment(const Workspace& workspace);
// Refuses, before anything changes, while another program (the game) holds files of the
// environment's account folders open. Every operation that writes into them asks first.
void refuse_while_game_runs(const Workspace& workspace, const GameEnvironment& environment);
void create_backup_for_account(const Workspace& workspace, Json& entry, const std::string& account,
                               const std::filesystem::path& local_data);
void ensure_backups_for_accounts(const Workspace& workspace, Json& entry, const std::filesystem::path& local_data,
                                 const Json& accounts);
// Backups and restores are on the disk when they return: a store saved after them may name them.
void restore_from_backups(const Workspace& workspace, const Json& entry, const std::filesystem::path& local_data,
                          const Json& accounts);
Json detect_conflicts(const Json& store, const Json& entry);

// Import.
std::filesystem::path find_mod_base_dir(const std::filesystem::path& extraction_folder);
std::filesystem::path locate_metadata_file(const std::filesystem::path& base_folder);
std::pair<std::string, std::string> extract_metadata_from_json(const std::filesystem::path& descriptor);
std::optional<std::filesystem::path> choose_preview_file(const std::filesystem::path& base_folder);
std::filesystem::path find_0000_dir(const std::filesystem::path& base_folder);
std::vector<std::string> collect_mod_files(const std::filesystem::path& folder);

namespace raw {
// The content is taken by value: the package is decoded over its own text.
Json upload_mod(const Workspace& workspace, const Json& filename, Json file_content_base64,
                const Json& overwrite = false);
// The same import for a package already at hand as bytes (a download): no Base64 on the way.
// A catalogue download hands over where the package came from: an object kept as the new
// entry's "catalogue" (null: none).
Json import_mod_archive(const Workspace& workspace, const Json& filename, std::string archive,
                        const Json& overwrite, const Json& catalogue = nullptr);
}

// Finishes or rolls back the enable, disable, delete or import that a journal names; returns
// what it did for the user, or nothing when there was nothing to do.
std::string recover_mod_operation(const Workspace& workspace, const Json& journal);

// Adds an entry for every stored copy in "mod/smod" that the store does not name, with its backup
// records from "mod/nmod" and enabled when some account folder holds all its files as laid over.
// Answers {"added": public views, "total": entries now}.
CallResult repair_mod_store(const Workspace& workspace);

CallResult toggle_mod(const Workspace& workspace, const Json& mod_id, const Json& enable);
CallResult delete_mod(const Workspace& workspace, const Json& mod_id);
CallResult upload_mod(const Workspace& workspace, const Json& filename, Json file_content_base64,
                      const Json& overwrite = false);

}  // namespace morvik::mods
