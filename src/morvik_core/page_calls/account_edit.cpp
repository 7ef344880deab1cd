// Editing an account-book entry field by field from the page's edit dialog.
#include "../errors.hpp"
#include "../page_calls.hpp"
#include "internal.hpp"
#include "../paths.hpp"
#include "../platform/credential_protection.hpp"
#include "../storehouse.hpp"
#include "../text.hpp"
#include "../utils.hpp"

namespace morvik::page_calls {
namespace {

// The fields the dialog may change, by the name the page uses and the key the book stores.
struct EditableField {
    const char* field;
    const char* book_key;
};
// "remark" is the one field whose book key differs, by its capital letter; writing under the
// page's name would add a second key beside the stored one.
constexpr EditableField EDITABLE[] = {
    {"name", "name"}, {"steam", "steam"}, {"key", "key"}, {"remark", "Remark"}, {"original_file", "original_file"},
};

// Returns the first match as a pointer into book, valid only while the array gains or loses no
// entries. An id stored as text is passed over, as only numbers are compared.
Json* find_entry(Json& book, std::int64_t id) {
    for (auto& entry : book) {
        auto found = entry.find("id");
        if (found != entry.end() && found->is_number() && storehouse::to_entry_id(*found) == id) return &entry;
    }
    return nullptr;
}

void check_fields(const Json& fields) {
    if (!fields.is_object()) throw BadValueError("要修改的字段必须是一个对象");
    for (const auto& [key, value] : fields.items()) {
        bool known = false;
        for (const auto& editable : EDITABLE) known = known || key == editable.field;
        if (!known) throw BadValueError("不能修改的字段: " + key);
        if (!value.is_string()) throw TypeMismatchError(key + " 必须是字符串");
    }
    // The name is trimmed for this test, so one made only of blanks is refused too.
    if (fields.contains("name") && text::trim(fields["name"].get<std::string>()).empty()) {
        throw BadValueError("账号名称不能为空");
    }
    if (fields.contains("original_file")) {
        const std::string& folder = fields["original_file"].get_ref<const std::string&>();
        // An empty text is allowed and clears the recorded folder.
        if (!folder.empty() && !utils::is_single_path_component(folder)) {
            throw BadValueError("original_file 必须是单个账号文件夹名称，不能包含路径: " + folder);
        }
    }
}

// All checks come before the first change, and the book is written once at the end, so a refused
// edit leaves the file as it was.
Json edit_raw(const Workspace& workspace, const Json& entry_id, const Json& fields, const Json& filename) {
    auto book_file = storehouse::book_path(workspace, filename);
    std::optional<std::int64_t> id = storehouse::to_entry_id(entry_id);
    if (!id) throw BadValueError("entry_id 必须是整数，收到: " + json_io::display(entry_id));
    check_fields(fields);
    std::optional<Json> read = storehouse::read_book(workspace, book_file);
    if (!read) throw MissingFileError("存储文件 " + filename.get<std::string>() + " 不存在");
    Json& book = *read;
    Json* entry = find_entry(book, *id);
    if (!entry) throw BadValueError("未找到ID为 " + std::to_string(*id) + " 的账号");
    for (const auto& editable : EDITABLE) {
        auto value = fields.find(editable.field);
        // Absent means unchanged, whereas an empty text that is present does overwrite the stored
        // value.
        if (value == fields.end()) continue;
        const std::string& text = value->get_ref<const std::string&>();
        if (std::string(editable.field) == "key") {
            // Stored protected, as a new account's credential is.
            (*entry)["key"] = text.empty() ? std::string()
                                           : platform::protect_credential(text, workspace.credential_key_folder());
        } else {
            (*entry)[editable.book_key] = editable.field == std::string("name") ? text::trim(text) : text;
        }
    }
    // entry points into book, so writing the whole book carries the edits made through it.
    storehouse::write_book(book_file, book);
    log()->info("已修改账号 ID: {}", *id);
    return Json{{"success", true}};
}

}  // namespace

CallResult edit_account(const Workspace& workspace, const Json& entry_id, const Json& fields, const Json& filename) {
    // The fields may carry a credential in "key", so they are masked before being passed on as
    // call arguments.
    return handle_errors("edit_account", log(), Json::array({entry_id, mask_credentials(fields), filename}),
                         [&] { return edit_raw(workspace, entry_id, fields, filename); });
}

}  // namespace morvik::page_calls
