// The page's views of the account folders: the cache beside what is on disk, the keep-only
// preview, the usual game places, and the window's file dialogs.
#include <algorithm>
#include <system_error>

#include "../accounts.hpp"
#include "../errors.hpp"
#include "../page_calls.hpp"
#include "internal.hpp"
#include "../paths.hpp"
#include "../settings.hpp"
#include "../text.hpp"
#include "../utils.hpp"

namespace fs = std::filesystem;

namespace morvik::page_calls {
namespace {

// Direct sub-folders of folder, by name, in the platform's listing order; none when it cannot be read.
std::vector<fs::directory_entry> sub_folders(const fs::path& folder) {
    std::vector<fs::directory_entry> found;
    std::error_code ec;
    // The error-code forms keep a missing or unreadable folder from throwing. An error midway ends
    // the loop, and the entries found so far are returned.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // A separate code, so that one entry whose type cannot be read is skipped without ending
        // the whole listing.
        std::error_code type_error;
        if (it->is_directory(type_error)) found.push_back(*it);
    }
    return found;
}

std::string name_of(const fs::directory_entry& entry) { return text::path_to_utf8(entry.path().filename()); }

Json overview_raw(const Workspace& workspace) {
    std::string address = settings::detail::_load_default_settings(workspace).value("Default address", "");
    Json present = Json::array();
    // Without a default address "present" stays empty, while the cached names are still reported.
    if (!address.empty()) {
        for (const auto& entry : sub_folders(workspace.at_text(address))) present.push_back(name_of(entry));
    }
    // Directory listings come in no fixed order; sorting gives the page the same answer each time.
    std::sort(present.begin(), present.end());
    Json cached = Json::array();
    for (const auto& name : accounts::detail::_safe_load_cached_folder_names(workspace)) cached.push_back(name);
    return Json{{"default_address", address}, {"cached", cached}, {"present", present}};
}

// The folders of root that keeping `keep` would recycle, with their sizes; the same choice as the
// keep-only operation makes (every sub-folder but the kept one, names compared as the file system does).
Json leaving_folders(const fs::path& root, const std::string& keep) {
    Json leaving = Json::array();
    for (const auto& entry : sub_folders(root)) {
        std::string name = name_of(entry);
        // A plain comparison could list the kept folder itself where the file system ignores
        // letter case.
        if (utils::same_name_on_file_system(name, keep)) continue;
        std::uint64_t bytes = accounts::detail::_calculate_directory_size(entry.path());
        // The limit is inclusive: a folder of exactly 10737418240 bytes (10 GiB) is already
        // flagged.
        leaving.push_back(Json{{"name", name}, {"size_bytes", bytes}, {"is_large", bytes >= LARGE_FOLDER_BYTES}});
    }
    // The order the scan shows them in: letter case aside.
    std::sort(leaving.begin(), leaving.end(), [](const Json& a, const Json& b) {
        return text::to_lower(a["name"].get<std::string>()) < text::to_lower(b["name"].get<std::string>());
    });
    return leaving;
}

Json preview_keep_only_raw(const Workspace& workspace, const Json& folder_name) {
    if (!folder_name.is_string() || !utils::is_single_path_component(folder_name.get<std::string>())) {
        throw BadValueError("文件夹名称无效: " + json_io::display(folder_name));
    }
    const std::string keep = folder_name.get<std::string>();
    std::string local_data = settings::get_default_address_value(workspace);
    // If the kept folder did not exist, no name would match it and every account folder would be
    // listed as leaving.
    if (!paths::is_existing_folder(workspace.at_text(local_data) / text::utf8_to_path(keep))) {
        throw MissingFileError("账号文件夹不存在: " + keep);
    }
    Json answer{{"local_data", local_data},
                {"local_data_folders", leaving_folders(workspace.at_text(local_data), keep)},
                {"local_save", nullptr},
                {"local_save_folders", Json::array()}};
    // With no LocalSave root, "local_save" stays null and its list empty; a root with nothing to
    // recycle gives a path and an empty list instead.
    if (auto local_save = accounts::resolve_local_save_root(workspace, settings::detail::_load_default_settings(workspace))) {
        answer["local_save"] = text::path_to_utf8(*local_save);
        answer["local_save_folders"] = leaving_folders(*local_save, keep);
    }
    return answer;
}

// The "path" entries of a Steam libraryfolders.vdf: further library roots.
std::vector<fs::path> listed_libraries(const fs::path& root) {
    std::vector<fs::path> found;
    fs::path listing = root / "steamapps" / "libraryfolders.vdf";
    if (!paths::exists(listing)) return found;
    std::string text;
    try {
        text = json_io::read_bytes(listing);
    } catch (const std::exception& error) {
        log()->warn("无法读取 {}: {}", text::path_to_utf8(listing), error.what());
        // Only the additional libraries are lost here; find_game_folders_below has already taken
        // the root itself.
        return found;
    }
    const std::string key = "\"path\"";
    // This is a plain text scan, not a parser of the format: each "path" key is taken together
    // with the next quoted text after it, whatever block it stands in.
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at + key.size())) {
        auto open = text.find('"', at + key.size());
        if (open == std::string::npos) break;
        std::string value;
        std::size_t i = open + 1;
        // The file escapes a backslash as two.
        for (; i < text.size() && text[i] != '"'; ++i) {
            // Skipping the backslash and keeping what follows turns "D:\\Games" in the file into
            // D:\Games, and also stops an escaped quote from ending the value.
            if (text[i] == '\\' && i + 1 < text.size()) ++i;
            value += text[i];
        }
        if (!value.empty() && text::is_valid_utf8(value)) found.push_back(text::utf8_to_path(value));
    }
    return found;
}

