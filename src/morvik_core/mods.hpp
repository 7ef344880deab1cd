#pragma once
// The mod library: store, activation with per-account backups, import of zip packages.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "decorators.hpp"
#include "workspace.hpp"

namespace morvik::mods {

// Mod-folder set-up: "mod", "mod/smod", "mod/nmod", the take-over of "mods.js", "mods.json".
void ensure_mod_environment(const Workspace& workspace);

// Store.
Json load_mod_store(const Workspace& workspace);
void save_mod_store(const Workspace& workspace, const Json& store);
std::string sanitize_mod_identifier(const std::string& name);
Json* get_mod_entry(Json& store, const std::string& mod_id);
std::optional<std::string> build_preview_data(const Workspace& workspace, const Json& entry);
Json public_mod_entry(const Workspace& workspace, const Json& entry);

// Activation.
struct GameEnvironment {
    std::filesystem::path local_data;  // the LocalData folder, taken against the working folder
    Json account_names;                // as the account cache holds them
};
GameEnvironment get_game_environment(const Workspace& workspace);
void create_backup_for_account(const Workspace& workspace, Json& entry, const std::string& account,
                               const std::filesystem::path& local_data);
void ensure_backups_for_accounts(const Workspace& workspace, Json& entry, const std::filesystem::path& local_data,
                                 const Json& accounts);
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
Json upload_mod(const Workspace& workspace, const Json& filename, const Json& file_content_base64,
                const Json& overwrite = false);
}

// Finishes or rolls back the enable, disable, delete or import that a journal names; returns
// what it did for the user, or nothing when there was nothing to do.
std::string recover_mod_operation(const Workspace& workspace, const Json& journal);

CallResult get_mods(const Workspace& workspace);
CallResult toggle_mod(const Workspace& workspace, const Json& mod_id, const Json& enable);
CallResult delete_mod(const Workspace& workspace, const Json& mod_id);
CallResult upload_mod(const Workspace& workspace, const Json& filename, const Json& file_content_base64,
                      const Json& overwrite = false);

}  // namespace morvik::mods
