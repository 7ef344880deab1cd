// Recovery of an enable, disable, delete or import that a crash stopped part-way, from its
// journal. Each step may be run again: a crash during recovery is recovered at the next start.
#include <optional>
#include <set>
#include <system_error>

#include "../constants.hpp"
#include "../mods.hpp"
#include "../paths.hpp"
#include "../platform/file_attributes.hpp"
#include "../platform/file_io.hpp"
#include "../platform/tree_removal.hpp"
#include "../text.hpp"
#include "../utils.hpp"
#include "game_changes.hpp"
#include "internal.hpp"
#include "steps.hpp"

namespace fs = std::filesystem;

namespace morvik::mods {
namespace {

struct Intent {
    std::string operation, mod_id, phase;
    GameEnvironment environment;
    std::optional<KeptFiles> kept;  // the files a restore was to leave, when settled before it began
};

Intent read_intent(const Workspace& workspace, const Json& journal) {
    Intent intent{journal.value("operation", ""), journal.value("mod_id", ""), journal.value("phase", ""), {}, {}};
    if (journal.contains("kept")) intent.kept = kept_from_json(journal["kept"]);
    std::string local_data = journal.value("local_data", "");
    if (!local_data.empty()) intent.environment.local_data = workspace.at_text(local_data);
    intent.environment.account_names = Json::array();
    auto accounts = journal.find("accounts");
    if (accounts != journal.end() && accounts->is_array()) {
        // Only names that stand for one folder: a damaged journal never reaches beyond LocalData.
        for (const auto& name : *accounts) {
            if (name.is_string() && utils::is_single_path_component(name.get<std::string>())) {
                intent.environment.account_names.push_back(name);
            }
        }
    }
    return intent;
}

// What an interrupted enable wrote: its backups were brought up to date before the overlay
// began, so every file at the mod's paths goes back to them, a half-written one included. The
// restored files are on the disk when it returns: before the store says disabled, before the
// journal goes and before any backup is deleted.
void restore_all(const Workspace& workspace, const Json& entry, const Intent& intent) {
    if (intent.environment.local_data.empty()) return;
    DurableWrites durable(intent.environment.local_data);
    for (const auto& account : intent.environment.account_names) {
        restore_account(workspace, entry, intent.environment.local_data, account.get<std::string>(), durable);
    }
    durable.finish();
}

// What an interrupted disable, delete or replacing import was putting back, leaving the files
// it had found changed by the game or the player; settled now when it had not been yet (then
// no file had been put back).
void restore_keeping_changes(const Workspace& workspace, const Json& entry, const Intent& intent) {
    if (intent.environment.local_data.empty()) return;
    GameChanges changes;
    const KeptFiles kept = intent.kept ? *intent.kept : find_changed_files(workspace, entry, intent.environment, changes);
    restore_keeping(workspace, entry, intent.environment, kept, nullptr);
}

// Backup folders of accounts that have no record: a backup stopped before its record was saved.
void drop_unrecorded_backups(const Workspace& workspace, const Json& entry, const Intent& intent) {
    const Json* backups = entry.contains("backups") && entry["backups"].is_object() ? &entry["backups"] : nullptr;
    const fs::path folder = mod_folder(workspace.at(constants::NMOD_DIR), intent.mod_id);
    for (const auto& account : intent.environment.account_names) {
        if (backups && backups->contains(account.get<std::string>())) continue;
        utils::cleanup_directory(folder / text::utf8_to_path(account.get<std::string>()));
    }
    if (paths::is_existing_folder(folder)) platform::flush_folder(folder);
}

// An import's temporary folder, only when it is one of ours in the system's temporary folder.
void remove_temporary_folder(const Json& journal) {
    std::string named = journal.value("temporary_folder", "");
    if (named.empty()) return;
    fs::path folder = text::utf8_to_path(named);
    std::error_code ec;
    fs::path temporary = fs::temp_directory_path(ec);
    if (ec || !platform::same_entry(folder.parent_path(), temporary) ||
        text::path_to_utf8(folder.filename()).rfind(TEMPORARY_FOLDER_PREFIX, 0) != 0) {
        return;
    }
    platform::remove_tree(folder, ec);
    // Gone on the disk before the journal that names it goes.
    if (!ec) platform::flush_folder(temporary);
}

std::string recover_enable(const Workspace& workspace, const Json& entry, const Intent& intent) {
    if (is_enabled(entry)) return "";
    // Stopped while the backups were taken or refreshed: no account folder was written yet.
    if (intent.phase != "backups") restore_all(workspace, entry, intent);
    drop_unrecorded_backups(workspace, entry, intent);
    return "启用 mod " + intent.mod_id + " 时程序意外退出，已将账号文件夹恢复为启用前的状态";
}

std::string recover_disable(const Workspace& workspace, Json& store, Json& entry, const Intent& intent) {
    if (!is_enabled(entry)) return "";
    restore_keeping_changes(workspace, entry, intent);
    entry["enabled"] = false;
    save_mod_store(workspace, store);
    return "禁用 mod " + intent.mod_id + " 时程序意外退出，已完成禁用";
}

std::string recover_delete(const Workspace& workspace, Json& store, Json* entry, const Intent& intent,
                           const Json& journal) {
    // The backups of account folders that were gone stay, as the delete itself keeps them.
    std::vector<std::string> kept_backups;
    for (const auto& name : journal.value("kept_backups", Json::array())) {
        if (name.is_string() && utils::is_single_path_component(name.get<std::string>())) kept_backups.push_back(name);
    }
    if (entry != nullptr) {
        if (is_enabled(*entry)) restore_keeping_changes(workspace, *entry, intent);
        forget_mod(workspace, store, intent.mod_id, kept_backups);
    } else {
        remove_mod_folders(workspace, intent.mod_id, kept_backups);
    }
    return "删除 mod " + intent.mod_id + " 时程序意外退出，已完成删除";
}

std::string recover_import(const Workspace& workspace, Json& store, Json* entry, const Intent& intent,
                           const Json& journal) {
    std::string phase = journal.value("phase", "");
    std::string notice;
    if (phase == "take_out" && entry != nullptr) {
        // The earlier version is still recorded: keep it, put back what its take-out had begun.
        if (is_enabled(*entry)) {
            restore_keeping_changes(workspace, *entry, intent);
            (*entry)["enabled"] = false;
            save_mod_store(workspace, store);
        }
        notice = "导入 mod " + intent.mod_id + " 时程序意外退出，已保留原有版本（已停用）";
    } else if ((phase == "take_out" || phase == "store") && entry == nullptr) {
        remove_mod_folders(workspace, intent.mod_id);
        notice = "导入 mod " + intent.mod_id + " 时程序意外退出，未完成的导入已清除";
    }
    remove_temporary_folder(journal);
    return notice;
}

}  // namespace

std::string recover_mod_operation(const Workspace& workspace, const Json& journal) {
    Intent intent = read_intent(workspace, journal);
    if (!intent.mod_id.empty() && !utils::is_single_path_component(intent.mod_id)) return "";
    Json store = load_mod_store(workspace);
    Json* entry = intent.mod_id.empty() ? nullptr : get_mod_entry(store, intent.mod_id);
    if (intent.operation == "import") return recover_import(workspace, store, entry, intent, journal);
    if (intent.operation == "delete") return recover_delete(workspace, store, entry, intent, journal);
    if (entry == nullptr) return "";
    try {
        if (intent.operation == "enable") return recover_enable(workspace, *entry, intent);
        if (intent.operation == "disable") return recover_disable(workspace, store, *entry, intent);
    } catch (const std::exception&) {
        // Files that could not be put back: the store says enabled, so that a disable finishes.
        if (!is_enabled(*entry)) {
            (*entry)["enabled"] = true;
            save_mod_store(workspace, store);
        }
        throw;
    }
    return "";
}

}  // namespace morvik::mods
