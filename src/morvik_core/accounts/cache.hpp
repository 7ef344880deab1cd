#pragma once
// The account cache "Account_name_cache.json": the account folder names last read from the
// LocalData folder.
#include <string>
#include <vector>

#include "../decorators.hpp"
#include "../workspace.hpp"

namespace morvik::accounts {

Json load_account_folder_names(const Workspace& workspace);
CallResult get_folder_names_from_default_address(const Workspace& workspace);

// Shared with the other modules and their tests; not calls of the page.
namespace detail {
// The cached names; none when the file is missing or unreadable.
std::vector<std::string> _safe_load_cached_folder_names(const Workspace& workspace);
void _write_cached_folder_names(const Workspace& workspace, const std::vector<std::string>& names);
// Renames one cached name; false when it was not there.
bool _update_cached_folder_name(const Workspace& workspace, const std::string& old_name, const std::string& new_name);
}  // namespace detail

}  // namespace morvik::accounts
