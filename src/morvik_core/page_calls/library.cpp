// The page's fuller view of the mod library (size, import time, version, when the backups last
// matched the game's files, the catalogue entry a download came from) and the export of the library's list, which a player takes to
// another machine or shares.
#include "../accounts.hpp"
#include "../constants.hpp"
#include "../errors.hpp"
#include "../mods.hpp"
#include "../page_calls.hpp"
#include "internal.hpp"
#include "../paths.hpp"
#include "../platform/file_names.hpp"
#include "../storehouse.hpp"
#include "../text.hpp"
#include "../utils.hpp"

namespace fs = std::filesystem;

namespace morvik::page_calls {
namespace {

std::string text_field(const Json& entry, const char* key) {
    auto found = entry.find(key);
    return found != entry.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The descriptor's "version", when the stored copy has one; never fails the listing.
Json descriptor_version(const fs::path& stored_copy, const Json& entry) {
    std::string relative = text_field(entry, "metadata_file");
    if (relative.empty() || relative.find("..") != std::string::npos) return nullptr;
    try {
        Json descriptor = json_io::read_file(stored_copy / text::utf8_to_path(relative));
        auto version = descriptor.is_object() ? descriptor.find("version") : descriptor.end();
        if (version == descriptor.end()) return nullptr;
        if (version->is_string()) return text::trim(version->get<std::string>());
        if (version->is_number()) return version->dump();
    } catch (const std::exception& error) {
        log()->debug("读取 MOD 描述文件的版本失败: {}", error.what());
    }
    return nullptr;
}

// The catalogue entry a download came from, or null for a mod that did not come from the catalogue.
Json catalogue_identity(const Json& entry) {
    auto found = entry.find("catalogue");
    return found != entry.end() && found->is_object() ? *found : Json();
}

Json details_raw(const Workspace& workspace) {
    Json store = mods::load_mod_store(workspace);
    Json details = Json::array();
    for (const auto& entry : store["mods"]) {
        if (!entry.is_object()) continue;
        std::string id = text_field(entry, "id");
        Json row{{"id", id.empty() ? Json() : Json(id)},
                 {"name", entry.contains("name") ? entry["name"] : Json()},
                 {"version", nullptr},
                 {"enabled", utils::is_truthy(entry.value("enabled", Json(false)))},
                 {"uploaded_at", entry.contains("uploaded_at") ? entry["uploaded_at"] : Json()},
                 {"size_bytes", nullptr},
                 {"backups_refreshed_at", entry.contains("backups_refreshed_at") ? entry["backups_refreshed_at"] : Json()},
                 {"catalogue", catalogue_identity(entry)}};
        if (!id.empty() && utils::is_single_path_component(id)) {
            fs::path stored_copy = workspace.at(constants::SMOD_DIR) / text::utf8_to_path(id);
            if (paths::is_existing_folder(stored_copy)) {
                row["version"] = descriptor_version(stored_copy, entry);
                row["size_bytes"] = accounts::detail::_calculate_directory_size(stored_copy);
            }
        }
        details.push_back(std::move(row));
    }
    return details;
}

// Never over the program's own files or into its folders: a list written there would replace
// a store (the account book, the mod store) and the program would go on as if nothing happened.
void refuse_program_location(const Workspace& workspace, const fs::path& target) {
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(workspace.root(), ec);
    // Links are followed: a link into "mod" leads into "mod".
    const fs::path resolved = fs::weakly_canonical(target, ec);
    const fs::path relative = resolved.lexically_relative(root);
    if (ec || relative.empty() || *relative.begin() == "..") return;
    const std::string first = text::path_to_utf8(*relative.begin());
    if (relative == "." || constants::is_program_file_name(first) ||
        text::to_lower(first) == text::to_lower(storehouse::DEFAULT_BOOK)) {
        throw BadValueError("不能导出到程序自己的文件或文件夹，请另选位置: " + text::path_to_utf8(target));
    }
}

fs::path export_target(const Workspace& workspace, const Json& path) {
    if (path.is_null() || (path.is_string() && text::trim(path.get<std::string>()).empty())) {
        return workspace.at("exports") / ("morvik-mod-list-" + text::compact_timestamp_now() + ".json");
    }
    if (!path.is_string()) throw BadValueError("导出路径必须是字符串");
    fs::path target = workspace.at_text(paths::expand_user(text::trim(path.get<std::string>())));
    if (target.extension() != ".json") target += ".json";
    if (platform::is_reserved_name(text::path_to_utf8(target.filename()))) {
        throw BadValueError("文件名是 Windows 保留的名称，请换一个: " + text::path_to_utf8(target.filename()));
    }
    std::error_code ec;
    if (fs::is_directory(target, ec)) throw ExistsError("导出位置是一个文件夹，请另选文件名: " + text::path_to_utf8(target));
    if (!paths::is_existing_folder(target.parent_path())) {
        throw MissingFileError("导出位置所在的文件夹不存在: " + text::path_to_utf8(target.parent_path()));
    }
    refuse_program_location(workspace, target);
    return target;
}

Json export_raw(const Workspace& workspace, const Json& path, bool replace) {
    fs::path target = export_target(workspace, path);
    Json list = Json::array();
    for (const auto& row : details_raw(workspace)) {
        if (row["id"].is_null()) continue;
        Json item{{"id", row["id"]}, {"name", row["name"]}, {"version", row["version"]}, {"enabled", row["enabled"]}};
        // Another library finds the same catalogue entry by it, whatever its own ids.
        if (row["catalogue"].is_object()) item["catalogue"] = row["catalogue"];
        list.push_back(std::move(item));
    }
    Json document{{"format", "morvik-mod-list"}, {"exported_at", text::iso_timestamp_now()}, {"mods", list}};
    fs::create_directories(target.parent_path());
    if (replace) {
        json_io::write_file(target, document);
    } else {
        try {
            json_io::write_new_file(target, document);
        } catch (const fs::filesystem_error& error) {
            if (error.code() != std::errc::file_exists) throw;
            throw ExistsError("这个位置已经有同名文件，未覆盖: " + text::path_to_utf8(target));
        }
    }
    log()->info("已导出 MOD 列表 ({} 个) 到 {}", list.size(), text::path_to_utf8(target));
    return Json{{"path", text::path_to_utf8(target)}, {"count", list.size()}};
}

}  // namespace

CallResult get_mod_details(const Workspace& workspace) {
    return handle_errors("get_mod_details", log(), Json::array(), [&] { return details_raw(workspace); });
}

CallResult export_mod_list(const Workspace& workspace, const Json& path, const Json& replace) {
    return handle_errors("export_mod_list", log(), Json::array({path, replace}),
                         [&] { return export_raw(workspace, path, utils::normalize_bool(replace)); });
}

}  // namespace morvik::page_calls
