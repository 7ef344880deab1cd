// Enabling and disabling mods over the account folders, with per-account backups,
// the conflict check, and deletion.
#include <algorithm>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

#include "../accounts.hpp"
#include "../constants.hpp"
#include "../errors.hpp"
#include "../journal.hpp"
#include "../mods.hpp"
#include "../paths.hpp"
#include "../running_game.hpp"
#include "../platform/file_attributes.hpp"
#include "../platform/file_io.hpp"
#include "../platform/tree_removal.hpp"
#include "../settings.hpp"
#include "../text.hpp"
#include "../utils.hpp"
#include "backup_refresh.hpp"
#include "game_changes.hpp"
#include "internal.hpp"
#include "steps.hpp"
#include "tree_copy.hpp"

namespace fs = std::filesystem;

namespace morvik::mods {

// Raises MissingFileError when the stored copy has no "0000" folder. enable and take_backups both
// ask for it first, so a mod without its files is refused before a backup or an account folder is
// touched.
fs::path stored_0000(const Workspace& workspace, const Json& entry) {
    fs::path folder = mod_folder(workspace.at(constants::SMOD_DIR), entry_id(entry)) / "0000";
    if (!paths::exists(folder)) throw MissingFileError("已存储的mod缺少0000目录");
    return folder;
}

fs::path account_0000(const fs::path& local_data, const std::string& account) {
    return local_data / text::utf8_to_path(account) / "0000";
}

// One folder per mod and account, whose "0000" mirrors the account's own: for account "a", the
// file x/y under LocalData/a/0000 is saved as a/0000/x/y inside the mod's backup folder.
fs::path backup_root(const Workspace& workspace, const Json& entry, const std::string& account) {
    return backups_of_mod(workspace, entry) / text::utf8_to_path(account);
}

// Expects an array of texts: get raises a type error on anything else. Names from
// read_game_environment have been checked for this already.
std::vector<std::string> account_list(const Json& accounts) {
    std::vector<std::string> names;
    for (const auto& name : accounts) names.push_back(name.get<std::string>());
    return names;
}

fs::path backups_of_mod(const Workspace& workspace, const Json& entry) {
    return mod_folder(workspace.at(constants::NMOD_DIR), entry_id(entry));
}

// Null means that no backup is recorded for the account, which includes an entry whose "backups"
// is absent or not an object. The pointer reaches into the entry, so it holds only until the
// entry's backups are changed.
const Json* backup_record(const Json& entry, const std::string& account) {
    auto backups = entry.find("backups");
    if (backups == entry.end() || !backups->is_object()) return nullptr;
    auto record = backups->find(account);
    return record == backups->end() ? nullptr : &*record;
}

std::vector<std::string> accounts_with_backups(const Json& entry, const Json& accounts) {
    std::vector<std::string> names;
    for (const auto& account : account_list(accounts)) {
        if (backup_record(entry, account) != nullptr) names.push_back(account);
    }
    return names;
}

// The files the account did not have when its backup was taken. A malformed record gives an empty
// set, and restore_account then expects a backup of every file.
std::set<std::string> missing_files_of(const Json& record) {
    std::set<std::string> missing;
    if (record.is_object() && record.contains("missing_files") && record["missing_files"].is_array()) {
        for (const auto& file : record["missing_files"]) {
            if (file.is_string()) missing.insert(file.get<std::string>());
        }
    }
    return missing;
}

namespace {

const char* const RESTORE_BEFORE_DELETE_FAILED = "删除前无法恢复原文件，请确认默认路径可用或先禁用该MOD后再试。";

// Copies the game's own files that the mod would replace into a fresh backup of the account;
// returns the mod's files the account does not have.
Json copy_game_files_to_backup(const Workspace& workspace, const Json& entry, const std::vector<std::string>& files,
                               const std::string& account, const fs::path& local_data, DurableWrites& durable) {
    const fs::path root = backup_root(workspace, entry, account);
    // The folder is emptied first, so that no copy from an earlier backup stands beside the new
    // ones for a file the account no longer has.
    utils::cleanup_directory(root);
    const fs::path backup_0000 = root / "0000";
    durable.make_folders(backup_0000);
    FolderMaker folders(backup_0000, durable);
    const fs::path source_root = account_0000(local_data, account);
    Json missing = Json::array();
    // Whether the account has each file is asked once, before reading ahead: files it lacks
    // (often half of a mod's) are then not looked up a second time.
    std::vector<bool> present(files.size());
    // The first callback names the file to read ahead, or an empty path for none; the second does
    // the copying. The second relies on the first having run for the same index, because that is
    // where present[i] is filled in.
    with_read_ahead(
        files.size(),
        [&](std::size_t i) {
            fs::path relative = relative_path_from_store(files[i]);
            if (relative.empty()) return relative;
            fs::path source = source_root / relative;
            present[i] = paths::entry_exists(source);
            return present[i] ? source : fs::path();
        },
        [&](std::size_t i) {
            const std::string& file = files[i];
            fs::path relative = checked_mod_file_path(file);
            folders.make_parent_of(relative);
            fs::path source = source_root / relative;
            if (present[i]) {
                durable.copy(source, backup_0000 / relative);
            } else {
                // With mod files a and b and an account that has only a, a is copied and ["b"] is
                // returned. Restoring later copies a back and deletes b.
                missing.push_back(file);
            }
        });
    return missing;
}

// Backups of the listed accounts, several at a time, on disk before their records enter the
// entry. A record is written for every account whose backup was taken and flushed, in list
// order, even when another failed; then the first failure is raised.
void take_backups(const Workspace& workspace, Json& entry, const std::vector<std::string>& accounts,
                  const fs::path& local_data) {
    // Called for its check alone; the path it returns is not needed here.
    stored_0000(workspace, entry);
    // One list for every worker: a mod of many files would otherwise be held once per account.
    const std::vector<std::string> files = entry_files(entry);
    std::map<std::string, Json> taken;
    // A failure comes back as a pointer instead of being thrown, which leaves room to record the
    // successful accounts before it is raised.
    std::exception_ptr failure = work_on_backups<Json>(
        workspace, entry, accounts,
        [&](const std::string& account, DurableWrites& durable) {
            return Json{{"missing_files", copy_game_files_to_backup(workspace, entry, files, account, local_data, durable)}};
        },
        [](const std::map<std::string, Json>& done) { return !done.empty(); }, taken);
    // Assigning by account name raises a type error on a value such as a text or a list, so
    // anything that is not an object is replaced first.
    if (!entry.contains("backups") || !entry["backups"].is_object()) entry["backups"] = Json::object();
    // Walks the list and not the map, because the map is sorted by name and the records should
    // follow the list.
    for (const auto& account : accounts) {
        if (auto found = taken.find(account); found != taken.end()) entry["backups"][account] = found->second;
    }
    if (!taken.empty()) stamp_backups_refreshed(entry);
    // Raised only once the records are in the entry, so a caller that saves the store while
    // handling the error keeps the backups that succeeded.
    if (failure) std::rethrow_exception(failure);
}

// Puts back the accounts an interrupted enable wrote to. True when all of them are back.
bool put_back_after_failed_enable(const Workspace& workspace, const Json& entry, const fs::path& local_data,
                                  const std::vector<std::string>& written) {
    // One account's failure does not stop the others: each is tried, and a single failure is
    // enough to make the answer false.
    bool all_back = true;
    DurableWrites durable(local_data);
    for (const auto& account : written) {
        try {
            restore_account(workspace, entry, local_data, account, durable);
        } catch (const std::exception& error) {
            all_back = false;
            log()->warn("启用失败后恢复账号文件夹 {} 失败: {}", account, error.what());
        }
    }
    try {
        // A restored file counts only once it is on the disk. A failed flush therefore turns the
        // answer to false even when each copy appeared to succeed.
        durable.finish();
    } catch (const std::exception& error) {
        all_back = false;
        log()->warn("启用失败后恢复的文件未能写入磁盘: {}", error.what());
    }
    return all_back;
}

// The first entry below an account's "0000" folder, on the way to a file the overlay writes,
// that is a link or junction; empty when there is none. The account folder itself may be one.
fs::path link_on_overlay_path(const fs::path& account_0000_folder, const std::vector<fs::path>& files) {
    // Many files share their upper folders, so each path is examined once. For a/b.txt the steps
    // are "0000", "0000/a" and "0000/a/b.txt"; a following a/c.txt adds only a look at
    // "0000/a/c.txt".
    std::set<fs::path> looked_at;
    for (const auto& file : files) {
        fs::path current = account_0000_folder;
        std::vector<fs::path> steps{current};
        for (const auto& part : file) steps.push_back(current /= part);
        for (const auto& step : steps) {
            if (!looked_at.insert(step).second) continue;
            if (platform::is_link_or_junction(step)) return step;
        }
    }
    return {};
}

}  // namespace

// Checks the paths of the files really in the stored copy, in each account, and raises at the
// first link. enable calls it before opening its journal, so a refusal leaves nothing to undo.
void refuse_links_in_accounts(const fs::path& source, const GameEnvironment& environment) {
    const std::vector<fs::path> files = list_tree(source).files;
    for (const auto& account : account_list(environment.account_names)) {
        fs::path link = link_on_overlay_path(account_0000(environment.local_data, account), files);
        if (!link.empty()) {
            throw BadValueError("账号文件夹中存在符号链接或目录联接，为避免写到游戏目录之外，已拒绝启用: " +
                                text::path_to_utf8(link));
        }
    }
}

namespace {

// The backups are taken or brought up to date, and saved in the store, before any account is
// written: the store never claims less than what the folders hold, and a backup never holds a
// file older than the game's. The journal's phase says when the overlay began: before it, the
// account folders are untouched.
void enable(const Workspace& workspace, Json& store, Json& entry, const GameEnvironment& environment,
            GameChanges& changes) {
    const fs::path source = stored_0000(workspace, entry);
    refuse_links_in_accounts(source, environment);
    Json intent = activation_intent("enable", entry_id(entry), environment);
    intent["phase"] = "backups";
    journal::Scope journal(workspace, intent);
    // Names the accounts the overlay has written to, for the put-back in the error handler. It is
    // still empty when the backups fail, so no account is restored then.
    std::vector<std::string> written;
    try {
        bring_backups_up_to_date(workspace, store, entry, environment, changes);
        journal.update(Json{{"phase", "overlay"}});
        overlay_accounts(workspace, source, environment.local_data, account_list(environment.account_names), written);
        entry["enabled"] = true;
        save_mod_store(workspace, store);
    } catch (const SimulatedCrash&) {
        // Skips the put-back and the save below, so that folders and store stay as a crash at this
        // point would leave them. This handler has to stand before the general one, which would
        // otherwise catch it.
        throw;
    } catch (...) {
        // The records taken so far describe the game's own files: keep them. Where putting
        // back failed, the store says enabled, so that a disable finishes the work.
        entry["enabled"] = !put_back_after_failed_enable(workspace, entry, environment.local_data, written);
        // A failure to save is only logged, so that the caller still receives the error that
        // stopped the enable.
        try {
            save_mod_store(workspace, store);
        } catch (const std::exception& error) {
            log()->error("启用失败后保存mod记录失败: {}", error.what());
        }
        throw;
    }
    // Reached only when the overlay and the save have both succeeded; on the error path finish is
    // not called.
    journal.finish();
}

// Which files to leave is settled, and journaled, before the first is put back: a recovery
// then leaves the same ones, whatever a copy stopped half-way looks like.
void disable(const Workspace& workspace, Json& store, Json& entry, const GameEnvironment& environment,
             GameChanges& changes) {
    const KeptFiles kept = find_changed_files(workspace, entry, environment, changes);
    Json intent = activation_intent("disable", entry_id(entry), environment);
    intent["kept"] = kept_to_json(kept);
    journal::Scope journal(workspace, intent);
    // When this raises, the lines below do not run and the saved store still says enabled, so the
    // disable can be asked for again. When it returns, the restored files are on the disk, and
    // only then may the store say disabled.
    restore_keeping(workspace, entry, environment, kept, &changes);
    entry["enabled"] = false;
    save_mod_store(workspace, store);
    journal.finish();
}

// Gives the id as text for log lines and replies: the number 5 becomes "5". A value that is_truthy
// turns down, such as an absent id, is refused.
Json mod_id_text(const Json& mod_id) {
    if (!utils::is_truthy(mod_id)) throw BadValueError("缺少mod标识");
    return mod_id.is_string() ? mod_id : Json(json_io::display(mod_id));
}

// Only a text can match, so the number 5 is answered as not found. The reference points into the
// store: changing the entry changes what save_mod_store writes, and it must not be used after
// entries are erased.
Json& find_entry(Json& store, const Json& mod_id) {
    Json* entry = mod_id.is_string() ? get_mod_entry(store, mod_id.get<std::string>()) : nullptr;
    if (entry == nullptr) throw BadValueError("未找到ID为 " + json_io::display(mod_id) + " 的mod");
    return *entry;
}

Json toggle_mod_raw(const Workspace& workspace, const Json& mod_id_argument, const Json& enable_argument) {
    Json mod_id = mod_id_text(mod_id_argument);
    Json store = load_mod_store(workspace);
    Json& entry = find_entry(store, mod_id_argument);
    bool wanted = utils::normalize_bool(enable_argument);
    // Decided before the environment is read, so a mod already in the wanted state gets its answer
    // even while an account folder is gone.
    if (is_enabled(entry) == wanted) {
        return Json{{"status", "no_change"}, {"mod", public_mod_entry(workspace, entry)}};
    }
    // Enabling demands every cached account folder, while disabling goes on with those still
    // present, so a removed account cannot keep a mod enabled.
    GameEnvironment environment = wanted ? get_game_environment(workspace) : get_present_game_environment(workspace);
    GameChanges changes;
    if (wanted) {
        // A conflict is an ordinary answer and not an error. It is settled before the journal, the
        // backups and the account folders are touched.
        Json conflicts = detect_conflicts(store, entry);
        if (!conflicts.empty()) return Json{{"status", "conflict"}, {"conflicts", conflicts}};
        refuse_while_game_runs(workspace, environment);
        enable(workspace, store, entry, environment, changes);
    } else {
        refuse_while_game_runs(workspace, environment);
        disable(workspace, store, entry, environment, changes);
    }
    log()->info("mod {} 已{}", mod_id.get<std::string>(), wanted ? "启用" : "禁用");
    return Json{{"status", "ok"},
                {"mod", public_mod_entry(workspace, entry)},
                {"game_changes", game_changes_reply(changes, environment)}};
}

Json delete_mod_raw(const Workspace& workspace, const Json& mod_id_argument) {
    Json mod_id = mod_id_text(mod_id_argument);
    Json store = load_mod_store(workspace);
    Json& entry = find_entry(store, mod_id_argument);
    const std::string id = mod_id.get<std::string>();
    // Copied out now because forget_mod erases the entry, after which this reference is no longer
    // valid.
    std::string display_name = entry.contains("name") && entry["name"].is_string() ? entry["name"].get<std::string>()
                                                                                   : std::string();
    if (display_name.empty()) display_name = id;
    const bool enabled = is_enabled(entry);
    // Stays empty for a disabled mod: its files are not in the account folders, so there is
    // nothing to restore and the accounts need not be read.
    std::optional<GameEnvironment> environment;
    if (enabled) {
        try {
            environment = get_present_game_environment(workspace);
        } catch (...) {
            std::throw_with_nested(RuntimeFailure(RESTORE_BEFORE_DELETE_FAILED));
        }
        // Stands outside the try blocks so that its own message reaches the user and is not
        // wrapped in the general one about restoring.
        refuse_while_game_runs(workspace, *environment);
    }
    GameChanges changes;
    KeptFiles kept;
    Json intent{{"operation", "delete"}, {"mod_id", id}};
    if (enabled) {
        try {
            // Settled before the journal opens, because the list of files to leave is part of the
            // intent the journal starts with.
            kept = find_changed_files(workspace, entry, *environment, changes);
        } catch (...) {
            std::throw_with_nested(RuntimeFailure(RESTORE_BEFORE_DELETE_FAILED));
        }
        intent = activation_intent("delete", id, *environment);
        intent["kept"] = kept_to_json(kept);
    }
    journal::Scope journal(workspace, intent);
    if (enabled) {
        try {
            restore_keeping(workspace, entry, *environment, kept, &changes);
        } catch (const SimulatedCrash&) {
            throw;
        } catch (...) {
            // At this point the entry, the stored copy and the backups all still exist, so the
            // delete can be tried again. The original error travels along as the nested cause.
            std::throw_with_nested(RuntimeFailure(RESTORE_BEFORE_DELETE_FAILED));
        }
    }
    // A gone account folder's backups stay: they hold its originals.
    forget_mod(workspace, store, id, environment ? environment->gone : std::vector<std::string>());
    journal.finish();
    log()->info("mod {} 已删除", id);
    return Json{{"status", "deleted"},
                {"mod_id", id},
                {"mod_name", display_name},
                {"message", display_name + " 已删除"},
                {"game_changes", environment ? game_changes_reply(changes, *environment) : changes.to_json(Json::array())}};
}

}  // namespace

// Each file meets one of three ends: a kept file is left alone, a file with a backup is copied
// over the account's, and any other is deleted from the account if present. The work goes through
// the caller's DurableWrites, so the caller has to finish it before relying on the result.
// `changes` may be null, and then nothing is reported.
void restore_account(const Workspace& workspace, const Json& entry, const fs::path& local_data,
                     const std::string& account, DurableWrites& durable, const std::set<std::string>& kept,
                     GameChanges* changes) {
    const Json* record = backup_record(entry, account);
    // An account without a record never received this mod's files from us: leave it as it is.
    if (record == nullptr) return;
    const std::set<std::string> missing = missing_files_of(*record);
    const fs::path target_root = account_0000(local_data, account);
    const fs::path backup_0000 = backup_root(workspace, entry, account) / "0000";
    if (changes && !paths::entry_exists(backup_0000)) changes->backup_folder_lost(account);
    FolderMaker folders(target_root, durable);
    std::set<fs::path> emptied;  // the folders that held a removed file, relative
    const std::vector<std::string> files = entry_files(entry);
    // A link made in the account folder since the enable would carry the restore out of it.
    std::vector<fs::path> relative_files;
    for (const auto& file : files) relative_files.push_back(relative_path_from_store(file));
    if (fs::path link = link_on_overlay_path(target_root, relative_files); !link.empty()) {
        throw BadValueError("账号文件夹中存在符号链接或目录联接，为避免写到游戏目录之外，已拒绝恢复: " +
                            text::path_to_utf8(link));
    }
    with_read_ahead(
        files.size(),
        [&](std::size_t i) {
            // Only files that will be copied are read ahead; missing files are to be deleted and
            // kept ones left, so an empty path is given for both.
            if (missing.count(files[i]) || kept.count(files[i])) return fs::path();
            fs::path relative = relative_path_from_store(files[i]);
            return relative.empty() ? relative : backup_0000 / relative;
        },
        [&](std::size_t i) {
            const std::string& file = files[i];
            if (kept.count(file)) return;
            fs::path relative = checked_mod_file_path(file);
            fs::path target = target_root / relative;
            fs::path backup = backup_0000 / relative;
            // The record outranks the folder: a file listed as missing is not copied back even if
            // a backup of it lies there.
            if (!missing.count(file) && paths::entry_exists(backup)) {
                folders.make_parent_of(relative);
                durable.copy(backup, target);
            } else if (paths::entry_exists(target)) {
                // Reported only when the record says the account had the file, since its original
                // cannot be brought back. Deleting a file the account never had is the normal
                // course.
                if (changes && !missing.count(file)) changes->backup_lost(account, file);
                platform::remove_entry(target);
                durable.names_changed_in(target.parent_path());
                // Collects the folders above the removed file, without "0000" itself. Removing
                // x/y/f notes x/y and x; removing x/z/g then notes x/z and stops at x, because a
                // folder already noted has had its parents noted too.
                for (fs::path parent = relative.parent_path(); !parent.empty(); parent = parent.parent_path()) {
                    if (!emptied.insert(parent).second) break;
                }
            }
        });
    // Done after the last file, when it is settled which of the noted folders received a restored
    // file and which did not.
    remove_emptied_folders(target_root, emptied, durable);
}

// Records the LocalData path and the account names as resolved at the start, beside the mod id.
// enable adds "phase" to it, disable and delete add "kept". "kept_backups" appears only when an
// account folder is gone.
Json activation_intent(const char* operation, const std::string& id, const GameEnvironment& environment) {
    Json intent{{"operation", operation},
                {"mod_id", id},
                {"local_data", text::path_to_utf8(environment.local_data)},
                {"accounts", environment.account_names}};
    if (!environment.gone.empty()) intent["kept_backups"] = environment.gone;
    return intent;
}

void forget_mod(const Workspace& workspace, Json& store, const std::string& id, const std::vector<std::string>& kept) {
    Json& mods = store["mods"];
    mods.erase(std::remove_if(mods.begin(), mods.end(), [&](const Json& other) { return entry_id(other) == id; }),
               mods.end());
    // Saved before the folders are removed: a stop in between leaves folders without an entry, not
    // an entry whose files are gone. The caller's journal is still open at this point.
    save_mod_store(workspace, store);
    remove_mod_folders(workspace, id, kept);
}

void remove_mod_folders(const Workspace& workspace, const std::string& id, const std::vector<std::string>& kept) {
    // Folders are only touched for an id that names one folder; a hand-edited id never reaches beyond.
    if (!utils::is_single_path_component(id)) return;
    utils::cleanup_directory(mod_folder(workspace.at(constants::SMOD_DIR), id));
    const fs::path backups = mod_folder(workspace.at(constants::NMOD_DIR), id);
    // With no account to keep, the mod's whole backup folder goes. Otherwise only the folders not
    // listed go: with a and b on disk and b kept, a is removed and b stays.
    if (kept.empty()) {
        utils::cleanup_directory(backups);
    } else {
        // Collected first and removed after the walk, because deleting entries while iterating
        // leaves open what the iterator still sees. A backup folder that does not exist sets the
        // error code and simply ends the loop.
        std::vector<fs::path> dropped;
        std::error_code ec;
        for (fs::directory_iterator it(backups, ec), end; !ec && it != end; it.increment(ec)) {
            if (std::find(kept.begin(), kept.end(), text::path_to_utf8(it->path().filename())) == kept.end()) {
                dropped.push_back(it->path());
            }
        }
        for (const auto& folder : dropped) platform::remove_tree(folder);
        if (paths::is_existing_folder(backups)) platform::flush_folder(backups);
    }
    // Gone on the disk before the journal goes: no folder outlives the entry that owned it.
    for (const auto& root : {constants::SMOD_DIR, constants::NMOD_DIR}) platform::flush_folder(workspace.at(root));
}

namespace {

// Sorts the cached account names into those whose folder exists and those that are gone. Without
// leave_out_gone the first gone folder raises, so an environment returned that way has an empty
// `gone`. An invalid name raises in both modes.
GameEnvironment read_game_environment(const Workspace& workspace, bool leave_out_gone) {
    GameEnvironment environment{workspace.at_text(settings::get_default_address_value(workspace)), Json::array(), {}};
    Json names = accounts::load_account_folder_names(workspace);
    if (!names.is_array()) throw BadValueError("Account_name_cache.json 数据格式损坏");
    for (const auto& name : names) {
        // Every name becomes a folder inside LocalData and inside the backups: one component only.
        if (!name.is_string() || !utils::is_single_path_component(name.get<std::string>())) {
            throw BadValueError("账号文件夹名称无效: " + json_io::display(name));
        }
        fs::path folder = environment.local_data / text::utf8_to_path(name.get<std::string>());
        if (paths::entry_exists(folder)) {
            environment.account_names.push_back(name);
        } else if (leave_out_gone) {
            log()->warn("账号文件夹不存在，已跳过，其备份保留: {}", text::path_to_utf8(folder));
            environment.gone.push_back(name.get<std::string>());
        } else {
            throw MissingFileError("账号文件夹不存在: " + text::path_to_utf8(folder));
        }
    }
    return environment;
}

}  // namespace

GameEnvironment get_game_environment(const Workspace& workspace) { return read_game_environment(workspace, false); }

GameEnvironment get_present_game_environment(const Workspace& workspace) {
    return read_game_environment(workspace, true);
}

void refuse_while_game_runs(const Workspace& workspace, const GameEnvironment& environment) {
    std::vector<fs::path> folders;
    for (const auto& account : account_list(environment.account_names)) {
        // The whole account folder is asked about, not just its "0000". Gone accounts are not in
        // account_names and so are not looked at.
        folders.push_back(environment.local_data / text::utf8_to_path(account));
    }
    running_game::refuse_while_held(workspace, folders);
}

Json game_changes_reply(const GameChanges& changes, const GameEnvironment& environment) {
    Json reply = changes.to_json(environment.account_names);
    // Adds one warning for each skipped account to those the changes already gave. Its file list
    // is empty because nothing in that account was examined.
    for (const auto& name : environment.gone) {
        reply["warnings"].push_back(
            Json{{"account", name},
                 {"message", "账号文件夹不存在，已跳过: " +
                                 text::path_to_utf8(environment.local_data / text::utf8_to_path(name)) +
                                 "（该账号的备份已保留在 mod/nmod 中）"},
                 {"files", Json::array()}});
    }
    return reply;
}

// Takes the backup anew even when the account already has one, replacing both files and record. It
// must run while the account holds the game's own files; after an overlay it would save the mod's
// files as the originals.
void create_backup_for_account(const Workspace& workspace, Json& entry, const std::string& account,
                               const fs::path& local_data) {
    take_backups(workspace, entry, {account}, local_data);
}

// Leaves accounts that already have a record untouched. When all of them have one, nothing is
// written and the stored copy is not even looked for.
void ensure_backups_for_accounts(const Workspace& workspace, Json& entry, const fs::path& local_data,
                                 const Json& accounts) {
    std::vector<std::string> needed;
    for (const std::string& account : account_list(accounts)) {
        if (backup_record(entry, account) == nullptr) needed.push_back(account);
    }
    if (!needed.empty()) take_backups(workspace, entry, needed, local_data);
}

void restore_keeping(const Workspace& workspace, const Json& entry, const GameEnvironment& environment,
                     const KeptFiles& kept, GameChanges* changes) {
    // Used for accounts without kept files. Both sides of the conditional below are then existing
    // sets of one type, so it yields a reference and copies nothing.
    static const std::set<std::string> none;
    std::vector<std::string> started;
    DurableWrites durable(environment.local_data);
    for_each_account(
        workspace, account_list(environment.account_names),
        [&](const std::string& account) {
            auto found = kept.find(account);
            restore_account(workspace, entry, environment.local_data, account, durable,
                            found == kept.end() ? none : found->second, changes);
        },
        started);
    // The accounts share one DurableWrites, finished once after the last of them. The callers save
    // the store only after this returns, so it does not claim a restore that is not yet on the
    // disk.
    durable.finish();
}

void restore_from_backups(const Workspace& workspace, const Json& entry, const fs::path& local_data,
                          const Json& accounts) {
    GameEnvironment environment{local_data, accounts, {}};
    GameChanges changes;
    // The files to keep are worked out in full before the first one is restored, as the argument
    // is evaluated before the call.
    restore_keeping(workspace, entry, environment, find_changed_files(workspace, entry, environment, changes),
                    &changes);
}

// Compares the entry with the other enabled mods by the names of their files. If it has a and b,
// and an enabled mod has b and c, the answer lists that mod with ["b"]; an empty array means no
// conflict.
Json detect_conflicts(const Json& store, const Json& entry) {
    const std::vector<std::string> own = entry_files(entry);
    const std::set<std::string> wanted(own.begin(), own.end());
    const Json own_id = entry.value("id", Json(nullptr));
    Json conflicts = Json::array();
    for (const auto& other : store["mods"]) {
        if (other.value("id", Json(nullptr)) == own_id || !is_enabled(other)) continue;
        // A set, so that a file named twice in an entry is listed once, and in sorted order.
        std::set<std::string> shared;
        for (const std::string& file : entry_files(other)) {
            if (wanted.count(file)) shared.insert(file);
        }
        if (shared.empty()) continue;
        conflicts.push_back(Json{{"id", other.value("id", Json(nullptr))},
                                 {"name", other.value("name", Json(nullptr))},
                                 {"files", Json(std::vector<std::string>(shared.begin(), shared.end()))}});
    }
    return conflicts;
}

// "no_change" and "conflict" come back as ordinary results; only failures leave toggle_mod_raw as
// exceptions, inside handle_errors.
CallResult toggle_mod(const Workspace& workspace, const Json& mod_id, const Json& enable) {
    return handle_errors("toggle_mod", log(), Json::array({mod_id, enable}),
                         [&] { return toggle_mod_raw(workspace, mod_id, enable); });
}

CallResult delete_mod(const Workspace& workspace, const Json& mod_id) {
    return handle_errors("delete_mod", log(), Json::array({mod_id}),
                         [&] { return delete_mod_raw(workspace, mod_id); });
}

}  // namespace morvik::mods
