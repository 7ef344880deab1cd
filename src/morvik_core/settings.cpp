/*
 * Keeps the game folder addresses and the sync switch in one JSON document, worked on as a record
 * under the newer key names. Loading starts from the default template and lays usable values over
 * it; saving builds a fresh document from the record. Both setters load, change their own fields
 * and save, so the other fields carry over. The public calls wrap a throwing raw function in
 * handle_errors, which yields their CallResult, while get_default_address_value lets its
 * exceptions reach the caller.
 */
#include "settings.hpp"

#include <cstdlib>
#include <system_error>

#include "constants.hpp"
#include "errors.hpp"
#include "paths.hpp"
#include "store_files.hpp"
#include "platform/file_names.hpp"
#include "text.hpp"
#include "utils.hpp"

namespace fs = std::filesystem;

namespace morvik::settings {
namespace {

Logger log() { return get_logger("settings"); }

// Going through display first gives a value of another JSON type a text form to normalize as well.
std::string address_text(const Json& value) {
    return normalize_address(json_io::display(value));
}

// The first present value among the keys, in normal form; empty text when none is.
std::string first_present_address(const Json& document, const char* newer, const char* older) {
    // A newer key that is present but not truthy does not hide the older one: the loop moves on to
    // it.
    for (const char* key : {newer, older}) {
        auto it = document.find(key);
        if (it != document.end() && utils::is_truthy(*it)) return address_text(*it);
    }
    return {};
}

}  // namespace

// Works on the text alone, without asking the disk, so links are not followed.
// "/games/x/../LocalData/" becomes "/games/LocalData/" and then loses its last separator. The loop
// stops at size 1 for "/" and at size 3 with a colon second for "C:/". Empty text returns early
// because it means "not set"; further down it would turn into ".", the working folder.
std::string normalize_address(const std::string& address) {
    if (address.empty()) return address;
    std::string normal = platform::keep_network_prefix(
        address, text::path_to_utf8(paths::from_text(address).lexically_normal()));
    // A trailing separator goes; a root keeps its own.
    while (normal.size() > 1 && (normal.back() == '/' || normal.back() == '\\') &&
           !(normal.size() == 3 && normal[1] == ':')) {
        normal.pop_back();
    }
    return normal.empty() ? "." : normal;
}

// A read that throws, finds nothing or yields something other than an object gives the template
// record instead of an error, so callers can go on with defaults. Otherwise each field is taken
// over on its own, and one that is missing keeps its default.
Json detail::_load_default_settings(const Workspace& workspace) {
    Json record = constants::DEFAULT_SETTINGS_TEMPLATE();
    const fs::path file = workspace.at(constants::DEFAULT_ADDRESS_FILE);
    std::optional<Json> read;
    try {
        read = store_files::read(workspace, file, {"已改用空白设置，请重新选择游戏的 LocalData 文件夹", ""});
    } catch (const std::exception& error) {
        log()->warn("读取默认地址配置失败，已使用默认值: {}", error.what());
        return record;
    }
    // No document is not worth a warning here, unlike a failed read or a wrong shape.
    if (!read) return record;
    const Json& document = *read;
    if (!document.is_object()) {
        log()->warn("默认地址配置格式异常，已使用默认值");
        return record;
    }
    if (auto local_data = first_present_address(document, "Default address", "default_address"); !local_data.empty()) {
        record["Default address"] = local_data;
    }
    if (auto local_save = first_present_address(document, "LocalSave address", "local_save_address");
        !local_save.empty()) {
        record["LocalSave address"] = local_save;
    }
    // Tested for null and not for truthiness, because a stored false is a real choice and must
    // replace the default.
    auto flag = document.find("sync_game_settings");
    if (flag != document.end() && !flag->is_null()) record["sync_game_settings"] = utils::normalize_bool(*flag);
    return record;
}

// Writes exactly three keys under their newer names. A file that still had the older names is
// therefore converted by its next save, and other keys in it are not carried over. Addresses are
// normalized again on the way out, and one that is missing or not truthy is stored as empty text.
void detail::_save_default_settings(const Workspace& workspace, const Json& record) {
    auto address = [&](const char* key) -> std::string {
        auto it = record.find(key);
        return it != record.end() && utils::is_truthy(*it) ? address_text(*it) : std::string();
    };
    auto flag = record.find("sync_game_settings");
    Json document{{"Default address", address("Default address")},
                  {"LocalSave address", address("LocalSave address")},
                  {"sync_game_settings", flag != record.end() && utils::is_truthy(*flag)}};
    store_files::write(workspace.at(constants::DEFAULT_ADDRESS_FILE), document);
}

std::string get_default_address_value(const Workspace& workspace) {
    Json record = detail::_load_default_settings(workspace);
    std::string address = record["Default address"].get<std::string>();
    if (address.empty()) throw BadValueError("默认地址为空，请先在设置中配置");
    // The folder check uses the path that the workspace makes of the address, but the text
    // returned is the stored one, unchanged.
    if (!paths::is_existing_folder(workspace.at_text(address))) {
        throw MissingFileError("默认地址路径不存在: " + address);
    }
    return address;
}

// For "/g/Game/LocalData" the result is "/g/Game/LocalSave", resolved. The path must come without
// a trailing separator, since parent_path would then return the LocalData folder itself. A bare
// name has an empty parent and a root is its own parent, so neither has a sibling to look for.
fs::path detail::_derive_local_save_path(const fs::path& local_data) {
    fs::path parent = local_data.parent_path();
    if (parent.empty() || parent == local_data) {
        throw BadValueError("无法从提供的 LocalData 路径推断 LocalSave 目录");
    }
    fs::path candidate = parent / "LocalSave";
    std::error_code ec;
    // With the error code, a folder that cannot be examined is reported as missing too, in place
    // of a filesystem exception.
    if (!fs::is_directory(candidate, ec)) {
        throw MissingFileError("未找到 LocalSave 文件夹: " + text::path_to_utf8(candidate));
    }
    return paths::resolve(candidate);
}

namespace {

// Translates the record's key names into the ones replies use; a missing or null address becomes
// empty text.
Json _build_default_address_payload(const Json& record) {
    auto text_of = [&](const char* key) -> Json {
        auto it = record.find(key);
        return it == record.end() || it->is_null() ? Json("") : *it;
    };
    auto flag = record.find("sync_game_settings");
    return Json{{"default_address", text_of("Default address")},
                {"local_save_address", text_of("LocalSave address")},
                {"sync_game_settings", flag != record.end() && utils::is_truthy(*flag)}};
}

// Every check, including the search for the LocalSave sibling, comes before the save, so a refused
// address leaves the stored settings as they were.
Json store_default_address_raw(const Workspace& workspace, const Json& argument) {
    log()->info("正在保存默认地址: {}", json_io::display(argument));
    // White space alone is refused too: it would name the working folder.
    if (!argument.is_string() || text::trim(argument.get<std::string>()).empty()) {
        log()->error("无效的默认地址参数");
        throw BadValueError("默认地址必须是非空字符串");
    }
    std::string wanted = paths::expand_user(text::trim(argument.get<std::string>()));
    if (!paths::is_existing_folder(workspace.at_text(wanted))) {
        log()->error("默认地址路径不存在或不是文件夹: {}", wanted);
        throw MissingFileError("默认地址路径不存在或不是文件夹: " + wanted);
    }
    fs::path local_data = paths::resolve(workspace.at_text(wanted));
    // Another folder name only earns a warning, and letter case does not matter. What does stop
    // the call is a missing LocalSave folder beside it.
    if (text::to_lower(text::path_to_utf8(local_data.filename())) != "localdata") {
        log()->warn("提供的默认地址末级目录不是 LocalData: {}", text::path_to_utf8(local_data));
    }
    fs::path local_save = detail::_derive_local_save_path(local_data);
    // The record is loaded even though both addresses are replaced, so that the sync switch
    // survives the save.
    Json record = detail::_load_default_settings(workspace);
    record["Default address"] = text::path_to_utf8(local_data);
    record["LocalSave address"] = text::path_to_utf8(local_save);
    detail::_save_default_settings(workspace, record);
    Json payload = _build_default_address_payload(record);
    log()->info("默认地址保存成功，LocalSave 路径: {}", json_io::display(payload["local_save_address"]));
    return payload;
}

// An address not yet set is a normal answer here, logged and returned as empty text, where
// get_default_address_value would throw.
Json get_default_address_raw(const Workspace& workspace) {
    log()->info("正在获取默认地址");
    Json record = detail::_load_default_settings(workspace);
    // Refers into record, which must stay unchanged while address is in use.
    const std::string& address = record["Default address"].get_ref<const std::string&>();
    if (!address.empty()) {
        log()->debug("获取到的默认地址: {}", address);
    } else {
        log()->warn("默认地址尚未配置");
    }
    return _build_default_address_payload(record);
}

// Loads the whole record first, because saving it with the switch alone would blank both
// addresses.
Json set_sync_game_settings_raw(const Workspace& workspace, const Json& enabled) {
    log()->info("设置同步游戏设置开关: {}", json_io::display(enabled));
    Json record = detail::_load_default_settings(workspace);
    record["sync_game_settings"] = utils::normalize_bool(enabled);
    detail::_save_default_settings(workspace, record);
    log()->debug("同步游戏设置当前状态: {}", record["sync_game_settings"].get<bool>());
    return _build_default_address_payload(record);
}

}  // namespace

CallResult store_default_address(const Workspace& workspace, const Json& default_address) {
    return handle_errors("store_default_address", log(), Json::array({default_address}),
                         [&] { return store_default_address_raw(workspace, default_address); });
}

CallResult get_default_address(const Workspace& workspace) {
    return handle_errors("get_default_address", log(), Json::array(),
                         [&] { return get_default_address_raw(workspace); });
}

CallResult set_sync_game_settings(const Workspace& workspace, const Json& enabled) {
    return handle_errors("set_sync_game_settings", log(), Json::array({enabled}),
                         [&] { return set_sync_game_settings_raw(workspace, enabled); });
}

}  // namespace morvik::settings
