#include "filesystem.hpp"

#include <optional>

#include "accounts/cache.hpp"
#include "errors.hpp"
#include "filesystem/backup_rekey.hpp"
#include "paths.hpp"
#include "platform/file_names.hpp"
#include "platform/rename.hpp"
#include "settings.hpp"
#include "text.hpp"
#include "utils.hpp"

namespace fs = std::filesystem;

namespace morvik::filesystem {
namespace {

const std::string LOCAL_DATA_LABEL = "LocalData 文件夹";
const std::string LOCAL_SAVE_LABEL = "LocalSave 文件夹";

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
        if (paths::is_existing_folder(expanded)) return paths::resolve(expanded);
    }
    try {
        return settings::_derive_local_save_path(paths::resolve(holder));
    } catch (const MissingFileError& error) {
        const std::string message = "同步游戏设置已启用，但未找到 LocalSave 目录。请在设置中重新保存正确的 LocalData 路径。";
        filesystem_logger()->error("{} 原因: {}", message, error.what());
        throw MissingFileError(message);
    } catch (const BadValueError&) {
        const std::string message = "无法从提供的 LocalData 路径推断 LocalSave 目录。";
        filesystem_logger()->error("{}", message);
        throw BadValueError(message);
    }
}

struct LocalSavePair {
    fs::path old_path;
    fs::path new_path;
};

LocalSavePair checked_local_save_pair(const Workspace& workspace, const Json& settings_record, const fs::path& holder,
                                      const std::string& old_name, const std::string& new_name) {
    filesystem_logger()->debug("同步游戏设置已启用，准备同步 LocalSave 目录");
    fs::path root = local_save_root(workspace, settings_record, holder);
    LocalSavePair pair{root / text::utf8_to_path(old_name), root / text::utf8_to_path(new_name)};
    std::string old_text = text::path_to_utf8(pair.old_path);
    std::string new_text = text::path_to_utf8(pair.new_path);
    if (!paths::exists(pair.old_path)) {
        filesystem_logger()->error("LocalSave 中不存在对应文件夹: {}", old_text);
        throw MissingFileError("LocalSave 中不存在文件夹: " + old_text);
    }
    if (paths::entry_exists(pair.new_path)) {
        filesystem_logger()->error("LocalSave 中目标文件夹已存在: {}", new_text);
        throw ExistsError("LocalSave 中目标文件夹已存在: " + new_text);
    }
    filesystem_logger()->debug("LocalSave 同步路径: {} -> {}", old_text, new_text);
    return pair;
}

// Renames both folders or neither: a failed LocalSave rename puts LocalData back.
void rename_folders(const Workspace& workspace, const fs::path& old_path, const fs::path& new_path,
                    const std::optional<LocalSavePair>& twin) {
    _rename_with_permissions(workspace, old_path, new_path, LOCAL_DATA_LABEL);
    if (!twin) return;
    try {
        _rename_with_permissions(workspace, twin->old_path, twin->new_path, LOCAL_SAVE_LABEL);
    } catch (...) {
        try {
            _rename_with_permissions(workspace, new_path, old_path, LOCAL_DATA_LABEL);
        } catch (const std::exception& rollback_error) {
            filesystem_logger()->error("回滚 LocalData 重命名失败: {}\n{}", rollback_error.what(),
                         logging_config::describe_trace(std::current_exception()));
        }
        throw;
    }
}

Json rename_raw(const Workspace& workspace, const Json& path, const Json& original_file, const Json& new_file) {
    filesystem_logger()->info("正在重命名文件: {} -> {} 在路径 {}", json_io::display(original_file), json_io::display(new_file),
                json_io::display(path));
    if (!path.is_string() || text::trim(path.get_ref<const std::string&>()).empty()) {
        throw BadValueError("path 必须是非空的文件夹路径");
    }
    const std::string& old_name = required_name(original_file, "original_file");
    const std::string& new_name = required_name(new_file, "new_file");
    fs::path holder = workspace.at_text(paths::expand_user(path.get_ref<const std::string&>()));
    fs::path old_path = holder / text::utf8_to_path(old_name);
    fs::path new_path = holder / text::utf8_to_path(new_name);
    std::string old_text = text::path_to_utf8(old_path);
    std::string new_text = text::path_to_utf8(new_path);
    filesystem_logger()->debug("完整游戏路径: {}", old_text);
    filesystem_logger()->debug("完整新路径: {}", new_text);

    if (!paths::exists(old_path)) {
        filesystem_logger()->error("游戏文件不存在: {}", old_text);
        throw MissingFileError("游戏文件不存在: " + old_text);
    }
    // A dangling link counts as taken: the platform's rename would replace it.
    if (paths::entry_exists(new_path)) {
        filesystem_logger()->error("目标文件已存在: {}", new_text);
        throw ExistsError("目标文件已存在: " + new_text);
    }
    Json settings_record = settings::_load_default_settings(workspace);
    std::optional<LocalSavePair> twin;
    if (settings_record.value("sync_game_settings", false)) {
        twin = checked_local_save_pair(workspace, settings_record, holder, old_name, new_name);
    }

    rename_folders(workspace, old_path, new_path, twin);
    filesystem_logger()->info("文件重命名成功");
    accounts::_update_cached_folder_name(workspace, old_name, new_name);
    rekey_mod_backups(workspace, old_name, new_name);
    return true;
}

}  // namespace

Logger filesystem_logger() { return get_logger("filesystem"); }

std::error_code rename_entry(const Workspace& workspace, const fs::path& source, const fs::path& destination) {
    RenameFunction function = workspace.rename_function();
    return function ? function(source, destination) : platform::rename_no_replace(source, destination);
}

void _rename_with_permissions(const Workspace& workspace, const fs::path& source, const fs::path& destination,
                              const std::string& label) {
    std::error_code error = rename_entry(workspace, source, destination);
    if (!error) return;
    if (!platform::is_permission_refusal(error)) throw fs::filesystem_error("cannot rename", source, destination, error);
    filesystem_logger()->warn("重命名{}时遇到权限问题，尝试清除只读属性: {}", label, text::path_to_utf8(source));
    utils::_ensure_writable(source);
    utils::_ensure_writable(source.parent_path());
    error = rename_entry(workspace, source, destination);
    if (!error) return;
    if (platform::is_permission_refusal(error)) {
        throw PermissionDeniedError("无法重命名" + label + "，请关闭正在运行的游戏或以管理员权限运行后重试。");
    }
    throw fs::filesystem_error("cannot rename", source, destination, error);
}

CallResult rename_file(const Workspace& workspace, const Json& path, const Json& original_file, const Json& new_file) {
    return handle_errors("rename_file", filesystem_logger(), Json::array({path, original_file, new_file}),
                         [&] { return rename_raw(workspace, path, original_file, new_file); });
}

}  // namespace morvik::filesystem
