/*
 * Keeps account entries as a JSON array in one file of the working folder, and adds, lists, edits
 * and deletes them there. The public calls pass a lambda to handle_errors, and the raw function
 * inside it raises on bad input. Such a function has the file name checked by book_path, reads the
 * whole book through read_book, changes it in memory and puts the whole book back with write_book.
 * Credentials are protected on the way in by save_raw and opened on the way out by get_all_raw;
 * deleting and editing carry them along as stored. Ids from callers become numbers in to_entry_id
 * before they are compared.
 */
#include "storehouse.hpp"

#include <cmath>
#include <limits>

#include "constants.hpp"
#include "errors.hpp"
#include "paths.hpp"
#include "platform/credential_protection.hpp"
#include "store_files.hpp"
#include "text.hpp"
#include "utils.hpp"

namespace fs = std::filesystem;

namespace morvik::storehouse {
namespace {

Logger log() { return get_logger("storehouse"); }

std::string show(const Json& value) { return json_io::display(value); }

// Answers a reference into value, good only as long as that Json lives and stays unchanged; what
// names the argument in the error.
const std::string& require_text(const Json& value, const char* what) {
    if (!value.is_string()) throw TypeMismatchError(std::string(what) + " 必须是字符串");
    return value.get_ref<const std::string&>();
}

// A whole number past the 64-bit range (digits as text, a large number): no entry can carry
// it, so it matches none. Its text as the caller gave it; nothing for any other value.
std::optional<std::string> id_beyond_range(const Json& value) {
    // An id that converts is within the range. The rest is tested for being a whole number at all,
    // so that delete_raw and modify_raw can say "9223372036854775808" was not found, while "12a"
    // falls through to their error about the type.
    if (to_entry_id(value)) return std::nullopt;
    bool whole_number = value.is_number_unsigned() || value.is_number_float();
    if (value.is_string()) {
        std::string number = text::trim(value.get_ref<const std::string&>());
        std::size_t digits = !number.empty() && (number[0] == '+' || number[0] == '-') ? 1 : 0;
        // A sign alone is no number: for "-" both the size and digits are 1, so the first test
        // fails.
        whole_number = number.size() > digits &&
                       number.find_first_not_of("0123456789", digits) == std::string::npos;
    }
    // Infinity and NaN are floats too; without this line they would be reported as an id not found
    // instead of a wrong value.
    if (value.is_number_float() && !std::isfinite(value.get<double>())) whole_number = false;
    return whole_number ? std::optional<std::string>(show(value)) : std::nullopt;
}

[[noreturn]] void raise_missing_book(const std::string& name) {
    throw MissingFileError("存储文件 " + name + " 不存在");
}

// The next id: the largest stored id plus one, never below 1.
std::int64_t next_id(const Json& book) {
    // Starting from 0 makes an empty book, or one with negative ids alone, give 1. Ids 3 and 7
    // give 8; a gap below the largest is not filled, but once 7 is deleted the next id is 4.
    std::int64_t largest = 0;
    for (const auto& entry : book) {
        auto found = entry.find("id");
        if (found == entry.end()) continue;
        // An id stored as text is refused rather than skipped: a skipped "8" beside 7 would lead
        // to a new 8, and delete_raw reads both as the same id.
        if (!found->is_number()) throw TypeMismatchError("账号记录中的 ID 不是数字，无法分配新 ID");
        // A fraction is cut downwards: the next id after 2.5 is 3, after -0.5 it is still 1.
        std::optional<std::int64_t> id =
            to_entry_id(found->is_number_float() ? Json(std::floor(found->get<double>())) : *found);
        if (!id) throw BadValueError("账号记录中的 ID 超出范围，无法分配新 ID");
        largest = std::max(largest, *id);
    }
    // Adding one to the largest 64-bit value would overflow, which is undefined for signed
    // numbers.
    if (largest == std::numeric_limits<std::int64_t>::max()) {
        throw BadValueError("账号记录中的 ID 超出范围，无法分配新 ID");
    }
    return largest + 1;
}

// Appends one entry and answers its new id. The arguments and the id are checked before anything
// is written, so a refused call adds no entry.
Json save_raw(const Workspace& workspace, const Json& name, const Json& steam, const Json& key, const Json& remark,
              const Json& original_file, const Json& filename) {
    fs::path book_file = book_path(workspace, filename);
    // get_ref needs a string, which book_path has just made sure of; the two lines must stay in
    // this order here and in the other raw functions.
    const std::string& file_name = filename.get_ref<const std::string&>();
    log()->info("开始保存账号到存储库: {}", file_name);
    log()->debug("接收参数 - name: {}, steam: {}, key: {}, remark: {}, original_file: {}", show(name), show(steam),
                 show(mask_credential(key)), show(remark), show(original_file));
    const std::string& clear_key = require_text(key, "key");
    require_text(name, "name");
    require_text(steam, "steam");
    require_text(remark, "remark");
    const std::string& folder = require_text(original_file, "original_file");
    // Empty means no folder is linked; any other value has to be one folder name, since
    // follow_folder_rename compares it with a bare name.
    if (!folder.empty() && !utils::is_single_path_component(folder)) {
        throw BadValueError("original_file 必须是单个账号文件夹名称，不能包含路径: " + folder);
    }

    Json book = Json::array();
    if (paths::exists(book_file)) {
        log()->debug("发现现有存储文件 {}，正在读取...", file_name);
        // read_book can still answer none here, when a damaged book was set aside and had no
        // backup that reads; the new account then starts a fresh book.
        book = read_book(workspace, book_file).value_or(Json::array());
        log()->debug("当前存储中有 {} 条记录", book.size());
    }
    std::int64_t id = next_id(book);
    log()->debug("为新账号分配的ID: {}", id);
    // An empty key is stored as an empty string without calling the protection, so a blank
    // credential stays recognisable in the book.
    book.push_back(Json{{"id", id},
                        {"name", name},
                        {"steam", steam},
                        {"key", clear_key.empty() ? std::string()
                                                  : platform::protect_credential(clear_key, workspace.credential_key_folder())},
                        {"Remark", remark},
                        {"original_file", original_file}});
    log()->debug("准备写入 {} 条记录到 {}", book.size(), file_name);
    write_book(book_file, book);
    log()->info("成功保存新账号，ID: {}", id);
    return id;
}

// Builds a second array without the matching entries and writes that. Every entry whose id
// converts to the wanted number goes, so duplicates are removed together; when none matches it
// raises and the book is not written.
Json delete_raw(const Workspace& workspace, const Json& entry_id, const Json& filename) {
    fs::path book_file = book_path(workspace, filename);
    const std::string& file_name = filename.get_ref<const std::string&>();
    log()->info("开始删除账号 ID: {} 从 {}", show(entry_id), file_name);
    std::optional<Json> read = read_book(workspace, book_file);
    if (!read) {
        log()->warn("存储文件 {} 不存在", file_name);
        raise_missing_book(file_name);
    }
    Json book = std::move(*read);
    log()->debug("删除前记录数: {}", book.size());
    std::optional<std::int64_t> id = to_entry_id(entry_id);
    // Tested before the type check below, because to_entry_id answers none both for a number too
    // large and for something that is no number.
    if (auto beyond = id_beyond_range(entry_id)) {
        log()->warn("未找到ID为 {} 的账号", *beyond);
        throw BadValueError("未找到ID为 " + *beyond + " 的账号");
    }
    if (!id) {
        log()->error("entry_id 类型错误: {}", show(entry_id));
        throw BadValueError("entry_id 必须是整数，收到: " + show(entry_id));
    }
    Json kept = Json::array();
    for (const auto& entry : book) {
        // An entry without an id counts as -1. One whose id cannot be converted stops the whole
        // deletion before the write, so the book stays as it was.
        std::int64_t stored = -1;
        if (auto found = entry.find("id"); found != entry.end()) {
            // Stored ids are converted like the caller's: 3, "3" and 3.5 all match a request for
            // 3.
            std::optional<std::int64_t> converted = to_entry_id(*found);
            if (!converted) throw BadValueError("账号记录中的 ID 无法识别为整数: " + show(*found));
            stored = *converted;
        }
        if (stored != *id) kept.push_back(entry);
    }
    std::size_t removed = book.size() - kept.size();
    if (removed == 0) {
        log()->warn("未找到ID为 {} 的账号", *id);
        throw BadValueError("未找到ID为 " + std::to_string(*id) + " 的账号");
    }
    log()->debug("删除后记录数: {}", kept.size());
    write_book(book_file, kept);
    log()->info("成功删除 {} 条记录", removed);
    return true;
}

// Answers the book with its credentials in clear text. They are opened in the copy in memory,
// which is not written back. Unlike deleting and editing, a missing book is no error here but an
// empty list.
Json get_all_raw(const Workspace& workspace, const Json& filename) {
    fs::path book_file = book_path(workspace, filename);
    const std::string& file_name = filename.get_ref<const std::string&>();
    log()->info("正在从 {} 加载所有账号", file_name);
    std::optional<Json> read = read_book(workspace, book_file);
    if (!read) {
        log()->warn("存储文件 {} 不存在，返回空列表", file_name);
        return Json::array();
    }
    Json book = std::move(*read);
    log()->debug("从 {} 加载了 {} 条账号记录", file_name, book.size());
    const fs::path key_folder = workspace.credential_key_folder();
    for (auto& entry : book) {
        auto key = entry.find("key");
        // The try block sits inside the loop so that one credential that cannot be opened costs
        // only its own value and the other entries are still answered.
        if (key == entry.end() || !key->is_string()) continue;
        try {
            *key = platform::unprotect_credential(key->get_ref<const std::string&>(), key_folder);
        } catch (const std::exception& error) {
            // Never the stored value: only the entry and the reason.
            log()->warn("账号 ID: {} 的凭据无法解密，已返回空值: {}", show(entry.value("id", Json())), error.what());
            *key = "";
        }
    }
    return book;
}

// The first entry whose stored id is this number; ids stored as text never match.
Json* find_by_stored_id(Json& book, std::int64_t id) {
    // Stricter than the match in delete_raw: 3 and 3.0 equal 3, but 3.5 does not, because the
    // fraction is compared and not cut. The pointer leads into book and holds until entries are
    // added or removed.
    for (auto& entry : book) {
        auto found = entry.find("id");
        if (found == entry.end()) continue;
        bool equal = (found->is_number_integer() || found->is_number_unsigned())
                         ? to_entry_id(*found) == id
                         : found->is_number_float() && found->get<double>() == static_cast<double>(id);
        if (equal) return &entry;
    }
    return nullptr;
}

// Changes the remark of the first matching entry and rewrites the book. The other fields, the
// protected credential included, go back exactly as they were read.
Json modify_raw(const Workspace& workspace, const Json& entry_id, const Json& new_remark, const Json& filename) {
    fs::path book_file = book_path(workspace, filename);
    const std::string& file_name = filename.get_ref<const std::string&>();
    log()->info("开始修改账号 ID: {} 的备注", show(entry_id));
    std::optional<Json> read = read_book(workspace, book_file);
    if (!read) raise_missing_book(file_name);
    Json book = std::move(*read);
    std::optional<std::int64_t> id = to_entry_id(entry_id);
    if (auto beyond = id_beyond_range(entry_id)) throw BadValueError("未找到ID为 " + *beyond + " 的账号");
    if (!id) throw BadValueError("entry_id 必须是整数，收到: " + show(entry_id));
    require_text(new_remark, "new_remark");
    Json* entry = find_by_stored_id(book, *id);
    if (!entry) throw BadValueError("未找到ID为 " + std::to_string(*id) + " 的账号");
    log()->debug("找到账号 ID: {}，旧备注: {}", *id, show(entry->value("Remark", Json())));
    (*entry)["Remark"] = new_remark;
    write_book(book_file, book);
    log()->info("成功修改账号 ID: {} 的备注", *id);
    return Json{{"success", true}};
}

}  // namespace

// Turns the caller's file name into a path directly below the working folder. Callers run it
// before any file access, so a name with folders in it, a reserved one or one of the program's own
// files is refused before anything is read or written.
fs::path book_path(const Workspace& workspace, const Json& filename) {
    // Longer than any file system allows a name to be: refused here rather than by the platform.
    constexpr std::size_t longest_name = 255;
    // The string test comes first because get_ref raises on any other type. The length is counted
    // in bytes, so a name in Chinese reaches the limit at about 85 characters.
    if (!filename.is_string() || !utils::is_single_path_component(filename.get_ref<const std::string&>()) ||
        filename.get_ref<const std::string&>().size() > longest_name) {
        // Dumped with replacement because dump would otherwise raise its own error on a name that
        // is not valid UTF-8.
        throw BadValueError("账号数据文件名无效，只能是工作目录中的单个文件名: " +
                            filename.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
    if (platform::is_reserved_name(filename.get_ref<const std::string&>())) {
        throw BadValueError("账号数据文件名是 Windows 保留的名称，不能使用: " + filename.get_ref<const std::string&>());
    }
    if (constants::is_program_file_name(filename.get_ref<const std::string&>())) {
        throw BadValueError("账号数据文件名不能使用程序自身的文件: " + filename.get_ref<const std::string&>());
    }
    return workspace.at_text(filename.get_ref<const std::string&>());
}

std::optional<Json> read_book(const Workspace& workspace, const fs::path& path) {
    // A file that is no JSON is dealt with inside this call. The shape check below concerns files
    // that do parse; those are left in place and reported by raising.
    std::optional<Json> read = store_files::read(
        workspace, path, {"账号列表暂时为空；原有记录仍在这份文件里，修好后改回原名即可恢复", ""});
    if (!read) return std::nullopt;
    Json& book = *read;
    bool well_formed = book.is_array();
    // An empty array passes. A lone value such as 5 or null has already failed is_array, and the
    // loop cannot turn the result back to true.
    for (const auto& entry : book) well_formed = well_formed && entry.is_object();
    if (!well_formed) {
        // The book is a file of the working folder: its name alone says which.
        throw BadValueError("存储文件 " + text::path_to_utf8(path.filename()) + " 格式错误：内容必须是账号记录的列表");
    }
    return read;
}

void write_book(const fs::path& path, const Json& book) { store_files::write(path, book); }

std::optional<std::int64_t> to_entry_id(const Json& value) {
    // Compared with >= because the largest 64-bit id, 2^63 - 1, has no exact double and would
    // round up to this value. The lower end, -2^63, is exact and allowed.
    constexpr double limit = 9223372036854775808.0;  // 2^63
    // Unsigned first: the library counts an unsigned number as an integer too, and reading
    // 2^63 or more as a signed one would wrap it to a negative id.
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        double cut = std::trunc(value.get<double>());
        // NaN and infinity are refused first: converting them, or a number outside the range, to
        // an integer is undefined.
        if (!std::isfinite(cut) || cut >= limit || cut < -limit) return std::nullopt;
        return static_cast<std::int64_t>(cut);
    }
    if (!value.is_string()) return std::nullopt;
    std::string number = text::trim(value.get_ref<const std::string&>());
    std::size_t pos = 0;
    bool negative = false;
    if (pos < number.size() && (number[pos] == '+' || number[pos] == '-')) negative = number[pos++] == '-';
    if (pos == number.size()) return std::nullopt;
    std::uint64_t magnitude = 0;
    for (; pos < number.size(); ++pos) {
        char c = number[pos];
        if (c < '0' || c > '9') return std::nullopt;
        // Tested before multiplying so that magnitude cannot wrap: the bound is
        // 922337203685477580, and ten times that plus 9 still fits in 64 unsigned bits. The exact
        // limit is checked after the loop.
        if (magnitude > (static_cast<std::uint64_t>(1) << 63) / 10) return std::nullopt;
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
    }
    constexpr std::uint64_t max_positive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The negative side reaches one further, to 2^63. That value has no positive counterpart in 64
    // signed bits, so it is answered directly instead of being negated.
    if (magnitude > max_positive + (negative ? 1 : 0)) return std::nullopt;
    if (negative) return magnitude == max_positive + 1 ? std::numeric_limits<std::int64_t>::min()
                                                       : -static_cast<std::int64_t>(magnitude);
    return static_cast<std::int64_t>(magnitude);
}

// Edits the entries in memory and writes once at the end, so either all matching entries change or
// none does.
int follow_folder_rename(const Workspace& workspace, const std::string& old_name, const std::string& new_name) {
    const fs::path book_file = workspace.at(DEFAULT_BOOK);
    if (old_name == new_name || !paths::exists(book_file)) return 0;
    try {
        Json book = read_book(workspace, book_file).value_or(Json::array());
        int changed = 0;
        for (auto& entry : book) {
            auto folder = entry.find("original_file");
            if (folder == entry.end() || !folder->is_string() || *folder != old_name) continue;
            *folder = new_name;
            ++changed;
        }
        // Leaving without a write also keeps the ".bak" file, which a needless save would replace
        // with a copy of the current book.
        if (changed == 0) return 0;
        write_book(book_file, book);
        log()->info("账号簿中 {} 个账号的账号文件夹已改为 {}", changed, new_name);
        return changed;
    } catch (const std::exception& error) {
        log()->warn("更新账号簿中的账号文件夹失败 ({} -> {}): {}", old_name, new_name, error.what());
        return 0;
    }
}

CallResult save_to_storehouse(const Workspace& workspace, const Json& name, const Json& steam, const Json& key,
                              const Json& remark, const Json& original_file, const Json& filename) {
    // The arguments given to handle_errors carry the masked key; the clear one reaches save_raw
    // only through the lambda. A new argument holding a secret needs the same treatment.
    Json args = Json::array({name, steam, mask_credential(key), remark, original_file, filename});
    return handle_errors("save_to_storehouse", log(), args,
                         [&] { return save_raw(workspace, name, steam, key, remark, original_file, filename); });
}

CallResult delete_from_storehouse(const Workspace& workspace, const Json& entry_id, const Json& filename) {
    return handle_errors("delete_from_storehouse", log(), Json::array({entry_id, filename}),
                         [&] { return delete_raw(workspace, entry_id, filename); });
}

CallResult get_all_accounts(const Workspace& workspace, const Json& filename) {
    return handle_errors("get_all_accounts", log(), Json::array({filename}),
                         [&] { return get_all_raw(workspace, filename); });
}

CallResult modify_remark(const Workspace& workspace, const Json& entry_id, const Json& new_remark,
                         const Json& filename) {
    return handle_errors("modify_remark", log(), Json::array({entry_id, new_remark, filename}),
                         [&] { return modify_raw(workspace, entry_id, new_remark, filename); });
}

}  // namespace morvik::storehouse
