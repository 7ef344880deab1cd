// The primary account folder and quick create: account folders turned into account-book
// entries, the rest sent to the recycle bin.
#include <algorithm>
#include <limits>
#include <utility>
#include <system_error>

#include "../accounts.hpp"
#include "logger.hpp"
#include "../errors.hpp"
#include "../journal.hpp"
#include "../paths.hpp"
#include "../running_game.hpp"
#include "../platform/file_io.hpp"
#include "../settings.hpp"
#include "../storehouse.hpp"
#include "../text.hpp"
#include "../utils.hpp"

namespace fs = std::filesystem;

namespace morvik::accounts {
namespace {

// Makes one account folder the primary account, or turns a folder into a new account-book entry,
// and sends the folders no longer wanted to the recycle bin. Both operations check their input
// first, write the book next, then recycle, flush the parent folders to disk and bring the name
// cache up to date. A journal is open while folders are moved; after a crash the recover functions
// read it and carry on with the same helpers. Folders that could not be moved are no error: they
// are collected with a reason and returned as "not_recycled".
std::string trimmed_setting(const Json& record, const char* key) {
    auto found = record.find(key);
    return found != record.end() && found->is_string() ? text::trim(found->get<std::string>()) : std::string();
}


// An entry with this name is a placeholder that record_primary_folder fills in instead of adding a
// new entry.
const char* const EXAMPLE_RECORD_NAME = "示例账号";

// Returns the trimmed name. The type is tested first because get_ref throws its own error on a
// non-string; the second test catches a name of blanks, which is not empty until trimmed.
std::string required_folder_name(const Json& folder_name) {
    if (!folder_name.is_string() || folder_name.get_ref<const std::string&>().empty()) {
        throw BadValueError("folder_name 必须为非空字符串");
    }
    std::string name = text::trim(folder_name.get_ref<const std::string&>());
    if (name.empty()) throw BadValueError("folder_name 不能为空");
    return name;
}

// The account folder of that name, a direct sub-folder of the LocalData folder.
fs::path existing_account_folder(const Workspace& workspace, const std::string& local_data,
                                 const std::string& name) {
    fs::path joined = workspace.at_text(local_data) / text::utf8_to_path(name);
    std::error_code ec;
    // Both tests are needed: is_directory alone would accept a nested path such as "a/b", which is
    // a folder but not a direct sub-folder. An error while asking the disk counts as not found.
    if (!utils::is_single_path_component(name) || !fs::is_directory(joined, ec)) {
        throw MissingFileError("未找到文件夹: " + text::path_to_utf8(joined));
    }
    return joined;
}

// Why an entry is still there, in the player's words; empty when it went to the recycle bin.
std::string why_not_recycled(const fs::path& path, const platform::RecycleOutcome& outcome) {
    using Kind = platform::RecycleOutcome::Kind;
    // Comes first because naming the held file tells the player more than the general messages
    // below.
    if (outcome.kind != Kind::recycled && outcome.kind != Kind::no_recycle_bin && !outcome.held_file.empty()) {
        fs::path inside = outcome.held_file.lexically_relative(path);
        // Shows the path inside the folder, such as "x/y.dat" for a file two levels down. If the
        // held file is the entry itself the relative path is ".", and if none can be formed it is
        // empty; the full path is shown then.
        return "文件 " + text::path_to_utf8(inside.empty() || inside == "." ? outcome.held_file : inside) +
               " 正被其他程序（可能是游戏）占用，未移入回收站，也未删除。请关闭游戏后重试";
    }
    if (outcome.kind == Kind::declined) {
        return "无法移入回收站（所在磁盘没有回收站，或文件夹超出回收站容量），已按你的选择保留，未删除";
    }
    if (outcome.kind == Kind::refused) {
        return "未能移入回收站，也未删除：文件夹可能正被其他程序（可能是游戏）占用。请关闭游戏后重试";
    }
    // The remaining kinds are checked against the disk, so an entry that is still present is
    // reported even when the outcome says it was recycled.
    if (paths::entry_exists(path)) return "文件夹仍然存在，可能正被其他程序（可能是游戏）占用。请关闭游戏后重试";
    return "";
}

// Recycles one entry; the reason it is still there, empty when it went. Recycling deletes
// nothing when the bin refuses, so a folder held open by the game stays whole.
std::string recycle(const Workspace& workspace, const fs::path& path, const char* warning) {
    // An exception becomes a reason like any other, so one stubborn folder does not stop the loop
    // in recycle_folders. The warning text is a run-time format and needs two placeholders, for
    // the path and the reason.
    std::string reason;
    try {
        reason = why_not_recycled(path, utils::send_to_recycle_bin(path, workspace.recycle_function()));
    } catch (const std::exception& error) {
        log()->warn(fmt::runtime(warning), text::path_to_utf8(path), error.what());
        return "未能移入回收站，也未删除，请关闭游戏后重试";
    }
    if (!reason.empty()) log()->warn(fmt::runtime(warning), text::path_to_utf8(path), reason);
    return reason;
}

// The sub-folders of folder other than the one named keep, in listing order.
std::vector<fs::path> other_folders(const fs::path& folder, const std::string& keep, const char* failed_warning) {
    std::vector<fs::path> others;
    std::error_code ec;
    // Uses the calls that report through ec instead of throwing. An error ends the walk, is
    // logged, and the folders found so far are still returned.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // Kept apart from ec, so an entry whose type cannot be read is skipped and the walk goes
        // on.
        std::error_code type_ec;
        // The name to keep is compared by the rules of the file system, not byte by byte; a plain
        // comparison could list the kept folder for recycling under another spelling.
        if (!it->is_directory(type_ec) || utils::same_name_on_file_system(text::path_to_utf8(it->path().filename()), keep)) {
            continue;
        }
        others.push_back(it->path());
    }
    if (ec) log()->warn(fmt::runtime(failed_warning), text::path_to_utf8(folder), ec.message());
    return others;
}

// Recycles the folders; returns the names removed, and adds those left in place to kept
// ({"name", "where", "reason"}, where is "LocalData" or "LocalSave").
Json recycle_folders(const Workspace& workspace, const std::vector<fs::path>& folders, const char* removed_debug,
                     const char* failed_warning, const char* where, Json& kept) {
    // Each folder ends up in exactly one of the two lists, decided by whether recycle gave a
    // reason.
    Json removed = Json::array();
    for (const auto& folder : folders) {
        std::string reason = recycle(workspace, folder, failed_warning);
        std::string name = text::path_to_utf8(folder.filename());
        if (!reason.empty()) {
            kept.push_back(Json{{"name", name}, {"where", where}, {"reason", reason}});
            continue;
        }
        removed.push_back(name);
        log()->debug(fmt::runtime(removed_debug), text::path_to_utf8(folder));
    }
    return removed;
}

// The journal holds bare names next to their root folder; journal_folders joins the two again
// during recovery.
Json names_of(const std::vector<fs::path>& folders) {
    Json names = Json::array();
    for (const auto& folder : folders) names.push_back(text::path_to_utf8(folder.filename()));
    return names;
}

// The recycled folders are gone on the disk too before the cache stops naming them.
void flush_recycled(const Workspace& workspace, const Json& journal) {
    for (const char* key : {"local_data", "local_save"}) {
        // A missing or empty key is skipped, which is the normal case when there is no LocalSave
        // folder.
        std::string folder = journal.value(key, "");
        if (!folder.empty() && paths::is_existing_folder(workspace.at_text(folder))) {
            platform::flush_folder(workspace.at_text(folder));
        }
    }
}

// A failure is logged and not passed on: the folders are already gone, and a stale cache must not
// make the whole operation look failed.
void refresh_cache_after_recycling(const Workspace& workspace) {
    CallResult refreshed = get_folder_names_from_default_address(workspace);
    if (!refreshed.success) {
        log()->warn("删除后刷新账号缓存失败: {}", refreshed.message.empty() ? "未知错误" : refreshed.message);
    }
}

// These go through fmt::runtime, so the compiler does not check them: the RECYCLED texts get one
// argument, the path, and the FAILED texts two, the path and the reason.
const char* const RECYCLED = "已移入回收站: {}";
const char* const RECYCLE_FAILED = "移除文件夹失败 {}: {}";
const char* const RECYCLED_LOCAL_SAVE = "已移入回收站 (LocalSave): {}";
const char* const RECYCLE_LOCAL_SAVE_FAILED = "移除 LocalSave 文件夹失败 {}: {}";

// Without a book to read, the update starts from an empty array, so the first entry can still be
// added.
Json read_book_for_update(const Workspace& workspace, const fs::path& book_file) {
    return storehouse::read_book(workspace, book_file).value_or(Json::array());
}

// Records the folder in the example record, or in a new "主账号" entry; true when added.
bool record_primary_folder(Json& book, const std::string& folder) {
    // Starting at 0 makes the first ID 1. An ID that cannot be read counts as 0 and negative ones
    // never win, so IDs 3 and 7 lead to 8.
    std::int64_t largest = 0;
    Json* example = nullptr;
    for (auto& entry : book) {
        auto id = entry.find("id");
        if (id != entry.end()) largest = std::max(largest, storehouse::to_entry_id(*id).value_or(0));
        auto name = entry.find("name");
        // With several example entries the last one is used. The pointer stays valid because
        // nothing is added to the book on the path that uses it.
        if (name != entry.end() && name->is_string() && *name == EXAMPLE_RECORD_NAME) example = &entry;
    }
    if (example) {
        (*example)["original_file"] = folder;
        // Fills in missing fields and leaves those that exist, so what the player typed there is
        // kept.
        for (const char* key : {"steam", "key", "Remark"}) {
            if (!example->contains(key)) (*example)[key] = "";
        }
        log()->debug("更新现有示例账号 original_file: {}", folder);
        return false;
    }
    // largest + 1 would overflow a signed integer here, which is undefined behaviour in C++.
    if (largest == std::numeric_limits<std::int64_t>::max()) {
        throw BadValueError("账号记录中的 ID 超出范围，无法分配新 ID");
    }
    book.push_back(Json{{"id", largest + 1},
                        {"name", "主账号"},
                        {"steam", ""},
                        {"key", ""},
                        {"Remark", ""},
                        {"original_file", folder}});
    log()->debug("创建新主账号，ID: {}", largest + 1);
    return true;
}

// Recycles the quick-created folder and its LocalSave namesake where they are still there;
// whether each was removed, and those left in place added to kept ({"name", "where",
// "reason"}). Gone on the disk before the cache names the folder.
std::pair<bool, bool> recycle_quick_created(const Workspace& workspace, const Json& intent, Json& kept) {
    // Everything is read from the intent, so the live run and recover_quick_create share this
    // code. The caller must have checked "folder" to be a single name: an empty one would join to
    // the LocalData folder itself.
    const std::string folder = intent.value("folder", "");
    const fs::path name = text::utf8_to_path(folder);
    const fs::path local_data = workspace.at_text(intent.value("local_data", ""));
    bool localdata_removed = false, local_save_removed = false;
    if (paths::exists(local_data / name)) {
        std::string reason = recycle(workspace, local_data / name, RECYCLE_FAILED);
        // A folder that stays does not stop the LocalSave part below; each half reports for
        // itself. False also covers a folder that was already gone.
        localdata_removed = reason.empty();
        if (!reason.empty()) kept.push_back(Json{{"name", folder}, {"where", "LocalData"}, {"reason", reason}});
    }
    if (std::string local_save = intent.value("local_save", ""); !local_save.empty()) {
        fs::path twin = workspace.at_text(local_save) / name;
        if (paths::entry_exists(twin)) {
            std::string reason = recycle(workspace, twin, RECYCLE_LOCAL_SAVE_FAILED);
            local_save_removed = reason.empty();
            if (!reason.empty()) kept.push_back(Json{{"name", folder}, {"where", "LocalSave"}, {"reason", reason}});
        }
    }
    flush_recycled(workspace, intent);
    return {localdata_removed, local_save_removed};
}

// The book names the quick-created folder under the account's name: its save was done.
bool book_has_entry(const Workspace& workspace, const Json& intent) {
    // A book that cannot be read counts as having no entry, so recovery then leaves the account's
    // folders where they are.
    try {
        const fs::path book_file = storehouse::book_path(workspace, intent.value("book", storehouse::DEFAULT_BOOK));
        const std::optional<Json> book = storehouse::read_book(workspace, book_file);
        if (!book) return false;
        for (const auto& entry : *book) {
            if (entry.is_object() && entry.value("name", Json()) == intent.value("name", Json()) &&
                entry.value("original_file", Json()) == intent.value("folder", Json())) {
                return true;
            }
        }
    } catch (const std::exception& error) {
        log()->warn("读取账号数据失败: {}", error.what());
    }
    return false;
}

// The order matters: every check that can refuse comes before the book is written, and the book is
// written before the first folder goes.
Json set_primary_raw(const Workspace& workspace, const Json& folder_name, bool delete_others, const Json& filename) {
    log()->info("设置主账号: {}，是否删除其他: {}", json_io::display(folder_name), delete_others);
    fs::path book_file = storehouse::book_path(workspace, filename);
    std::string folder = required_folder_name(folder_name);
    std::string local_data = settings::get_default_address_value(workspace);
    existing_account_folder(workspace, local_data, folder);
    // Must stay ahead of write_book, so that a refusal leaves the book as it was.
    if (delete_others) detail::refuse_recycling_while_game_runs(workspace, local_data, folder);

    Json book = read_book_for_update(workspace, book_file);
    bool created = record_primary_folder(book, folder);
    storehouse::write_book(book_file, book);

    // Gives the result its three lists even when no folders are to be removed; recycle_all_but
    // returns the same keys.
    Json deleted{{"deleted_folders", Json::array()}, {"deleted_local_save", Json::array()},
                 {"not_recycled", Json::array()}};
    if (delete_others) deleted = detail::recycle_all_but(workspace, local_data, folder);
    return Json{{"folder", folder},
                {"created", created},
                {"deleted_folders", std::move(deleted["deleted_folders"])},
                {"deleted_local_save", std::move(deleted["deleted_local_save"])},
                {"not_recycled", std::move(deleted["not_recycled"])}};
}

// Unlike the primary account, which keeps its folder in place, this records the folder in the book
// and then recycles that same folder with its LocalSave namesake.
Json quick_create_raw(const Workspace& workspace, const Json& folder_name, const Json& account_name,
                      const Json& filename) {
    // The path returned is not used here; the call lets a filename that book_path rejects fail
    // before anything is changed.
    storehouse::book_path(workspace, filename);
    // Both raw values are tested before either is trimmed, which decides the message when both are
    // bad: an empty folder_name is reported ahead of the account name, a blank one after it.
    if (!folder_name.is_string() || folder_name.get_ref<const std::string&>().empty()) {
        throw BadValueError("folder_name 必须为非空字符串");
    }
    if (!account_name.is_string() || account_name.get_ref<const std::string&>().empty()) {
        throw BadValueError("账号名称不能为空");
    }
    std::string folder = required_folder_name(folder_name);
    std::string name = text::trim(account_name.get_ref<const std::string&>());
    if (name.empty()) throw BadValueError("账号名称不能为空");
    std::string local_data = settings::get_default_address_value(workspace);
    existing_account_folder(workspace, local_data, folder);

    // A name in the cache marks a folder as already in use, so it is refused. This list is also
    // the one extended and written back below.
    std::vector<std::string> cached = detail::_safe_load_cached_folder_names(workspace);
    for (const auto& cached_name : cached) {
        if (utils::same_name_on_file_system(cached_name, folder)) {
            throw BadValueError("该文件夹已被标记为当前账号文件，请选择其他文件夹");
        }
    }
    auto local_save = resolve_local_save_root(workspace, settings::detail::_load_default_settings(workspace));
    // The book entry first, then the folders, then the cache: after a crash recovery finishes
    // what the saved entry began, or finds nothing done.
    Json intent{{"operation", "quick_create"}, {"phase", "book"}, {"book", filename}, {"name", name},
                {"local_data", local_data}, {"folder", folder},
                {"local_save", local_save ? text::path_to_utf8(*local_save) : std::string()}};
    // Opened before the save, so a crash at any later step finds the intent, with the phase still
    // "book".
    journal::Scope journal(workspace, intent);
    CallResult saved = storehouse::save_to_storehouse(workspace, name, "", "", "", folder, filename);
    // No folder has been touched yet, so a failed save leaves both of them in place.
    if (!saved.success) throw BadValueError(saved.message.empty() ? "保存账号失败" : saved.message);
    // From here recovery knows the entry was saved and no longer has to look for it in the book.
    journal.update(Json{{"phase", "folders"}});

    Json kept = Json::array();
    const auto [localdata_removed, local_save_removed] = recycle_quick_created(workspace, intent, kept);
    // The name is added even when a folder had to stay, so a second quick create from it is
    // refused by the check above.
    cached.push_back(folder);
    detail::_write_cached_folder_names(workspace, cached);
    // Last, after the cache is written: closing the journal earlier would leave a crash in between
    // with nothing to recover from.
    journal.finish();
    return Json{{"id", saved.data},
                {"name", name},
                {"folder", folder},
                {"localdata_removed", localdata_removed},
                {"local_save_removed", local_save_removed},
                {"not_recycled", std::move(kept)}};
}

// The named sub-folders of a folder from a journal, each checked to be one name.
std::vector<fs::path> journal_folders(const Workspace& workspace, const Json& journal, const char* root_key,
                                      const char* names_key) {
    std::vector<fs::path> folders;
    std::string root = journal.value(root_key, "");
    auto names = journal.find(names_key);
    if (root.empty() || names == journal.end() || !names->is_array()) return folders;
    for (const auto& name : *names) {
        // A value that is not a single name is passed over, so a damaged journal cannot lead to a
        // folder outside the root.
        if (!name.is_string() || !utils::is_single_path_component(name.get<std::string>())) continue;
        fs::path folder = workspace.at_text(root) / text::utf8_to_path(name.get<std::string>());
        // Folders that went before the crash are left out, so recovery picks up with the remaining
        // ones and can be run again.
        if (paths::entry_exists(folder)) folders.push_back(folder);
    }
    return folders;
}

}  // namespace

