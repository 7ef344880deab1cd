#pragma once
// "storehouse.json": the account book, credentials protected at rest.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "decorators.hpp"
#include "workspace.hpp"

namespace morvik::storehouse {

inline const char* const DEFAULT_BOOK = "storehouse.json";

CallResult save_to_storehouse(const Workspace& workspace, const Json& name, const Json& steam, const Json& key,
                              const Json& remark, const Json& original_file, const Json& filename = DEFAULT_BOOK);
CallResult delete_from_storehouse(const Workspace& workspace, const Json& entry_id,
                                  const Json& filename = DEFAULT_BOOK);
CallResult get_all_accounts(const Workspace& workspace, const Json& filename = DEFAULT_BOOK);
CallResult modify_remark(const Workspace& workspace, const Json& entry_id, const Json& new_remark,
                         const Json& filename = DEFAULT_BOOK);

// The book's rules, shared with the other writer of the book (the primary account).
// The book file named by filename in the working folder; anything but a single file name
// raises BadValueError.
std::filesystem::path book_path(const Workspace& workspace, const Json& filename);
// The parsed book; none when there is none. A book that is no JSON is set aside and its last
// version put back when there is one (the player is told); any shape but an array of objects
// raises BadValueError.
std::optional<Json> read_book(const Workspace& workspace, const std::filesystem::path& path);
// Replaces the book, keeping the version it replaces as "<name>.bak".
void write_book(const std::filesystem::path& path, const Json& book);
// An id as a whole number: whole numbers as they are, decimal text with optional sign and
// white space, numbers with a fraction cut toward zero; nothing for any other value.
std::optional<std::int64_t> to_entry_id(const Json& value);

// After an account folder rename: every entry of the default book whose "original_file" is
// old_name (exactly) takes new_name. Returns how many changed; the book is written only then.
// Never fails over the book (missing, broken or unwritable: logged, 0), so that the rename it
// follows stands. Running it again changes nothing more.
int follow_folder_rename(const Workspace& workspace, const std::string& old_name, const std::string& new_name);

}  // namespace morvik::storehouse
