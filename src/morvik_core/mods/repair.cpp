// The mod store rebuilt from what the library holds on disk, for a store that was lost or set
// aside: every stored copy in "mod/smod" that the store does not name becomes an entry again,
// with its backup records from "mod/nmod"; whether it is enabled is read from the account folders.
#include <algorithm>
#include <system_error>
#include <tuple>

#include "../constants.hpp"
#include "../errors.hpp"
#include "../text.hpp"
#include "../utils.hpp"
#include "internal.hpp"
#include "steps.hpp"

namespace fs = std::filesystem;

namespace morvik::mods {
namespace {

std::vector<std::string> sub_folder_names(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_directory(type_ec) && !it->is_symlink(type_ec)) names.push_back(text::path_to_utf8(it->path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The same file as the stored copy's: enabling copies keep size and modification time.
bool holds_copy_of(const fs::path& laid, const fs::path& stored) {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(laid, ec)) || !fs::is_regular_file(laid, ec)) return false;
    return fs::file_size(laid, ec) == fs::file_size(stored, ec) && !ec &&
           fs::last_write_time(laid, ec) == fs::last_write_time(stored, ec) && !ec;
}

// A mod counts as enabled when some account folder holds every one of its files as laid over.
bool laid_over_some_account(const Workspace& workspace, const fs::path& stored_0000, const std::vector<std::string>& files) {
    GameEnvironment environment;
    try {
        environment = get_game_environment(workspace);
    } catch (const std::exception& error) {
        log()->warn("修复 MOD 库时无法读取账号文件夹，所有 MOD 记为未启用: {}", error.what());
        return false;
    }
    for (const auto& account : environment.account_names) {
        if (!account.is_string() || !utils::is_single_path_component(account.get<std::string>())) continue;
        fs::path target = environment.local_data / text::utf8_to_path(account.get<std::string>()) / "0000";
        bool all = !files.empty();
        for (const auto& file : files) all = all && holds_copy_of(target / checked_mod_file_path(file), stored_0000 / checked_mod_file_path(file));
        if (all) return true;
    }
    return false;
}

// One backup record per backup folder: the mod's files the backup does not hold were missing in the game.
Json backup_records(const fs::path& backups, const std::vector<std::string>& files) {
    Json records = Json::object();
    for (const std::string& account : sub_folder_names(backups)) {
        const fs::path saved = backups / text::utf8_to_path(account) / "0000";
        std::error_code ec;
        if (!fs::is_directory(saved, ec)) continue;
        Json missing = Json::array();
        for (const auto& file : files) {
            if (!fs::exists(saved / checked_mod_file_path(file), ec)) missing.push_back(file);
        }
        records[account] = Json{{"missing_files", std::move(missing)}};
    }
    return records;
}

std::optional<Json> rebuilt_entry(const Workspace& workspace, const std::string& id) {
    const fs::path stored = mod_folder(workspace.at(constants::SMOD_DIR), id);
    std::vector<std::string> files;
    try {
        files = collect_mod_files(stored / "0000");
    } catch (const std::exception& error) {
        log()->warn("已保存的 MOD {} 没有可用的 0000 文件夹，未重建: {}", id, error.what());
        return std::nullopt;
    }
    std::string name = id, description, metadata_file;
    try {
        fs::path descriptor = locate_metadata_file(stored);
        std::tie(name, description) = extract_metadata_from_json(descriptor);
        metadata_file = relative_store_path(descriptor, stored);
    } catch (const std::exception& error) {
        log()->warn("已保存的 MOD {} 的描述文件无法读取，以其标识为名称: {}", id, error.what());
    }
    std::optional<fs::path> preview = choose_preview_file(stored);
    bool enabled = laid_over_some_account(workspace, stored / "0000", files);
    Json backups = backup_records(mod_folder(workspace.at(constants::NMOD_DIR), id), files);
    return Json{{"id", id},
                {"name", name},
                {"description", description},
                {"enabled", enabled},
                {"files", files},
                {"preview", preview ? Json(relative_store_path(*preview, stored)) : Json(nullptr)},
                {"metadata_file", metadata_file},
                {"uploaded_at", text::iso_timestamp_now()},
                {"source_filename", ""},
                {"backups", std::move(backups)}};
}

Json repair_raw(const Workspace& workspace) {
    Json store = load_mod_store(workspace);
    Json added = Json::array();
    for (const std::string& id : sub_folder_names(workspace.at(constants::SMOD_DIR))) {
        if (!utils::is_single_path_component(id) || sanitize_mod_identifier(id) != id || get_mod_entry(store, id)) continue;
        std::optional<Json> entry = rebuilt_entry(workspace, id);
        if (!entry) continue;
        log()->info("已从保存的文件重建 MOD {}（{}）", id, (*entry)["enabled"].get<bool>() ? "已启用" : "未启用");
        added.push_back(public_mod_entry(workspace, *entry));
        store["mods"].push_back(std::move(*entry));
    }
    if (!added.empty()) save_mod_store(workspace, store);
    return Json{{"added", std::move(added)}, {"total", store["mods"].size()}};
}

}  // namespace

CallResult repair_mod_store(const Workspace& workspace) {
    return handle_errors("repair_mod_store", log(), Json::array(), [&] { return repair_raw(workspace); });
}

}  // namespace morvik::mods
