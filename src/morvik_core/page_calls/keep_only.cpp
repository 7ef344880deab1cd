// Keeping one account folder whose account-book entry already records it: the other folders
// go, and the book gets no second entry for the kept one.
#include "../accounts.hpp"
#include "../errors.hpp"
#include "../page_calls.hpp"
#include "internal.hpp"
#include "../paths.hpp"
#include "../settings.hpp"
#include "../storehouse.hpp"
#include "../text.hpp"
#include "../utils.hpp"

namespace fs = std::filesystem;

namespace morvik::page_calls {
namespace {

// The book entry with this id, which must record the folder: the page showed it to the player.
void require_entry_for(const Workspace& workspace, const Json& entry_id, const std::string& folder) {
    std::optional<std::int64_t> id = storehouse::to_entry_id(entry_id);
    if (!id) throw BadValueError("账号 ID 无效: " + json_io::display(entry_id));
    fs::path book_file = workspace.at(storehouse::DEFAULT_BOOK);
    // A missing book is treated as an empty one, so it ends in the same error as an unknown id.
    Json book = storehouse::read_book(workspace, book_file).value_or(Json::array());
    for (const auto& entry : book) {
        auto stored = entry.find("id");
        // Both sides are optionals: a stored id that cannot be converted is empty and never equals
        // the requested one, which is known to be set.
        if (stored == entry.end() || storehouse::to_entry_id(*stored) != id) continue;
        // An entry with the right id but another folder does not end the search; a later entry
        // with the same id may still match. A missing "original_file" reads as null and matches no
        // folder.
        if (entry.value("original_file", Json()) == folder) return;
    }
    throw BadValueError("账号簿中 ID 为 " + std::to_string(*id) + " 的账号没有记录文件夹 " + folder +
                        "，账号簿可能已被修改。请刷新后重试。");
}

Json keep_only_raw(const Workspace& workspace, const Json& folder_name, const Json& entry_id) {
    if (!folder_name.is_string() || !utils::is_single_path_component(folder_name.get<std::string>())) {
        throw BadValueError("文件夹名称无效: " + json_io::display(folder_name));
    }
    const std::string folder = folder_name.get<std::string>();
    const std::string local_data = settings::get_default_address_value(workspace);
    // Without this check a name that matches nothing would make every account folder one of the
    // others to be recycled.
    if (!paths::is_existing_folder(workspace.at_text(local_data) / text::utf8_to_path(folder))) {
        throw MissingFileError("账号文件夹不存在: " + folder);
    }
    // This and the running-game check must stay ahead of recycle_all_but: each can still refuse by
    // throwing while no folder has been moved.
    require_entry_for(workspace, entry_id, folder);
    accounts::detail::refuse_recycling_while_game_runs(workspace, local_data, folder);
    Json deleted = accounts::detail::recycle_all_but(workspace, local_data, folder);
    log()->info("只保留账号文件夹 {}（账号簿 ID {}）", folder, json_io::display(entry_id));
    // The three lists are moved out of deleted, which must not be read after this point.
    return Json{{"folder", folder},
                {"entry_id", entry_id},
                {"deleted_folders", std::move(deleted["deleted_folders"])},
                {"deleted_local_save", std::move(deleted["deleted_local_save"])},
                {"not_recycled", std::move(deleted["not_recycled"])}};
}

}  // namespace

CallResult keep_only_account(const Workspace& workspace, const Json& folder_name, const Json& entry_id) {
    return handle_errors("keep_only_account", log(), Json::array({folder_name, entry_id}),
                         [&] { return keep_only_raw(workspace, folder_name, entry_id); });
}

}  // namespace morvik::page_calls
