/*
 * Holds the calls the front end can make as two tables of named entries, and runs them. An entry
 * lists its parameters and a function that logs the request and forwards it to the module that
 * does the work. A call is looked up by name, its JSON array is bound to the parameters with
 * defaults filled in, every text is checked for length, and only then does the function run. Its
 * result becomes the JSON reply, with the workspace's pending notices added. The tables are built
 * on first use and stay unchanged afterwards.
 */
#include "handlers.hpp"

#include <optional>
#include <string_view>
#include <tuple>

#include <fmt/format.h>

#include "accounts.hpp"
#include "filesystem.hpp"
#include "mods.hpp"
#include "mods/cover.hpp"
#include "online_mods.hpp"
#include "page_calls.hpp"
#include "settings.hpp"
#include "storehouse.hpp"
#include "text.hpp"
#include "utils.hpp"

namespace morvik::handlers {
namespace {

using Args = std::vector<Json>;

Logger log() { return get_logger("handlers"); }

// Arguments in a log line are cut to this many characters: a 100 MB remark must not become a
// 100 MB line.
constexpr std::size_t LOGGED_ARGUMENT = 300;

// Gives a value in a form fit for a log line. A string is shown without quotes, anything else as
// compact JSON.
std::string show(const Json& value) {
    std::string shown = json_io::display(value);
    if (shown.size() <= LOGGED_ARGUMENT) return shown;
    // The cut is counted in bytes. With one ASCII letter followed by three-byte characters, byte
    // 300 is the last byte of the character that starts at 298, so the cut moves back to 298 and
    // that character is left out whole.
    std::size_t cut = LOGGED_ARGUMENT;
    // Never inside a character: back to the start of the one the cut falls in.
    while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
    return fmt::format("{}…（共 {} 字节）", shown.substr(0, cut), shown.size());
}

// The longest text each argument or field may be, in characters, by its name; a text that
// is longer never reaches the operation. The package's own content is only limited by the
// import's checks.
struct TextLimit {
    std::string_view name;
    std::size_t longest;
    std::string_view label;
};
// Names are compared exactly, case included, which is why "remark" and "Remark" both have a row. A
// name without a row falls under LONGEST_OTHER_TEXT.
constexpr TextLimit TEXT_LIMITS[] = {
    {"name", 200, "名称"},         {"account_name", 200, "账号名称"}, {"steam", 200, "Steam 账号"},
    {"key", 1000, "密码"},         {"remark", 5000, "备注"},         {"new_remark", 5000, "备注"},
    {"Remark", 5000, "备注"},
};
// Paths, folder and file names, ids: far past any a system allows, far short of harm.
constexpr std::size_t LONGEST_OTHER_TEXT = 32768;
// Exempt by name alone; a new argument that carries a whole file needs this name or a limit of its
// own.
constexpr std::string_view UNLIMITED = "file_content_base64";

// The refusal of the first text in value (an argument or a field named name) that is too long.
std::optional<std::string> text_too_long(const Json& value, std::string_view name) {
    // Walks nested objects and arrays and stops at the first text over its limit. Numbers,
    // booleans and null pass unmeasured.
    if (value.is_string()) {
        if (name == UNLIMITED) return std::nullopt;
        const auto& text = value.get_ref<const std::string&>();
        std::size_t longest = LONGEST_OTHER_TEXT;
        // The fallback label shows the raw name; a row in TEXT_LIMITS replaces it together with
        // the limit.
        std::string label = fmt::format("参数 {}", name);
        for (const auto& limit : TEXT_LIMITS) {
            if (limit.name == name) std::tie(longest, label) = std::pair(limit.longest, std::string(limit.label));
        }
        // Counted in bytes first: a character is at most four.
        if (text.size() <= longest) return std::nullopt;
        // Reached only when the bytes exceed the limit. For a limit of 200, a text of 100
        // three-byte characters has 300 bytes and still passes, while 201 ASCII letters are
        // refused.
        std::size_t characters = text::code_point_count(text);
        if (characters <= longest) return std::nullopt;
        return fmt::format("{}过长：最多 {} 个字符，现在有 {} 个", label, longest, characters);
    }
    if (value.is_object()) {
        for (auto item = value.begin(); item != value.end(); ++item) {
            // A field is judged by its own key, not by the argument that holds it: a "remark"
            // inside "fields" gets the limit of 5000.
            if (auto refused = text_too_long(item.value(), item.key())) return refused;
        }
    } else if (value.is_array()) {
        for (const auto& item : value) {
            // Array elements have no key, so they are judged by the name of the array.
            if (auto refused = text_too_long(item, name)) return refused;
        }
    }
    return std::nullopt;
}

// The empty default is what makes bind_arguments throw when the argument is left out.
Parameter required(std::string name) { return {std::move(name), std::nullopt}; }
// A default of nullptr is still a default: it becomes a JSON null held in the optional, which
// differs from the empty optional of a required parameter.
Parameter optional(std::string name, Json value) { return {std::move(name), std::move(value)}; }

// Initialised at program start and copied into the tables, so no other file's static initialiser
// may be the first to ask for a table.
const Json BOOK = "storehouse.json";

// The functions read their arguments by position without a bounds check. They rely on
// bind_arguments giving one value per parameter, so a parameter that is added or moved here needs
// the a[...] indexes changed with it.
std::vector<CallEntry> build_table() {
    return {
        {"py_save_account",
         {required("name"), required("steam"), required("key"), required("remark"), required("original_file"),
          optional("filename", BOOK)},
         [](Workspace& workspace, const Args& a) {
             // The arguments include the account's key, and none of them goes into this line; keep
             // it that way when extending it.
             log()->info("通过py_save_account接口接收保存账号请求");
             return storehouse::save_to_storehouse(workspace, a[0], a[1], a[2], a[3], a[4], a[5]);
         }},
        {"py_delete_account", {required("entry_id"), optional("filename", BOOK)},
         [](Workspace& workspace, const Args& a) {
             log()->info("通过py_delete_account接口接收删除账号请求，ID: {}", show(a[0]));
             return storehouse::delete_from_storehouse(workspace, a[0], a[1]);
         }},
        {"py_get_accounts", {optional("filename", BOOK)},
         [](Workspace& workspace, const Args& a) {
             log()->info("通过py_get_accounts接口接收获取账号列表请求");
             return storehouse::get_all_accounts(workspace, a[0]);
         }},
        {"py_save_default_address", {required("default_address")},
         [](Workspace& workspace, const Args& a) {
             log()->info("通过py_save_default_address接口接收保存默认地址请求");
             return settings::store_default_address(workspace, a[0]);
         }},
        {"py_set_sync_game_settings", {required("enabled")},
         [](Workspace& workspace, const Args& a) {
             log()->info("通过py_set_sync_game_settings接口接收同步开关更新请求: {}", show(a[0]));
             return settings::set_sync_game_settings(workspace, a[0]);
         }},
        {"py_get_default_address", {},
         [](Workspace& workspace, const Args&) {
             log()->info("通过py_get_default_address接口接收获取默认地址请求");
             return settings::get_default_address(workspace);
         }},
        {"py_rename_file", {required("path"), required("original_file"), required("new_file")},
         [](Workspace& workspace, const Args& a) {
             log()->info("通过py_rename_file接口接收文件重命名请求");
             return filesystem::rename_file(workspace, a[0], a[1], a[2]);
         }},
        {"py_get_folder_names_from_default_address", {},
         [](Workspace& workspace, const Args&) {
             log()->info("通过py_get_folder_names_from_default_address接口接收获取文件夹名称请求");
             return accounts::get_folder_names_from_default_address(workspace);
         }},
        {"py_scan_account_folders", {},
         [](Workspace& workspace, const Args&) {
             log()->info("通过py_scan_account_folders接口检测账号文件夹");
             return accounts::scan_localdata_folders(workspace);
         }},
        {"py_set_primary_account", {required("folder_name"), optional("delete_others", false)},
         [](Workspace& workspace, const Args& a) {
             log()->info("通过py_set_primary_account接口设置主账号，folder={}, delete_others={}", show(a[0]),
                         show(a[1]));
             // The flag may arrive as any JSON value and is normalised before the call; left out,
             // it is false.
             return accounts::set_primary_account(workspace, a[0], utils::normalize_bool(a[1]));
         }},
        {"py_get_quick_account_folders", {},
         [](Workspace& workspace, const Args&) {
             log()->info("通过py_get_quick_account_folders接口获取快捷账号文件夹信息");
             return accounts::get_quick_account_folders(workspace);
         }},
        {"py_quick_create_account", {required("folder_name"), required("account_name"), optional("filename", BOOK)},
         [](Workspace& workspace, const Args& a) {
             log()->info("通过py_quick_create_account接口创建快捷账号: folder={}", show(a[0]));
             return accounts::quick_create_account_from_folder(workspace, a[0], a[1], a[2]);
         }},
        {"py_modify_remark", {required("entry_id"), required("new_remark"), optional("filename", BOOK)},
         [](Workspace& workspace, const Args& a) {
             log()->info("通过py_modify_remark接口接收修改备注请求，ID: {}", show(a[0]));
             return storehouse::modify_remark(workspace, a[0], a[1], a[2]);
         }},
        {"py_upload_mod", {required("filename"), required("file_content_base64"), optional("overwrite", false)},
         [](Workspace& workspace, Args& a) {
             // Takes Args& rather than const Args&, so that the file content can be moved out
             // below. The line names the file and the overwrite flag but not the content.
             log()->info("接收到上传mod请求: {}, overwrite={}", show(a[0]), show(a[2]));
             return mods::upload_mod(workspace, a[0], std::move(a[1]), a[2]);
         }},
        {"py_query_online_mods", {optional("page", 1), optional("name", nullptr), optional("sort_order", "desc")},
         [](Workspace& workspace, const Args& a) {
             log()->info("接收到在线MOD列表查询请求: page={}, name={}, sort_order={}", show(a[0]), show(a[1]),
                         show(a[2]));
             return online_mods::query_online_mods(workspace, a[0], a[1], a[2]);
         }},
        {"py_download_online_mod",
         {optional("mod_id", nullptr), optional("mod_name", nullptr), optional("overwrite", false),
          optional("listed_entry", nullptr)},
         [](Workspace& workspace, const Args& a) {
             // listed_entry is passed on below but left out of this line.
             log()->info("接收到在线下载mod请求: id={}, name={}, overwrite={}", show(a[0]), show(a[1]), show(a[2]));
             return online_mods::download_online_mod(workspace, a[0], a[1], a[2], a[3]);
         }},
        {"py_get_mods", {},
         [](Workspace& workspace, const Args&) {
             log()->info("接收到获取mod列表请求");
             return mods::get_mods(workspace);
         }},
        {"py_toggle_mod", {required("mod_id"), required("enable")},
         [](Workspace& workspace, const Args& a) {
             log()->info("接收到切换mod状态请求: {} -> {}", show(a[0]), show(a[1]));
             return mods::toggle_mod(workspace, a[0], a[1]);
         }},
        {"py_delete_mod", {required("mod_id")},
         [](Workspace& workspace, const Args& a) {
             log()->info("接收到删除mod请求: {}", show(a[0]));
             return mods::delete_mod(workspace, a[0]);
         }},
    };
}

// A name used here must not occur in build_table as well: find_call would stop at the entry there
// and never reach this one.
std::vector<CallEntry> build_page_table() {
    return {
        {"py_get_account_overview", {},
         [](Workspace& workspace, const Args&) {
             log()->info("通过py_get_account_overview接口获取账号缓存与账号文件夹");
             return page_calls::get_account_overview(workspace);
         }},
        {"py_edit_account", {required("entry_id"), required("fields"), optional("filename", BOOK)},
         [](Workspace& workspace, const Args& a) {
             log()->info("通过py_edit_account接口接收修改账号请求，ID: {}", show(a[0]));
             return page_calls::edit_account(workspace, a[0], a[1], a[2]);
         }},
        {"py_preview_keep_only", {required("folder_name")},
         [](Workspace& workspace, const Args& a) {
             log()->info("通过py_preview_keep_only接口列出只保留 {} 时回收的文件夹", show(a[0]));
             return page_calls::preview_keep_only(workspace, a[0]);
         }},
        {"py_get_mod_details", {},
         [](Workspace& workspace, const Args&) {
             log()->info("接收到获取mod详细信息请求");
             return page_calls::get_mod_details(workspace);
         }},
        {"py_export_mod_list", {optional("path", nullptr), optional("replace", false)},
         [](Workspace& workspace, const Args& a) {
             // path is null when the page leaves it out.
             log()->info("接收到导出mod列表请求: {}, replace={}", show(a[0]), show(a[1]));
             return page_calls::export_mod_list(workspace, a[0], a[1]);
         }},
        {"py_keep_only_account", {required("folder_name"), required("entry_id")},
         [](Workspace& workspace, const Args& a) {
             log()->info("通过py_keep_only_account接口只保留账号文件夹 {}", show(a[0]));
             return page_calls::keep_only_account(workspace, a[0], a[1]);
         }},
        {"py_cover_new_accounts", {},
         [](Workspace& workspace, const Args&) {
             log()->info("接收到刷新账号缓存并应用已启用MOD的请求");
             return mods::cover_new_accounts(workspace);
         }},
        {"py_find_local_data_below", {required("path")},
         [](Workspace& workspace, const Args& a) {
             log()->info("接收到在文件夹中查找 LocalData 的请求: {}", show(a[0]));
             return page_calls::find_local_data_below(workspace, a[0]);
         }},
        {"py_find_game_folders", {},
         [](Workspace& workspace, const Args&) {
             log()->info("接收到查找游戏文件夹请求");
             return page_calls::find_game_folders(workspace);
         }},
        {"py_repair_mod_store", {},
         [](Workspace& workspace, const Args&) {
             log()->info("接收到修复MOD库请求");
             return mods::repair_mod_store(workspace);
         }},
        {"py_choose_path", {required("request")},
         [](Workspace& workspace, const Args& a) {
             // The request itself is not logged.
             log()->info("接收到打开文件对话框请求");
             return page_calls::choose_path(workspace, a[0]);
         }},
    };
}

}  // namespace

const std::vector<CallEntry>& call_table() {
    // A local static is built once, by the first caller, even when several threads arrive
    // together; the reference stays good until the program ends.
    static const std::vector<CallEntry> table = build_table();
    return table;
}

const std::vector<CallEntry>& page_call_table() {
    static const std::vector<CallEntry> table = build_page_table();
    return table;
}

const std::vector<CallEntry>& all_calls() {
    static const std::vector<CallEntry> table = [] {
        // Joined by copying, so the entries find_call hands out are not the same objects as those
        // in call_table() or page_call_table().
        std::vector<CallEntry> joined = call_table();
        joined.insert(joined.end(), page_call_table().begin(), page_call_table().end());
        return joined;
    }();
    return table;
}

// Compares names exactly and answers null for an unknown one. The pointer leads into the static
// table, which does not change after it is built, so callers may keep it.
const CallEntry* find_call(std::string_view name) {
    for (const auto& entry : all_calls()) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

// Binding is by position, so only trailing arguments can be left out. For py_upload_mod two values
// give three, the last being false, while one value throws and names file_content_base64. An
// explicit null counts as given and is not replaced by the default.
std::vector<Json> bind_arguments(const CallEntry& entry, Json arguments) {
    if (!arguments.is_array()) {
        throw ArgumentMismatch(fmt::format("{} 的参数必须是一个 JSON 数组", entry.name));
    }
    const auto& parameters = entry.parameters;
    // Surplus arguments are refused rather than dropped.
    if (arguments.size() > parameters.size()) {
        throw ArgumentMismatch(fmt::format("{} 最多接受 {} 个参数，收到 {} 个", entry.name, parameters.size(),
                                           arguments.size()));
    }
    std::vector<Json> bound;
    bound.reserve(parameters.size());
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        if (i < arguments.size()) {
            // Moving an element out leaves the array's size as it was, so the test against
            // arguments.size() stays right for the next round.
            bound.push_back(std::move(arguments[i]));
        } else if (parameters[i].default_value) {
            bound.push_back(*parameters[i].default_value);
        } else {
            throw ArgumentMismatch(fmt::format("{} 缺少必需的参数: {}", entry.name, parameters[i].name));
        }
    }
    return bound;
}

// bound must come from bind_arguments for the same entry, because its indexes are used on
// entry.parameters. The function may move values out of it, so it must not be used for a second
// call.
Json call_bound(Workspace& workspace, const CallEntry& entry, std::vector<Json>& bound) {
    for (std::size_t i = 0; i < bound.size(); ++i) {
        // All arguments are checked before the function runs, so a refused call has changed
        // nothing.
        if (auto refused = text_too_long(bound[i], entry.parameters[i].name)) {
            log()->error("拒绝 {} 的请求: {}", entry.name, *refused);
            // Too long a text is answered as an ordinary error reply, not thrown as
            // ArgumentMismatch. This returns before take_notices, so pending notices wait for a
            // later call.
            return CallResult::error(std::move(*refused)).to_json();
        }
    }
    Json reply = entry.function(workspace, bound).to_json();
    // Taken after the function has run, so a notice raised during this very call goes out with its
    // reply. An exception from the function passes through to the caller, and the notices are then
    // not taken.
    if (Json notices = workspace.take_notices(); !notices.empty()) reply["notices"] = std::move(notices);
    return reply;
}

Json invoke(Workspace& workspace, const CallEntry& entry, Json arguments) {
    std::vector<Json> bound = bind_arguments(entry, std::move(arguments));
    return call_bound(workspace, entry, bound);
}

Json invoke(Workspace& workspace, std::string_view name, Json arguments) {
    const CallEntry* entry = find_call(name);
    // An unknown name is reported with the same exception as arguments that do not fit, so a
    // caller has one type to catch for both.
    if (!entry) throw ArgumentMismatch(fmt::format("未知的接口: {}", name));
    return invoke(workspace, *entry, std::move(arguments));
}

}  // namespace morvik::handlers
