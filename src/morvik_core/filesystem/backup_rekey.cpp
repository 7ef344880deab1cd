/*
 * Carries the mods' backups over to an account's new name once the account folder itself has been
 * renamed. The mod store is loaded into memory, and for each mod with a record under the old name
 * the backup folder is moved on the disk first and the record in memory second. The folder steps
 * are collected in a list, which is flushed before the store is saved once at the end. If the
 * flush or the save throws, the same list is walked backwards to undo the steps.
 */
#include "backup_rekey.hpp"

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "../accounts.hpp"
#include "../constants.hpp"
#include "../errors.hpp"
#include "../filesystem.hpp"
#include "../mods/store.hpp"
#include "../platform/file_io.hpp"
#include "../text.hpp"
#include "../utils.hpp"

namespace fs = std::filesystem;

namespace morvik::filesystem {
namespace {

// One backup folder step that has been carried out, kept so that it can be undone.
struct FolderMove {
    // The kind decides how the step is undone: renamed is renamed back, created is removed, and
    // merged can only be logged.
    enum class Kind { renamed, created, merged } kind;
    fs::path from;
    // For a created folder only this path counts; from then names a folder that was not there.
    fs::path to;
};

// Joins both names as they are, so the caller must first have checked that mod_id is a single path
// component.
fs::path backup_folder(const Workspace& workspace, const std::string& mod_id, const std::string& account) {
    return workspace.at(constants::NMOD_DIR) / text::utf8_to_path(mod_id) / text::utf8_to_path(account);
}

// Moves, merges or creates the backup folder of one mod; raises before anything is moved.
std::optional<FolderMove> move_backup_folder(const Workspace& workspace, const std::string& mod_id,
                                             const std::string& old_name, const std::string& new_name) {
    fs::path from = backup_folder(workspace, mod_id, old_name);
    fs::path to = backup_folder(workspace, mod_id, new_name);
    std::error_code ec;
    bool from_exists = fs::exists(from, ec);
    bool to_exists = fs::exists(to, ec);
    if (from_exists && to_exists) {
        // The folder under the new name may already hold backups, so the old one is merged into it
        // instead of being renamed over it.
        accounts::detail::_merge_backup_directories(from, to);
        return FolderMove{FolderMove::Kind::merged, from, to};
    }
    if (from_exists) {
        utils::ensure_parent_dir(to);
        // Throwing here leaves the folder under its old name, and the caller then leaves the
        // record there too.
        if (std::error_code error = rename_entry(workspace, from, to)) {
            throw fs::filesystem_error("cannot rename", from, to, error);
        }
        // The folder has moved: a missing "0000" is only worth a warning now.
        try {
            platform::create_folders(to / "0000");
        } catch (const fs::filesystem_error& error) {
            ec = error.code();
        }
        if (ec) log()->warn("创建备份文件夹失败 {}: {}", text::path_to_utf8(to / "0000"), ec.message());
        return FolderMove{FolderMove::Kind::renamed, from, to};
    }
    platform::create_folders(to / "0000");
    // A folder that was there before is not reported as created, or an undo would try to remove
    // it.
    if (to_exists) return std::nullopt;
    return FolderMove{FolderMove::Kind::created, from, to};
}

// Undoes the last step first. A failure is logged and the loop goes on, so one stuck folder does
// not keep the others from going back.
void undo_folder_moves(const Workspace& workspace, const std::vector<FolderMove>& moves) {
    for (auto move = moves.rbegin(); move != moves.rend(); ++move) {
        std::error_code ec;
        switch (move->kind) {
            case FolderMove::Kind::renamed:
                ec = rename_entry(workspace, move->to, move->from);
                if (ec) {
                    log()->error("撤销备份文件夹移动失败 {} -> {}: {}", text::path_to_utf8(move->to),
                                 text::path_to_utf8(move->from), ec.message());
                }
                break;
            case FolderMove::Kind::created:
                // The inner folder goes before the one that holds it.
                platform::remove_entry(move->to / "0000", ec);
                platform::remove_entry(move->to, ec);
                break;
            case FolderMove::Kind::merged:
                // FolderMove does not list which files came from which side, so a merge cannot be
                // taken apart again.
                log()->error("备份文件夹已合并，无法撤销: {} -> {}", text::path_to_utf8(move->from),
                             text::path_to_utf8(move->to));
                break;
        }
    }
}

// The moved folders are on the disk before the store names them: a merge copied files, a
// rename or a new folder changed the names in the mod's backup folder.
void flush_moves(const Workspace& workspace, const std::vector<FolderMove>& moves) {
    if (moves.empty()) return;
    if (platform::FLUSHES_WHOLE_VOLUME) return platform::flush_volume(workspace.at(constants::NMOD_DIR));
    // to is NMOD_DIR/mod/account, so its parent is the mod's own folder, where the names changed.
    for (const auto& move : moves) platform::flush_folder(move.to.parent_path());
}

// A missing list, or one that is not an array, counts as empty, so the merge needs no special case
// for it.
Json missing_files_of(const Json& record) {
    auto found = record.find("missing_files");
    return found != record.end() && found->is_array() ? *found : Json::array();
}

// Moves the old name's record to the new name, merging it into a record kept there.
void move_backup_record(Json& backups, const std::string& old_name, const std::string& new_name) {
    // Copied before the erase destroys it. The caller has checked that old_name exists; operator[]
    // would otherwise insert a null.
    Json old_record = backups[old_name];
    backups.erase(old_name);
    auto existing = backups.find(new_name);
    // Without two objects there is nothing to merge, and the old record replaces whatever stood
    // under the new name.
    if (existing == backups.end() || !existing->is_object() || !old_record.is_object()) {
        backups[new_name] = std::move(old_record);
        return;
    }
    Json merged = Json::array();
    // The union without duplicates, the existing entries first: ["a","b"] and ["b","c"] give
    // ["a","b","c"].
    for (const Json& list : {missing_files_of(*existing), missing_files_of(old_record)}) {
        for (const auto& file : list) {
            if (std::find(merged.begin(), merged.end(), file) == merged.end()) merged.push_back(file);
        }
    }
    (*existing)["missing_files"] = std::move(merged);
    // For the other fields the record already under the new name wins; the old one only fills
    // gaps.
    for (auto item = old_record.begin(); item != old_record.end(); ++item) {
        if (!existing->contains(item.key())) (*existing)[item.key()] = item.value();
    }
}

}  // namespace

void rekey_mod_backups(const Workspace& workspace, const std::string& old_name, const std::string& new_name) {
    Json store;
    try {
        // A store that cannot be read stops the work here, before any backup folder has moved.
        store = mods::load_mod_store(workspace);
    } catch (const std::exception& error) {
        throw RuntimeFailure(std::string("文件夹已重命名，但读取 mod 数据失败，mod 备份未更新: ") + error.what());
    }
    std::vector<FolderMove> moves;
    std::vector<std::string> failed_mods;
    bool changed = false;
    for (auto& mod : store["mods"]) {
        auto backups = mod.find("backups");
        // Also skips an entry that is no object, since find then answers end().
        if (backups == mod.end() || !backups->is_object() || !backups->contains(old_name)) continue;
        Json mod_id = mod.value("id", Json());
        log()->debug("更新mod备份账号名称: {} ({} -> {})", json_io::display(mod_id), old_name, new_name);
        if (utils::is_truthy(mod_id)) {
            // A hand-edited id that is not a plain name never owns a backup folder.
            if (!mod_id.is_string() || !utils::is_single_path_component(mod_id.get<std::string>())) {
                log()->warn("mod 标识无效，只更新备份记录: {}", json_io::display(mod_id));
            } else {
                // The folder first: a record only moves once its folder has.
                try {
                    // An empty result means that there is nothing to undo; the record below still
                    // moves.
                    if (auto move = move_backup_folder(workspace, mod_id.get<std::string>(), old_name, new_name)) {
                        moves.push_back(*move);
                    }
                } catch (const std::exception& error) {
                    log()->warn("移动mod备份文件夹失败 {}: {}", mod_id.get<std::string>(), error.what());
                    failed_mods.push_back(mod_id.get<std::string>());
                    // Skips the record move for this mod only; the others go on, and the name is
                    // reported at the end.
                    continue;
                }
            }
        }
        move_backup_record(*backups, old_name, new_name);
        changed = true;
    }
    if (changed) {
        try {
            flush_moves(workspace, moves);
            mods::save_mod_store(workspace, store);
        } catch (const std::exception& error) {
            // The changed store existed only in memory, so putting the folders back matches them
            // to the old records.
            undo_folder_moves(workspace, moves);
            throw RuntimeFailure(std::string("文件夹已重命名，但保存 mod 备份记录失败，备份文件夹已恢复原名: ") +
                                 error.what());
        }
    }
    // Raised only after the save, so the mods that did move keep their new name.
    if (!failed_mods.empty()) {
        throw RuntimeFailure(fmt::format("文件夹已重命名，但以下 mod 的备份未能转到新名称，仍保留在原名称下: {}",
                                         fmt::join(failed_mods, ", ")));
    }
}

}  // namespace morvik::filesystem