int account_count(const fs::path& local_data) {
    int count = 0;
    // Only sub-folders that contain a folder named "0000" count as accounts, so other folders in
    // LocalData do not raise the number.
    for (const auto& entry : sub_folders(local_data)) count += paths::is_existing_folder(entry.path() / "0000") ? 1 : 0;
    return count;
}

void add_if_game_data(const fs::path& folder, Json& found, std::vector<fs::path>& seen) {
    fs::path local_data = folder / "LocalData";
    if (!paths::is_existing_folder(local_data)) return;
    // Duplicates are recognised by resolved path, so a library reached through a link or listed
    // under two roots is reported once. seen has to be shared by all calls of one search for this
    // to work.
    fs::path resolved = paths::resolve(local_data);
    if (std::find(seen.begin(), seen.end(), resolved) != seen.end()) return;
    seen.push_back(resolved);
    // LocalSave is looked for beside the resolved LocalData, which may lie elsewhere than the
    // folder that was searched when LocalData is a link.
    found.push_back(Json{{"path", text::path_to_utf8(resolved)},
                         {"accounts", account_count(resolved)},
                         {"local_save", paths::is_existing_folder(resolved.parent_path() / "LocalSave")}});
}

Json choose_path_raw(const Workspace& workspace, const Json& request) {
    if (!request.is_object()) throw BadValueError("文件对话框的请求必须是一个对象");
    PathChooser chooser = workspace.path_chooser();
    // Without a chooser every request gets this answer, a probe included.
    if (!chooser) return Json{{"available", false}};
    // The page asks once whether to offer its "browse" buttons.
    if (request.value("kind", Json()) == "probe") return Json{{"available", true}};
    std::optional<std::string> chosen = chooser(request);
    // A cancelled dialog gives a null path, which the page can tell from a missing dialog by
    // "available".
    return Json{{"available", true}, {"path", chosen ? Json(*chosen) : Json()}};
}

}  // namespace

