#pragma once
// The mod library: store, activation with per-account backups, import of zip packages.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "decorators.hpp"

namespace morvik::mods {

// Mod-folder set-up: "mod", "mod/smod", "mod/nmod", the take-over of "mods.js", "mods.json".
void ensure_mod_environment();

// Store.
Json load_mod_store();
void save_mod_store(const Json& store);
std::string sanitize_mod_identifier(const std::string& name);
Json* get_mod_entry(Json& store, const std::string& mod_id);
std::optional<std::string> build_preview_data(const Json& entry);
Json public_mod_entry(const Json& entry);

// Activation.
struct GameEnvironment {
    std::string local_data;
    Json account_names;  // as the account cache holds them
};
GameEnvironment get_game_environment();
void create_backup_for_account(Json& entry, const std::string& account, const std::string& local_data);
void ensure_backups_for_accounts(Json& entry, const std::string& local_data, const Json& accounts);
void copy_mod_to_accounts(const Json& entry, const std::string& local_data, const Json& accounts);
void restore_from_backups(const Json& entry, const std::string& local_data, const Json& accounts);
Json detect_conflicts(const Json& store, const Json& entry);

// Import.
std::filesystem::path find_mod_base_dir(const std::filesystem::path& extraction_folder);
std::filesystem::path locate_metadata_file(const std::filesystem::path& base_folder);
std::pair<std::string, std::string> extract_metadata_from_json(const std::filesystem::path& descriptor);
std::optional<std::filesystem::path> choose_preview_file(const std::filesystem::path& base_folder);
std::filesystem::path find_0000_dir(const std::filesystem::path& base_folder);
std::vector<std::string> collect_mod_files(const std::filesystem::path& folder);

namespace raw {
Json upload_mod(const Json& filename, const Json& file_content_base64, const Json& overwrite = false);
}

CallResult get_mods();
CallResult toggle_mod(const Json& mod_id, const Json& enable);
CallResult delete_mod(const Json& mod_id);
CallResult upload_mod(const Json& filename, const Json& file_content_base64, const Json& overwrite = false);

}  // namespace morvik::mods