// Finishes what recycle_all_but began, in its order: LocalData, LocalSave, flush, cache. The book
// needs no work, as set_primary_raw writes it before that journal is opened.
std::string recover_primary_account(const Workspace& workspace, const Json& journal) {
    Json kept = Json::array();
    recycle_folders(workspace, journal_folders(workspace, journal, "local_data", "folders"), RECYCLED, RECYCLE_FAILED,
                    "LocalData", kept);
    recycle_folders(workspace, journal_folders(workspace, journal, "local_save", "local_save_folders"),
                    RECYCLED_LOCAL_SAVE, RECYCLE_LOCAL_SAVE_FAILED, "LocalSave", kept);
    flush_recycled(workspace, journal);
    refresh_cache_after_recycling(workspace);
    return "设置主账号时程序意外退出，已将其他账号文件夹移入回收站";
}

// Returns the message for the player, empty when the journal lacks a usable folder name or
// LocalData address.
std::string recover_quick_create(const Workspace& workspace, const Json& journal) {
    const std::string folder = journal.value("folder", ""), name = journal.value("name", "");
    if (!utils::is_single_path_component(folder) || journal.value("local_data", "").empty()) return "";
    // In phase "book" the crash came before or after the save, and the book decides. With the
    // entry present the work is finished; without it nothing was recycled, and nothing is now.
    if (journal.value("phase", "") != "folders" && !book_has_entry(workspace, journal)) {
        return "快速创建账号 " + name + " 时程序意外退出，账号未创建，文件夹 " + folder + " 保持原样";
    }
    Json kept = Json::array();
    recycle_quick_created(workspace, journal, kept);
    std::vector<std::string> cached = detail::_safe_load_cached_folder_names(workspace);
    // The crash may have come after the cache was written but before the journal was finished; the
    // name must not be added twice then.
    if (std::find(cached.begin(), cached.end(), folder) == cached.end()) {
        cached.push_back(folder);
        detail::_write_cached_folder_names(workspace, cached);
    }
    return "快速创建账号 " + name + " 时程序意外退出，已完成创建";
}

