// Laying the enabled mods over account folders that the account cache did not name yet. The
// journal names the folders and, per mod, the ones whose backups it takes; the refreshed cache
// is the last step, so a crash before it puts the folders back and one after it is done.
#include "cover.hpp"

#include <algorithm>
#include <set>

#include "../accounts.hpp"
#include "../constants.hpp"
#include "../errors.hpp"
#include "../journal.hpp"
#include "../mods.hpp"
#include "../paths.hpp"
#include "../platform/file_io.hpp"
#include "../settings.hpp"
#include "../text.hpp"
#include "../utils.hpp"
#include "backup_refresh.hpp"
#include "internal.hpp"
#include "steps.hpp"
#include "tree_copy.hpp"

namespace fs = std::filesystem;

namespace morvik::mods {
namespace {

bool has_backup_record(const Json& entry, const std::string& account) {
    auto backups = entry.find("backups");
    return backups != entry.end() && backups->is_object() && backups->contains(account);
}

// Account folders in LocalData that the cache does not name, by name.
std::vector<std::string> uncached_folders(const Workspace& workspace, const fs::path& local_data) {
    std::vector<std::string> cached = accounts::detail::_safe_load_cached_folder_names(workspace);
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::directory_iterator it(local_data, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_error;
        if (!it->is_directory(type_error)) continue;
        std::string name = text::path_to_utf8(it->path().filename());
        if (std::find(cached.begin(), cached.end(), name) == cached.end()) found.push_back(name);
    }
    if (ec) throw fs::filesystem_error("cannot list", local_data, ec);
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::string> names_in(const Json& list) {
    std::vector<std::string> names;
    if (!list.is_array()) return names;
    for (const auto& name : list) {
        // Only names that stand for one folder: a damaged journal never reaches beyond LocalData.
        if (name.is_string() && utils::is_single_path_component(name.get<std::string>())) names.push_back(name);
    }
    return names;
}

// Puts the listed accounts back as they were before the cover: the files of each mod whose
// overlay had begun ("reached") are restored from its backups, then the backups this cover
// took are forgotten. Safe to run again.
void put_back(const Workspace& workspace, Json& store, const fs::path& local_data, const Json& intent) {
    const std::vector<std::string> accounts = names_in(intent.value("accounts", Json()));
    const std::vector<std::string> reached = names_in(intent.value("reached", Json()));
    const Json fresh = intent.value("fresh", Json::object());
    DurableWrites durable(local_data);
    for (auto& entry : store["mods"]) {
        if (std::find(reached.begin(), reached.end(), entry_id(entry)) == reached.end()) continue;
        for (const auto& account : accounts) restore_account(workspace, entry, local_data, account, durable);
    }
    // On the disk before the records of the backups they came from are forgotten.
    durable.finish();
    bool forgotten = false;
    for (auto& entry : store["mods"]) {
        const std::string id = entry_id(entry);
        if (id.empty() || !fresh.contains(id)) continue;
        for (const auto& account : names_in(fresh[id])) {
            if (has_backup_record(entry, account)) forgotten = entry["backups"].erase(account) > 0 || forgotten;
        }
    }
    if (forgotten) save_mod_store(workspace, store);
    // The folders go after their records: a record never names a missing backup.
    for (const auto& [id, taken] : fresh.items()) {
        if (!utils::is_single_path_component(id)) continue;
        for (const auto& account : names_in(taken)) {
            utils::cleanup_directory(mod_folder(workspace.at(constants::NMOD_DIR), id) / text::utf8_to_path(account));
        }
        if (paths::is_existing_folder(mod_folder(workspace.at(constants::NMOD_DIR), id))) {
            platform::flush_folder(mod_folder(workspace.at(constants::NMOD_DIR), id));
        }
    }
}

void refresh_cache(const Workspace& workspace) {
    CallResult refreshed = accounts::get_folder_names_from_default_address(workspace);
    if (!refreshed.success) throw RuntimeFailure(refreshed.message.empty() ? "刷新账号缓存失败" : refreshed.message);
}

Json cover_raw(const Workspace& workspace) {
    const std::string local_data_text = settings::get_default_address_value(workspace);
    GameEnvironment added{workspace.at_text(local_data_text), Json::array()};
    for (const auto& name : uncached_folders(workspace, added.local_data)) added.account_names.push_back(name);
    Json store = load_mod_store(workspace);
    std::vector<Json*> enabled;
    for (auto& entry : store["mods"]) {
        if (is_enabled(entry) && !entry_id(entry).empty()) enabled.push_back(&entry);
    }
    Json covered = Json::array();
    if (!added.account_names.empty() && !enabled.empty()) {
        Json fresh = Json::object();
        for (Json* entry : enabled) {
            refuse_links_in_accounts(stored_0000(workspace, *entry), added);
            Json taken = Json::array();
            for (const auto& account : added.account_names) {
                if (!has_backup_record(*entry, account)) taken.push_back(account);
            }
            fresh[entry_id(*entry)] = std::move(taken);
            covered.push_back(Json{{"id", entry_id(*entry)}, {"name", entry->value("name", Json())}});
        }
        Json intent{{"operation", "cover"}, {"local_data", local_data_text}, {"accounts", added.account_names},
                    {"fresh", fresh}, {"reached", Json::array()}};
        journal::Scope journal(workspace, intent);
        try {
            const std::vector<std::string> accounts = names_in(added.account_names);
            for (Json* entry : enabled) {
                // The backups are on disk, up to date with the game's files and recorded before
                // the first file is laid over.
                GameChanges changes;
                bring_backups_up_to_date(workspace, store, *entry, added, changes);
                // Only the mods whose overlay began are put back: another's backup never goes
                // over files this cover did not touch.
                intent["reached"].push_back(entry_id(*entry));
                journal.update(Json{{"reached", intent["reached"]}});
                std::vector<std::string> written;
                overlay_accounts(workspace, stored_0000(workspace, *entry), added.local_data, accounts, written);
            }
            refresh_cache(workspace);
        } catch (const std::exception& error) {
            log()->error("把已启用的 MOD 应用到新账号文件夹失败，正在恢复: {}", error.what());
            try {
                put_back(workspace, store, added.local_data, intent);
            } catch (const std::exception& undo_error) {
                log()->error("恢复新账号文件夹失败: {}", undo_error.what());
            }
            throw;
        }
        journal.finish();
    } else {
        refresh_cache(workspace);
    }
    log()->info("已把 {} 个已启用的 MOD 应用到 {} 个新账号文件夹", covered.size(), added.account_names.size());
    Json cached = Json::array();
    for (const auto& name : accounts::detail::_safe_load_cached_folder_names(workspace)) cached.push_back(name);
    return Json{{"added", added.account_names}, {"mods", covered}, {"cached", cached}};
}

}  // namespace

CallResult cover_new_accounts(const Workspace& workspace) {
    return handle_errors("cover_new_accounts", log(), Json::array(), [&] { return cover_raw(workspace); });
}

std::string recover_cover(const Workspace& workspace, const Json& journal) {
    const std::vector<std::string> accounts = names_in(journal.value("accounts", Json()));
    const std::vector<std::string> cached = accounts::detail::_safe_load_cached_folder_names(workspace);
    const bool refreshed = std::all_of(accounts.begin(), accounts.end(), [&](const std::string& name) {
        return std::find(cached.begin(), cached.end(), name) != cached.end();
    });
    const std::string local_data = journal.value("local_data", "");
    if (refreshed || local_data.empty()) return "";
    Json store = load_mod_store(workspace);
    put_back(workspace, store, workspace.at_text(local_data), journal);
    return "把已启用的 MOD 应用到新账号文件夹时程序意外退出，新账号文件夹已恢复原状";
}

}  // namespace morvik::mods
