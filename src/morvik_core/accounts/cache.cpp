// The account cache "Account_name_cache.json".
#include <set>
#include <system_error>

#include "cache.hpp"
#include "../constants.hpp"
#include "../errors.hpp"
#include "../paths.hpp"
#include "../settings.hpp"
#include "../text.hpp"
#include "../utils.hpp"

namespace fs = std::filesystem;

namespace morvik::accounts {
namespace {

// Lists the account folders on disk and keeps their names in a JSON file, an object with a time
// stamp and a "folder_names" array. get_folder_names_from_default_address reads the folder and
// replaces the file; the other functions work on the file alone. load_account_folder_names throws
// when it finds no names, while the lenient reader and the renaming turn a bad file into an empty
// or false result. No names stay in memory between calls, so the file is the state they all share.
Logger log() { return get_logger("accounts"); }

fs::path cache_file(const Workspace& workspace) { return workspace.at(constants::ACCOUNT_CACHE_FILE); }

// Replaces the whole file with a fresh object, so a key other than these two does not survive.
// Failures reach the caller as exceptions.
void write_cache(const Workspace& workspace, const Json& names) {
    utils::ensure_parent_dir(cache_file(workspace));
    json_io::write_file(cache_file(workspace),
                        Json{{"last_update", text::iso_timestamp_now()}, {"folder_names", names}});
}

// Reads the cache object; a top level that is not an object counts as unreadable.
Json read_cache_object(const Workspace& workspace) {
    Json document = json_io::read_file(cache_file(workspace));
    if (!document.is_object()) throw BadValueError("Account_name_cache.json 数据格式损坏");
    return document;
}

Json get_folder_names_raw(const Workspace& workspace) {
    log()->info("开始获取默认地址路径下的文件夹名称");
    // The record is not const, so a missing "Default address" becomes null here and
    // get<std::string>() throws; that ends in the handle_errors wrapper of the public call.
    Json record = settings::detail::_load_default_settings(workspace);
    std::string address = record["Default address"].get<std::string>();
    // An empty address gives an empty list without touching the file: names cached earlier stay.
    if (address.empty()) {
        log()->warn("默认地址为空，无法获取文件夹");
        return Json::array();
    }
    fs::path folder = workspace.at_text(address);
    if (!paths::exists(folder)) {
        log()->error("默认地址路径不存在: {}", address);
        throw MissingFileError("路径不存在: " + address);
    }
    Json names = Json::array();
    for (const auto& entry : fs::directory_iterator(folder)) {
        // The error code keeps one entry whose type cannot be read from ending the listing; it is
        // left out.
        std::error_code ec;
        if (entry.is_directory(ec)) names.push_back(text::path_to_utf8(entry.path().filename()));
    }
    log()->debug("找到 {} 个文件夹: {}", names.size(), json_io::display(names));
    write_cache(workspace, names);
    log()->info("文件夹名称已缓存到 {}", text::path_to_utf8(constants::ACCOUNT_CACHE_FILE));
    return names;
}

}  // namespace

// The strict reader: names come back as stored, neither trimmed nor freed of duplicates.
Json load_account_folder_names(const Workspace& workspace) {
    if (!paths::exists(cache_file(workspace))) {
        throw MissingFileError("Account_name_cache.json 不存在，请先刷新账号缓存");
    }
    std::string content = json_io::read_text(cache_file(workspace));
    Json document;
    try {
        document = json_io::parse(content);
    } catch (const Json::parse_error&) {
        throw BadValueError("Account_name_cache.json 数据格式损坏");
    }
    if (!document.is_object()) throw BadValueError("Account_name_cache.json 数据格式损坏");
    // A missing key becomes an empty array, so it meets the same check as a stored empty list.
    Json names = document.value("folder_names", Json::array());
    if (!utils::is_truthy(names)) {
        throw BadValueError("Account_name_cache.json 中没有缓存的账号文件夹，请先刷新");
    }
    return names;
}

// Keeps the order of the first occurrences: [" A ", "A", "", 7, "B"] gives ["A", "B"].
std::vector<std::string> detail::_safe_load_cached_folder_names(const Workspace& workspace) {
    if (!paths::exists(cache_file(workspace))) return {};
    Json document;
    try {
        document = read_cache_object(workspace);
    } catch (const std::exception& error) {
        log()->warn("读取账号缓存失败: {}", error.what());
        return {};
    }
    auto stored = document.find("folder_names");
    if (stored == document.end() || !stored->is_array()) return {};
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const auto& element : *stored) {
        if (!element.is_string()) continue;
        std::string name = text::trim(element.get<std::string>());
        if (name.empty() || !seen.insert(name).second) continue;
        names.push_back(std::move(name));
    }
    return names;
}

// names must be the full list, since it replaces the stored one; to add a name, load, append and
// write back.
void detail::_write_cached_folder_names(const Workspace& workspace, const std::vector<std::string>& names) {
    write_cache(workspace, Json(names));
}

// Compares names exactly as stored, without trimming, and puts back just the array, so
// "last_update" and other keys keep their values.
bool detail::_update_cached_folder_name(const Workspace& workspace, const std::string& old_name, const std::string& new_name) {
    if (!paths::exists(cache_file(workspace))) {
        log()->debug("账号缓存文件不存在，跳过更新");
        return false;
    }
    Json document;
    try {
        document = read_cache_object(workspace);
    } catch (const std::exception& error) {
        log()->warn("读取账号缓存失败，跳过更新: {}", error.what());
        return false;
    }
    auto stored = document.find("folder_names");
    if (stored == document.end() || !stored->is_array()) {
        log()->debug("账号缓存格式不正确，跳过更新");
        return false;
    }
    Json updated = Json::array();
    bool changed = false, new_seen = false;
    for (const auto& element : *stored) {
        // Tested before old_name, so with equal names nothing counts as changed and the file is
        // not written.
        if (element.is_string() && element.get_ref<const std::string&>() == new_name) {
            updated.push_back(element);
            new_seen = true;
        } else if (element.is_string() && element.get_ref<const std::string&>() == old_name) {
            changed = true;
            // When new_name was already met, the old entry is dropped: renaming A to B in ["B",
            // "A"] leaves ["B"].
            if (!new_seen) {
                updated.push_back(new_name);
                new_seen = true;
            }
        } else {
            updated.push_back(element);
        }
    }
    if (!changed) return false;
    *stored = std::move(updated);
    try {
        // A failed write also returns false, with the file's earlier content not reported as
        // renamed.
        json_io::write_file(cache_file(workspace), document);
    } catch (const std::exception& error) {
        log()->warn("写入账号缓存失败: {}", error.what());
        return false;
    }
    log()->debug("账号缓存已更新: {} -> {}", old_name, new_name);
    return true;
}

CallResult get_folder_names_from_default_address(const Workspace& workspace) {
    return handle_errors("get_folder_names_from_default_address", log(), Json::array(),
                         [&] { return get_folder_names_raw(workspace); });
}

}  // namespace morvik::accounts
