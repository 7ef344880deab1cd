/*
 * Finds the files that differ from what a mod stored, and gathers per account what an operation
 * met. find_changed_files compares each account's files with the stored copy, reports each
 * difference to GameChanges and returns the same files as KeptFiles. kept_to_json and
 * kept_from_json carry that set to and from JSON, while GameChanges::to_json turns the gathered
 * notes into the reply. The notes and the set are each guarded by their own mutex, as accounts may
 * be handled on several threads.
 */
#include "game_changes.hpp"

#include <fmt/format.h>

#include "../constants.hpp"
#include "../text.hpp"
#include "file_match.hpp"
#include "internal.hpp"
#include "steps.hpp"
#include "tree_copy.hpp"

namespace fs = std::filesystem;

namespace morvik::mods {
namespace {

// Accounts without files get no key, so an operation that met nothing yields an empty object.
Json files_by_account(const Json& accounts, const std::map<std::string, std::vector<std::string>>& files) {
    Json result = Json::object();
    for (const auto& account : accounts) {
        auto found = files.find(account.get<std::string>());
        if (found != files.end() && !found->second.empty()) result[found->first] = found->second;
    }
    return result;
}

std::string lost_message(const std::string& account, std::size_t count, bool folder_lost) {
    if (folder_lost) {
        return fmt::format("账号文件夹 {} 的备份文件夹不见了，{} 个文件的原文件无法恢复，可用游戏自带的文件校验修复",
                           account, count);
    }
    return fmt::format("账号文件夹 {} 中 {} 个文件的原文件备份不见了，无法恢复，可用游戏自带的文件校验修复", account,
                       count);
}

}  // namespace

Json kept_to_json(const KeptFiles& kept) {
    Json result = Json::object();
    for (const auto& [account, files] : kept) {
        if (!files.empty()) result[account] = Json(std::vector<std::string>(files.begin(), files.end()));
    }
    return result;
}

KeptFiles kept_from_json(const Json& kept) {
    KeptFiles result;
    if (!kept.is_object()) return result;
    for (const auto& [account, files] : kept.items()) {
        if (!files.is_array()) continue;
        for (const auto& file : files) {
            // The account's key is made only here, with its first text item: {"a": ["x", 3], "b":
            // 5} gives a with x alone, and no b.
            if (file.is_string()) result[account].insert(file.get<std::string>());
        }
    }
    return result;
}

void GameChanges::refreshed(const std::string& account, const std::string& file) {
    log()->info("账号文件夹 {} 的 {} 与备份不同（游戏更新过），已用它更新备份", account, file);
    // Taken after the log line, so that writing the log does not hold up other threads.
    std::lock_guard guard(lock_);
    accounts_[account].refreshed.push_back(file);
}

void GameChanges::kept(const std::string& account, const std::string& file) {
    log()->info("账号文件夹 {} 的 {} 在启用后被游戏或玩家改过，已保留，未用旧备份覆盖", account, file);
    std::lock_guard guard(lock_);
    accounts_[account].kept.push_back(file);
}

void GameChanges::backup_lost(const std::string& account, const std::string& file) {
    log()->warn("账号文件夹 {} 的 {} 没有原文件备份，无法恢复", account, file);
    std::lock_guard guard(lock_);
    accounts_[account].lost.push_back(file);
}

void GameChanges::backup_folder_lost(const std::string& account) {
    log()->warn("账号文件夹 {} 的备份文件夹不见了", account);
    std::lock_guard guard(lock_);
    accounts_[account].folder_lost = true;
}

Json GameChanges::to_json(const Json& accounts) const {
    std::lock_guard guard(lock_);
    std::map<std::string, std::vector<std::string>> refreshed, kept;
    Json warnings = Json::array();
    for (const auto& name : accounts) {
        auto found = accounts_.find(name.get<std::string>());
        // Looked up with find, since this method is const and must not add an empty record for an
        // account that had no events.
        if (found == accounts_.end()) continue;
        const Account& account = found->second;
        refreshed[found->first] = account.refreshed;
        kept[found->first] = account.kept;
        // The lost files decide whether there is a warning; folder_lost only picks its wording,
        // and alone it yields none.
        if (!account.lost.empty()) {
            warnings.push_back(Json{{"account", found->first},
                                    {"message", lost_message(found->first, account.lost.size(), account.folder_lost)},
                                    {"files", account.lost}});
        }
    }
    return Json{{"refreshed", files_by_account(accounts, refreshed)},
                {"kept", files_by_account(accounts, kept)},
                {"warnings", warnings}};
}

KeptFiles find_changed_files(const Workspace& workspace, const Json& entry, const GameEnvironment& environment,
                             GameChanges& changes) {
    const std::vector<std::string> files = entry_files(entry);
    const fs::path stored = mod_folder(workspace.at(constants::SMOD_DIR), entry_id(entry)) / "0000";
    std::vector<StampedFile> written;
    written.reserve(files.size());
    for (const auto& file : files) {
        fs::path relative = relative_path_from_store(file);
        // An unusable path still gets an empty placeholder, so that written[i] stays the stored
        // copy of files[i]. The stamps are taken once here and only read by the accounts'
        // callbacks.
        written.push_back(relative.empty() ? StampedFile{} : StampedFile::at(stored / relative));
    }
    KeptFiles kept;
    std::mutex kept_lock;
    std::vector<std::string> started;
    for_each_account(
        workspace, accounts_with_backups(entry, environment.account_names),
        [&](const std::string& account) {
            const fs::path root = account_0000(environment.local_data, account);
            for (std::size_t i = 0; i < files.size(); ++i) {
                fs::path relative = relative_path_from_store(files[i]);
                if (relative.empty()) continue;
                StampedFile present = StampedFile::at(root / relative);
                if (!present.stamp || !written[i].is_regular()) continue;
                // Something other than a regular file under that name, such as a folder, skips the
                // comparison and counts as changed.
                if (present.is_regular() && same_file(present, written[i])) continue;
                changes.kept(account, files[i]);
                // Needed even though each account has its own set: adding a key alters the shared
                // map. changes.kept has released its own lock by now, so the two are never held
                // together.
                std::lock_guard guard(kept_lock);
                kept[account].insert(files[i]);
            }
        },
        started);
    return kept;
}

}  // namespace morvik::mods