namespace {

// What keeping one account folder recycles: the others, in LocalData and in the LocalSave
// folder of the settings (empty when it is not a folder).
struct OtherFolders {
    std::string local_save;
    std::vector<fs::path> local_data_folders;
    std::vector<fs::path> local_save_folders;
};

// Both the game check and the recycling use this, so they work by the same rules, though each call
// lists the disk anew.
OtherFolders other_account_folders(const Workspace& workspace, const std::string& local_data, const std::string& keep) {
    Json settings_record = settings::detail::_load_default_settings(workspace);
    OtherFolders others{settings_record.value("LocalSave address", ""), {}, {}};
    if (!others.local_save.empty() && !paths::is_existing_folder(workspace.at_text(others.local_save))) {
        // An empty value is what the code below, the journal and flush_recycled take as "no
        // LocalSave folder".
        others.local_save.clear();
    }
    others.local_data_folders = other_folders(workspace.at_text(local_data), keep, RECYCLE_FAILED);
    if (!others.local_save.empty()) {
        others.local_save_folders = other_folders(workspace.at_text(others.local_save), keep, RECYCLE_LOCAL_SAVE_FAILED);
    }
    return others;
}

}  // namespace

// Returns nothing, so a refusal reaches the caller as an exception. It changes no folder and must
// be called before the book is written.
void detail::refuse_recycling_while_game_runs(const Workspace& workspace, const std::string& local_data,
                                              const std::string& keep) {
    OtherFolders others = other_account_folders(workspace, local_data, keep);
    std::vector<fs::path> folders = std::move(others.local_data_folders);
    folders.insert(folders.end(), others.local_save_folders.begin(), others.local_save_folders.end());
    running_game::refuse_while_held(workspace, folders);
}

