/*
 * Renames an account folder in LocalData, with its twin in LocalSave when syncing is on, and
 * carries the new name into the account cache, the account book and the mod backups. rename_raw
 * makes its checks before anything is renamed, then opens a journal with the intent, renames the
 * folders, carries the name over and finishes the journal. recover_rename takes such a journal
 * record after an unexpected exit and either completes the rename or leaves the folders under the
 * old name. Folder renames go through rename_entry, which lets the Workspace supply its own rename
 * function.
 */
#include "filesystem.hpp"

#include <optional>

#include "accounts/cache.hpp"
#include "errors.hpp"
#include "filesystem/backup_rekey.hpp"
#include "journal.hpp"
#include "paths.hpp"
#include "platform/file_attributes.hpp"
#include "platform/file_io.hpp"
#include "platform/file_names.hpp"
#include "platform/rename.hpp"
#include "running_game.hpp"
#include "settings.hpp"
#include "storehouse.hpp"
#include "text.hpp"
#include "utils.hpp"

namespace fs = std::filesystem;

namespace morvik::filesystem {
namespace {

const std::string LOCAL_DATA_LABEL = "LocalData 文件夹";
const std::string LOCAL_SAVE_LABEL = "LocalSave 文件夹";

// Returns a reference into value, so value must outlive the result. Passing here means the name
// can be joined to a folder without leaving it; whether Windows reserves the name is asked
// separately in rename_raw.
const std::string& required_name(const Json& value, const char* what) {
    if (!value.is_string()) throw BadValueError(std::string(what) + " 必须是文件夹名称字符串");
    const std::string& name = value.get_ref<const std::string&>();
    // Quoted as JSON text, so that a NUL or a trailing blank shows in the message.
    const std::string quoted = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (!utils::is_single_path_component(name)) {
        throw BadValueError("文件夹名称无效: " + quoted + "（只能是单个文件夹名，不能包含路径分隔符、盘符、“.” 或 “..”）");
    }
    if (!platform::fits_name_limit(name)) throw BadValueError("文件夹名称过长: " + quoted);
    return name;
}

// The LocalSave folder for a rename: the setting when it names a folder, else the
// "LocalSave" folder beside the folder that holds the account folder.
fs::path local_save_root(const Workspace& workspace, const Json& settings_record, const fs::path& holder) {
    std::string configured = settings_record.value("LocalSave address", "");
    if (!configured.empty()) {
        fs::path expanded = workspace.at_text(paths::expand_user(configured));
        // A configured folder that does not exist is no error: the path derived from holder is
        // used instead.
        if (paths::is_existing_folder(expanded)) return paths::resolve(expanded);
    }
    // Both failures keep their type but get a message about syncing, which is what the player had
    // switched on.
    try {
        return settings::detail::_derive_local_save_path(paths::resolve(holder));
    } catch (const MissingFileError& error) {
        const std::string message = "同步游戏设置已启用，但未找到 LocalSave 目录。请在设置中重新保存正确的 LocalData 路径。";
        log()->error("{} 原因: {}", message, error.what());
        throw MissingFileError(message);
    } catch (const BadValueError&) {
        const std::string message = "无法从提供的 LocalData 路径推断 LocalSave 目录。";
        log()->error("{}", message);
        throw BadValueError(message);
    }
}

// "abc" to "ABC" where the file system ignores letter case: the new name finds the folder
// itself, which is no clash.
bool only_letter_case_changes(const std::string& old_name, const std::string& new_name, const fs::path& old_path,
                              const fs::path& new_path) {
    // Both tests are needed: names that differ in letter case may still be two folders, and two
    // unrelated names may lead to one folder through a link. Equal names give false, so rename_raw
    // refuses "abc" to "abc" as already taken.
    return old_name != new_name && utils::same_name_on_file_system(old_name, new_name) &&
           platform::same_entry(old_path, new_path);
}

// Whether path's folder lists an entry of exactly that name, letter case counting.
bool listed_exactly(const fs::path& path) {
    // The error_code forms keep an unreadable folder from throwing; it ends the loop and counts as
    // not listed.
    std::error_code ec;
    for (fs::directory_iterator it(path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename() == path.filename()) return true;
    }
    return false;
}

// The new name is there: as written, when only its letter case changes.
bool renamed_to(const fs::path& old_path, const fs::path& new_path) {
    // Existence settles the matter unless only letter case changes. For "abc" to "ABC" on a file
    // system that ignores case, the new path is found even before the rename, so the folder
    // listing has to show which spelling is there.
    if (!paths::entry_exists(new_path)) return false;
    return text::path_to_utf8(old_path.filename()) == text::path_to_utf8(new_path.filename()) ||
           !utils::same_name_on_file_system(text::path_to_utf8(old_path.filename()),
                                            text::path_to_utf8(new_path.filename())) ||
           listed_exactly(new_path);
}

// The old and new path of the account's LocalSave folder. Where it is optional, an empty value
// means that LocalData is renamed alone.
struct LocalSavePair {
    fs::path old_path;
    fs::path new_path;
};

// Runs before any folder is renamed, so a missing twin or a taken target name stops the whole
// operation with LocalData untouched.
LocalSavePair checked_local_save_pair(const Workspace& workspace, const Json& settings_record, const fs::path& holder,
                                      const std::string& old_name, const std::string& new_name) {
    log()->debug("同步游戏设置已启用，准备同步 LocalSave 目录");
    fs::path root = local_save_root(workspace, settings_record, holder);
    LocalSavePair pair{root / text::utf8_to_path(old_name), root / text::utf8_to_path(new_name)};
    std::string old_text = text::path_to_utf8(pair.old_path);
    std::string new_text = text::path_to_utf8(pair.new_path);
    if (!paths::exists(pair.old_path)) {
        log()->error("LocalSave 中不存在对应文件夹: {}", old_text);
        throw MissingFileError("LocalSave 中不存在文件夹: " + old_text);
    }
    if (paths::entry_exists(pair.new_path) &&
        !only_letter_case_changes(old_name, new_name, pair.old_path, pair.new_path)) {
        log()->error("LocalSave 中目标文件夹已存在: {}", new_text);
        throw ExistsError("LocalSave 中目标文件夹已存在: " + new_text);
    }
    log()->debug("LocalSave 同步路径: {} -> {}", old_text, new_text);
    return pair;
}

// A rename that, refused for permissions, clears the read-only flags and tries once more.
void _rename_with_permissions(const Workspace& workspace, const fs::path& source, const fs::path& destination,
                              const std::string& label) {
    std::error_code error = rename_entry(workspace, source, destination);
    if (!error) return;
    // Other errors are not retried, since clearing flags would not help; thrown as
    // filesystem_error, they get their wording from player_message.
    if (!platform::is_permission_refusal(error)) throw fs::filesystem_error("cannot rename", source, destination, error);
    log()->warn("重命名{}时遇到权限问题，尝试清除只读属性: {}", label, text::path_to_utf8(source));
    utils::detail::_ensure_writable(source);
    // The parent is included because a rename changes the parent's own entries.
    utils::detail::_ensure_writable(source.parent_path());
    error = rename_entry(workspace, source, destination);
    if (!error) return;
    // A second permission refusal gets its own advice to the player; a different error on the
    // retry is reported as itself.
    if (platform::is_permission_refusal(error)) {
        throw PermissionDeniedError("无法重命名" + label + "，请关闭正在运行的游戏或以管理员权限运行后重试。");
    }
    throw fs::filesystem_error("cannot rename", source, destination, error);
}

// The new names are on the disk before the stores take them over.
void flush_renamed(const fs::path& new_path, const std::optional<LocalSavePair>& twin) {
    platform::flush_folder(new_path.parent_path());
    // The twin lies under another parent, which needs its own flush.
    if (twin) platform::flush_folder(twin->new_path.parent_path());
}

// Renames both folders or neither: a failed LocalSave rename puts LocalData back.
void rename_folders(const Workspace& workspace, const fs::path& old_path, const fs::path& new_path,
                    const std::optional<LocalSavePair>& twin) {
    // LocalData goes first, and recover_rename relies on this order: if LocalData still has its
    // old name, it takes the twin as not renamed either.
    _rename_with_permissions(workspace, old_path, new_path, LOCAL_DATA_LABEL);
    if (!twin) return flush_renamed(new_path, twin);
    try {
        _rename_with_permissions(workspace, twin->old_path, twin->new_path, LOCAL_SAVE_LABEL);
    } catch (...) {
        // A failed rollback is logged and goes no further, so that the throw below still passes on
        // the LocalSave error that started it.
        try {
            _rename_with_permissions(workspace, new_path, old_path, LOCAL_DATA_LABEL);
        } catch (const std::exception& rollback_error) {
            log()->error("回滚 LocalData 重命名失败: {}\n{}", rollback_error.what(),
                         logging_config::describe_trace(std::current_exception()));
        }
        throw;
    }
    flush_renamed(new_path, twin);
}

// The record that recover_rename reads back, so the keys here and there must agree. Paths are
// stored as UTF-8 text, and "twin" stays null when LocalSave takes no part.
Json rename_intent(const fs::path& old_path, const fs::path& new_path, const std::string& old_name,
                  const std::string& new_name, const std::optional<LocalSavePair>& twin) {
    Json intent{{"operation", "rename"},
                {"old_name", old_name},
                {"new_name", new_name},
                {"old_path", text::path_to_utf8(old_path)},
                {"new_path", text::path_to_utf8(new_path)},
                {"twin", nullptr}};
    if (twin) {
        intent["twin"] = Json{{"old_path", text::path_to_utf8(twin->old_path)},
                              {"new_path", text::path_to_utf8(twin->new_path)}};
    }
    return intent;
}

// What follows the folder renames: the account cache, the account book's entries and every
// mod's backups take the new name.
void carry_name_over(const Workspace& workspace, const std::string& old_name, const std::string& new_name) {
    // After an exit partway through, recovery runs these steps again from the first, so each has
    // to bear being repeated for names it has already carried over.
    accounts::detail::_update_cached_folder_name(workspace, old_name, new_name);
    storehouse::follow_folder_rename(workspace, old_name, new_name);
    rekey_mod_backups(workspace, old_name, new_name);
}

// Only account folders are renamed: the folder that holds them must be the LocalData folder
// of the settings, however the path spells it.
void require_local_data_folder(const Workspace& workspace, const fs::path& holder, const std::string& given) {
    Json record = settings::detail::_load_default_settings(workspace);
    auto configured = record.find("Default address");
    // Stays false when the setting is missing, not a string or empty, so without a configured
    // LocalData folder every rename is refused.
    bool same = false;
    if (configured != record.end() && configured->is_string() && !configured->get_ref<const std::string&>().empty()) {
        fs::path local_data = workspace.at_text(paths::expand_user(configured->get<std::string>()));
        // Two spellings of one folder may resolve to the same path; same_entry catches those that
        // still differ as text.
        same = paths::resolve(local_data) == paths::resolve(holder) || platform::same_entry(local_data, holder);
    }
    if (!same) {
        log()->error("拒绝重命名 LocalData 文件夹以外的文件夹: {}", given);
        throw BadValueError("只能重命名设置中 LocalData 文件夹里的账号文件夹: " + given);
    }
}

// Carries out the rename or throws; handle_errors turns either outcome into the reply. The steps
// from the name checks to the journal must keep their order, since the checks have to be over
// before the first change on disk.
Json rename_raw(const Workspace& workspace, const Json& path, const Json& original_file, const Json& new_file) {
    log()->info("正在重命名文件: {} -> {} 在路径 {}", json_io::display(original_file), json_io::display(new_file),
                json_io::display(path));
    if (!path.is_string() || text::trim(path.get_ref<const std::string&>()).empty()) {
        throw BadValueError("path 必须是非空的文件夹路径");
    }
    // Both names are checked before they are joined to holder: a name such as ".." would lead out
    // of the folder that require_local_data_folder accepts.
    const std::string& old_name = required_name(original_file, "original_file");
    const std::string& new_name = required_name(new_file, "new_file");
    // Asked of the new name alone, so an existing folder with a reserved name can still be renamed
    // to another.
    if (platform::is_reserved_name(new_name)) {
        throw BadValueError("文件夹名称是 Windows 保留的名称，不能使用: " + new_name);
    }
    fs::path holder = workspace.at_text(paths::expand_user(path.get_ref<const std::string&>()));
    fs::path old_path = holder / text::utf8_to_path(old_name);
    fs::path new_path = holder / text::utf8_to_path(new_name);
    std::string old_text = text::path_to_utf8(old_path);
    std::string new_text = text::path_to_utf8(new_path);
    log()->debug("完整游戏路径: {}", old_text);
    log()->debug("完整新路径: {}", new_text);
    // Comes before the existence checks, so a path outside LocalData gets the same refusal whether
    // or not the account folder exists there.
    require_local_data_folder(workspace, holder, path.get_ref<const std::string&>());

    if (!paths::exists(old_path)) {
        log()->error("游戏文件不存在: {}", old_text);
        throw MissingFileError("游戏文件不存在: " + old_text);
    }
    // A dangling link counts as taken: the platform's rename would replace it.
    if (paths::entry_exists(new_path) && !only_letter_case_changes(old_name, new_name, old_path, new_path)) {
        log()->error("目标文件已存在: {}", new_text);
        throw ExistsError("目标文件已存在: " + new_text);
    }
    Json settings_record = settings::detail::_load_default_settings(workspace);
    std::optional<LocalSavePair> twin;
    // A missing setting counts as off, and twin then stays empty through all the later steps.
    if (settings_record.value("sync_game_settings", false)) {
        twin = checked_local_save_pair(workspace, settings_record, holder, old_name, new_name);
    }

    // Both folders are asked about together, before the journal is opened, so a game holding
    // either one stops the rename with nothing to undo.
    std::vector<fs::path> renamed{old_path};
    if (twin) renamed.push_back(twin->old_path);
    running_game::refuse_while_held(workspace, renamed);

    // Opened before the first rename, so that an exit between the two folders leaves a record of
    // what was intended.
    journal::Scope journal(workspace, rename_intent(old_path, new_path, old_name, new_name, twin));
    rename_folders(workspace, old_path, new_path, twin);
    log()->info("文件重命名成功");
    carry_name_over(workspace, old_name, new_name);
    // Comes after the stores have taken the new name; finishing earlier would leave an exit during
    // carry_name_over without a record to resume from.
    journal.finish();
    return true;
}

}  // namespace

// Returns what to tell the player, or an empty string when the record does not fit a rename, in
// which case nothing is touched. The folders on disk, not the journal, show how far the rename had
// come.
std::string recover_rename(const Workspace& workspace, const Json& journal) {
    const std::string old_name = journal.value("old_name", ""), new_name = journal.value("new_name", "");
    if (!utils::is_single_path_component(old_name) || !utils::is_single_path_component(new_name)) return "";
    const fs::path old_path = text::utf8_to_path(journal.value("old_path", ""));
    const fs::path new_path = text::utf8_to_path(journal.value("new_path", ""));
    // Both paths end in the names the journal gives; nothing else is ever renamed.
    if (old_path.filename() != text::utf8_to_path(old_name) || new_path.filename() != text::utf8_to_path(new_name) ||
        old_path.parent_path() != new_path.parent_path()) {
        return "";
    }
    std::optional<LocalSavePair> twin;
    if (const Json& pair = journal.value("twin", Json()); pair.is_object()) {
        twin = LocalSavePair{text::utf8_to_path(pair.value("old_path", "")), text::utf8_to_path(pair.value("new_path", ""))};
        // The twin must carry the same two names as the LocalData paths; its parent is naturally a
        // different folder.
        if (twin->old_path.filename() != old_path.filename() || twin->new_path.filename() != new_path.filename()) return "";
    }
    const std::string names = old_name + " -> " + new_name;
    // The LocalData rename comes first, so if it is not in place there is nothing to complete or
    // undo.
    if (!renamed_to(old_path, new_path)) return "重命名 " + names + " 时程序意外退出，文件夹保持原名";
    // A twin whose old name is gone needs no rename. After "abc" became "ABC" the old path may
    // still be found, so renamed_to has the last word.
    if (twin && paths::entry_exists(twin->old_path) && !renamed_to(twin->old_path, twin->new_path)) {
        try {
            _rename_with_permissions(workspace, twin->old_path, twin->new_path, LOCAL_SAVE_LABEL);
        } catch (const std::exception& error) {
            log()->warn("恢复时重命名 LocalSave 文件夹失败，撤销 LocalData 重命名: {}", error.what());
            // Undoes the first rename so that both folders keep the old name. If this fails too,
            // the exception goes to the caller.
            _rename_with_permissions(workspace, new_path, old_path, LOCAL_DATA_LABEL);
            return "重命名 " + names + " 时程序意外退出，文件夹保持原名";
        }
    }
    // Flushed again, as the exit may have come before the first flush; the stores follow after it,
    // as in rename_raw.
    flush_renamed(new_path, twin);
    carry_name_over(workspace, old_name, new_name);
    return "重命名 " + names + " 时程序意外退出，已完成重命名";
}

Logger log() { return get_logger("filesystem"); }

// Reports failure by the returned code, which _rename_with_permissions examines. Without a
// function from the Workspace, the platform's rename that does not replace an existing destination
// is used.
std::error_code rename_entry(const Workspace& workspace, const fs::path& source, const fs::path& destination) {
    RenameFunction function = workspace.rename_function();
    return function ? function(source, destination) : platform::rename_no_replace(source, destination);
}

CallResult rename_file(const Workspace& workspace, const Json& path, const Json& original_file, const Json& new_file) {
    // The lambda may capture by reference because handle_errors runs it before returning. A
    // success carries true as its data.
    return handle_errors("rename_file", log(), Json::array({path, original_file, new_file}),
                         [&] { return rename_raw(workspace, path, original_file, new_file); });
}

}  // namespace morvik::filesystem