Json find_game_folders_below(const std::vector<fs::path>& library_roots) {
    std::vector<fs::path> libraries;
    for (const auto& root : library_roots) {
        if (!paths::is_existing_folder(root)) continue;
        libraries.push_back(root);
        // Listings are read for the given roots only; a library found in one is not searched for a
        // listing of its own.
        for (auto& more : listed_libraries(root)) libraries.push_back(std::move(more));
    }
    Json found = Json::array();
    std::vector<fs::path> seen;
    for (const auto& library : libraries) {
        // A listed library that no longer exists needs no check, since sub_folders returns nothing
        // for it.
        for (const auto& game : sub_folders(library / "steamapps" / "common")) {
            // The data folder sits in the game's folder or one level below it.
            add_if_game_data(game.path(), found, seen);
            for (const auto& inner : sub_folders(game.path())) add_if_game_data(inner.path(), found, seen);
        }
    }
    // Folders with the most accounts come first, and the stable sort leaves equal counts in the
    // order they were found, which follows the order of the roots.
    std::stable_sort(found.begin(), found.end(),
                     [](const Json& a, const Json& b) { return a["accounts"].get<int>() > b["accounts"].get<int>(); });
    return found;
}

std::vector<fs::path> usual_library_roots() {
    std::vector<fs::path> roots;
    for (const char* relative : {"~/.steam/steam", "~/.local/share/Steam", "~/.var/app/com.valvesoftware.Steam/.local/share/Steam"}) {
        fs::path root = text::utf8_to_path(paths::expand_user(relative));
        if (root.is_absolute()) roots.push_back(std::move(root));  // no home folder: nothing to search
    }
    // Windows drives: where Steam and its libraries are usually installed. They do not exist elsewhere.
    for (char drive = 'C'; drive <= 'H'; ++drive) {
        std::string letter = std::string(1, drive) + ":/";
        for (const char* place : {"Program Files (x86)/Steam", "Program Files/Steam", "Steam", "SteamLibrary"}) {
            fs::path root = text::utf8_to_path(letter + place);
            // Where drive letters mean nothing, "C:/Steam" is a relative path and is left out, so
            // the search never depends on the current folder.
            if (root.is_absolute()) roots.push_back(std::move(root));
        }
    }
    return roots;
}

CallResult get_account_overview(const Workspace& workspace) {
    return handle_errors("get_account_overview", log(), Json::array(), [&] { return overview_raw(workspace); });
}

CallResult preview_keep_only(const Workspace& workspace, const Json& folder_name) {
    return handle_errors("preview_keep_only", log(), Json::array({folder_name}),
                         [&] { return preview_keep_only_raw(workspace, folder_name); });
}

CallResult find_local_data_below(const Workspace& workspace, const Json& path) {
    return handle_errors("find_local_data_below", log(), Json::array({path}), [&] {
        // Blank input is refused before at_text sees it, and the same trimming is applied again
        // when the folder is built.
        if (!path.is_string() || text::trim(path.get<std::string>()).empty()) throw BadValueError("路径不能为空");
        fs::path folder = workspace.at_text(paths::expand_user(text::trim(path.get<std::string>())));
        Json found = Json::array();
        std::vector<fs::path> seen;
        // A path that is no folder is an ordinary empty result, not an error.
        if (!paths::is_existing_folder(folder)) return found;
        // The game's own folder, or the folder of its installations (one more level).
        add_if_game_data(folder, found, seen);
        // The folder itself was tried first, so a LocalData reachable both ways is kept once
        // through seen.
        for (const auto& inner : sub_folders(folder)) add_if_game_data(inner.path(), found, seen);
        return found;
    });
}

CallResult find_game_folders(const Workspace& workspace) {
    (void)workspace;
    return handle_errors("find_game_folders", log(), Json::array(),
                         [&] { return find_game_folders_below(usual_library_roots()); });
}

CallResult choose_path(const Workspace& workspace, const Json& request) {
    return handle_errors("choose_path", log(), Json::array({request}),
                         [&] { return choose_path_raw(workspace, request); });
}

}  // namespace morvik::page_calls