// Recycles the account folders other than keep and returns the names removed and those left in
// place. local_data must be the address the keep folder was checked against.
Json detail::recycle_all_but(const Workspace& workspace, const std::string& local_data, const std::string& keep) {
    const OtherFolders folders = other_account_folders(workspace, local_data, keep);
    const std::string& local_save = folders.local_save;
    const std::vector<fs::path>& others = folders.local_data_folders;
    const std::vector<fs::path>& other_saves = folders.local_save_folders;
    // The folders to recycle are known before the first goes: after a crash the rest follow.
    const Json intent{{"operation", "primary"},
                      {"local_data", local_data},
                      {"folders", names_of(others)},
                      {"local_save", local_save},
                      {"local_save_folders", names_of(other_saves)}};
    journal::Scope journal(workspace, intent);
    Json kept = Json::array();
    // A braced list is evaluated from left to right, so the LocalData folders go first and both
    // calls add to the same kept list. It is moved into the result after both are done.
    Json deleted{{"deleted_folders", recycle_folders(workspace, others, RECYCLED, RECYCLE_FAILED, "LocalData", kept)},
                 {"deleted_local_save", recycle_folders(workspace, other_saves, RECYCLED_LOCAL_SAVE,
                                                        RECYCLE_LOCAL_SAVE_FAILED, "LocalSave", kept)}};
    deleted["not_recycled"] = std::move(kept);
    // Flush, refresh and finish stay in this order: the cache may drop the names once the disk
    // has, and the journal must outlive both steps.
    flush_recycled(workspace, intent);
    refresh_cache_after_recycling(workspace);
    journal.finish();
    return deleted;
}

