// The mod store "mod/mods.json", mod ids, and the public view of a mod entry.
#include <map>
#include <system_error>

#include "../base64.hpp"
#include "../constants.hpp"
#include "../errors.hpp"
#include "../platform/file_names.hpp"
#include "../store_files.hpp"
#include "store.hpp"
#include "../text.hpp"
#include "../utils.hpp"
#include "internal.hpp"

namespace fs = std::filesystem;

namespace morvik::mods {
namespace {

// Loads and saves the mod store, and turns its text into ids, paths and the view that get_mods
// returns. A load checks the shape before a caller sees an entry; the caller then changes the Json
// in memory and must hand it to save_mod_store itself. Ids and file names read from the store pass
// the path helpers here before they are joined to a library folder.
Json empty_store() { return Json{{"mods", Json::array()}}; }

// The store is not repaired when its shape is wrong: every operation that meets it fails.
void check_store_shape(const Json& store) {
    // "mods" must be there by now: [] on a const object cannot add it, so load_mod_store fills it
    // in first.
    if (!store.is_object() || !store["mods"].is_array()) {
        throw BadValueError("mods.json 数据格式不正确");
    }
    for (const auto& entry : store["mods"]) {
        if (!entry.is_object()) throw BadValueError("mods.json 数据格式不正确");
    }
}

bool is_mod_id_character(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

std::string preview_mime_type(const fs::path& file) {
    static const std::map<std::string, std::string> types = {
        {".gif", "image/gif"},   {".jpg", "image/jpeg"},    {".jpeg", "image/jpeg"},  {".png", "image/png"},
        {".webp", "image/webp"}, {".bmp", "image/bmp"},     {".svg", "image/svg+xml"}, {".ico", "image/x-icon"},
        {".tif", "image/tiff"},  {".tiff", "image/tiff"},   {".avif", "image/avif"},
    };
    // "Cover.JPG" is looked up as ".jpg" and gives image/jpeg; a name without a suffix, or with
    // one not listed, counts as PNG.
    auto found = types.find(text::ascii_lower(file_suffix(text::path_to_utf8(file.filename()))));
    return found == types.end() ? "image/png" : found->second;
}

Json value_or_null(const Json& entry, const char* key) {
    auto found = entry.find(key);
    return found == entry.end() ? Json(nullptr) : *found;
}

}  // namespace

Logger log() { return get_logger("mods"); }

// The last dot decides: "a.tar.gz" gives ".gz". ".png" and "name." have no suffix and give empty
// text.
std::string file_suffix(const std::string& file_name) {
    auto dot = file_name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == file_name.size()) return {};
    return file_name.substr(dot);
}

fs::path mod_folder(const fs::path& root, const std::string& mod_id) {
    // A hand-edited store must never turn a mod's folder into the library itself or beyond.
    if (!utils::is_single_path_component(mod_id)) throw BadValueError("无效的mod标识: " + mod_id);
    return root / text::utf8_to_path(mod_id);
}

// An empty path means refused, so empty text is refused as well. Whole components are compared:
// "a..b" passes, while "a/../b" is refused even though it would stay inside.
fs::path relative_path_from_store(const std::string& stored) {
    fs::path relative = text::utf8_to_path(stored);
    if (relative.has_root_path() || relative.has_root_name()) return {};
    for (const auto& part : relative) {
        if (part == "..") return {};
    }
    return relative;
}

// For callers that cannot go on without the path: the empty answer becomes an exception here,
// whereas build_preview_data just leaves the preview out.
fs::path checked_mod_file_path(const std::string& file) {
    fs::path relative = relative_path_from_store(file);
    if (relative.empty()) throw BadValueError("mod文件路径无效: " + file);
    return relative;
}

std::vector<std::string> entry_files(const Json& entry) {
    std::vector<std::string> files;
    auto found = entry.find("files");
    if (found == entry.end() || !found->is_array()) return files;
    for (const auto& file : *found) {
        if (file.is_string()) files.push_back(file.get<std::string>());
    }
    return files;
}

bool is_enabled(const Json& entry) {
    auto found = entry.find("enabled");
    return found != entry.end() && utils::is_truthy(*found);
}

std::string entry_id(const Json& entry) {
    auto found = entry.find("id");
    return found != entry.end() && found->is_string() ? found->get<std::string>() : std::string();
}

Json load_mod_store(const Workspace& workspace) {
    ensure_mod_environment(workspace);
    std::optional<Json> read = store_files::read(workspace, workspace.at(constants::MOD_METADATA_FILE),
                                                 {"MOD 库暂时为空：请点“修复 MOD 库”，从已保存的 MOD 文件重建", "repair_mod_store"});
    if (!read) {
        // Gone, or set aside with no good backup: the library starts empty, as on a first start.
        Json store = empty_store();
        // Saved at once, so that the new store is on file even if the caller changes nothing.
        save_mod_store(workspace, store);
        return store;
    }
    Json& store = *read;
    // Only a missing "mods" is filled in, and only in memory; one of another type stays and fails
    // the check below.
    if (store.is_object() && !store.contains("mods")) store["mods"] = Json::array();
    check_store_shape(store);
    // store refers into the optional, so without the move the whole store would be copied.
    return std::move(store);
}

// The shape is not checked here: a store written without a "mods" array is refused at the next
// load.
void save_mod_store(const Workspace& workspace, const Json& store) {
    ensure_mod_environment(workspace);
    store_files::write(workspace.at(constants::MOD_METADATA_FILE), store);
}

std::string sanitize_mod_identifier(const std::string& name) {
    std::string id;
    bool in_run = false;
    // Works on bytes, so a run of non-ASCII characters becomes a single "_": "My  Mod!" gives
    // "My_Mod_", then "My_Mod" once trimmed, and at last "my_mod".
    for (unsigned char c : name) {
        if (is_mod_id_character(c)) {
            id += static_cast<char>(c);
            in_run = false;
        } else if (!in_run) {
            id += '_';
            in_run = true;
        }
    }
    auto first = id.find_first_not_of('_');
    id = first == std::string::npos ? std::string() : id.substr(first, id.find_last_not_of('_') - first + 1);
    // A name with no usable character, such as one all in Chinese, gets its id from the clock, so
    // the same name can give another id later.
    if (id.empty()) id = "mod_" + text::compact_timestamp_now();
    id = text::ascii_lower(id);
    // "con" or "nul" could name no folder on Windows.
    return platform::is_reserved_name(id) ? id + "_mod" : id;
}

// The pointer leads into store: adding or removing entries in "mods" can invalidate it. Of several
// entries with the same id, the first is returned.
Json* get_mod_entry(Json& store, const std::string& mod_id) {
    auto mods = store.find("mods");
    if (mods == store.end() || !mods->is_array()) return nullptr;
    for (auto& entry : *mods) {
        if (!entry.is_object()) continue;
        auto id = entry.find("id");
        if (id != entry.end() && id->is_string() && id->get_ref<const std::string&>() == mod_id) return &entry;
    }
    return nullptr;
}

std::optional<std::string> build_preview_data(const Workspace& workspace, const Json& entry) {
    auto preview = entry.find("preview");
    if (preview == entry.end() || !preview->is_string() || preview->get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    fs::path relative = relative_path_from_store(preview->get<std::string>());
    std::string id = entry_id(entry);
    // Checking the id here keeps mod_folder from throwing: a bad id costs the entry its preview,
    // not the whole listing.
    if (relative.empty() || !utils::is_single_path_component(id)) return std::nullopt;
    fs::path file = mod_folder(workspace.at(constants::SMOD_DIR), id) / relative;
    std::error_code ec;
    if (!fs::exists(file, ec)) return std::nullopt;
    std::string bytes = json_io::read_bytes(file);
    return "data:" + preview_mime_type(file) + ";base64," + base64::encode(bytes);
}

Json public_mod_entry(const Workspace& workspace, const Json& entry) {
    auto preview = build_preview_data(workspace, entry);
    Json view{{"id", value_or_null(entry, "id")},
              {"name", value_or_null(entry, "name")},
              {"description", value_or_null(entry, "description")},
              {"enabled", is_enabled(entry)},
              {"preview_data", preview ? Json(*preview) : Json(nullptr)}};
    // Added apart: a list in the braces above would be copied twice, and it may be long.
    Json files = value_or_null(entry, "files");
    // Passed on as stored, without the filter for text items that entry_files applies; missing or
    // null becomes an empty list.
    view["files"] = files.is_null() ? Json::array() : std::move(files);
    return view;
}

CallResult get_mods(const Workspace& workspace) {
    return handle_errors("get_mods", log(), Json::array(), [&] {
        Json store = load_mod_store(workspace);
        Json views = Json::array();
        for (const auto& entry : store["mods"]) views.push_back(public_mod_entry(workspace, entry));
        // Reached only when each view could be built: a listing that fails earlier leaves the
        // recovery notices for the next one.
        Json answer{{"mods", views}};
        // What the start-up recovery did, in the first listing only.
        if (auto notices = workspace.take_recovery_notices(); !notices.empty()) answer["recovery_notices"] = notices;
        return answer;
    });
}

}  // namespace morvik::mods