// The configured folder wins. If it is unset or not a folder, a "LocalSave" folder beside
// LocalData is tried: "D:/Game/LocalData" leads to "D:/Game/LocalSave". Neither being there is no
// error and gives an empty optional.
std::optional<fs::path> resolve_local_save_root(const Workspace& workspace, const Json& settings_record) {
    std::string local_save = trimmed_setting(settings_record, "LocalSave address");
    if (!local_save.empty() && paths::is_existing_folder(workspace.at_text(local_save))) {
        return workspace.at_text(local_save);
    }
    std::string local_data = trimmed_setting(settings_record, "Default address");
    if (local_data.empty()) return std::nullopt;
    fs::path beside = workspace.at_text(local_data).parent_path() / "LocalSave";
    std::error_code ec;
    if (fs::is_directory(beside, ec)) return beside;
    return std::nullopt;
}

// The array passes the arguments to handle_errors along with the name of the call; the work itself
// is in set_primary_raw.
CallResult set_primary_account(const Workspace& workspace, const Json& folder_name, bool delete_others,
                               const Json& filename) {
    return handle_errors("set_primary_account", log(), Json::array({folder_name, delete_others, filename}),
                         [&] { return set_primary_raw(workspace, folder_name, delete_others, filename); });
}

CallResult quick_create_account_from_folder(const Workspace& workspace, const Json& folder_name,
                                            const Json& account_name, const Json& filename) {
    return handle_errors("quick_create_account_from_folder", log(),
                         Json::array({folder_name, account_name, filename}),
                         [&] { return quick_create_raw(workspace, folder_name, account_name, filename); });
}

}  // namespace morvik::accounts
