#pragma once
// Calls the page makes beside the 19 of the call table: a fuller view of the library and of
// the account folders, an account edit, the keep-only preview, the usual game places, the
// window's file dialogs and the export of the library's list.
#include <filesystem>
#include <vector>

#include "decorators.hpp"
#include "workspace.hpp"

namespace morvik::page_calls {

// A folder holding at least this much is flagged as big.
inline constexpr std::uint64_t LARGE_FOLDER_BYTES = 10ULL * 1024 * 1024 * 1024;

// {"default_address", "cached": names in the account cache, "present": account folders on disk}.
// Reads only: the cache is never rewritten here.
CallResult get_account_overview(const Workspace& workspace);

// Changes the given fields of one book entry: any of "name", "steam", "key", "remark",
// "original_file". A field left out keeps its value.
CallResult edit_account(const Workspace& workspace, const Json& entry_id, const Json& fields,
                        const Json& filename = "storehouse.json");

// What keeping only folder_name would send to the recycle bin, in LocalData and LocalSave,
// with sizes; nothing is changed.
CallResult preview_keep_only(const Workspace& workspace, const Json& folder_name);

// Per mod, in store order: id, name, version, enabled, uploaded_at, size_bytes,
// backups_refreshed_at, and catalogue (the catalogue entry a download came from, or null).
CallResult get_mod_details(const Workspace& workspace);

// Writes the library's list (ids, names, versions, enabled state, catalogue identity) to path as JSON; an empty
// path writes it under "exports" in the working folder. Refuses the program's own files and
// folders, and an existing file unless replace (the save dialog asked the player). Answers
// {"path", "count"}.
CallResult export_mod_list(const Workspace& workspace, const Json& path, const Json& replace = false);

// LocalData folders found in the usual game places: [{"path", "accounts", "local_save"}].
CallResult find_game_folders(const Workspace& workspace);
// The same search below the given library roots (a Steam installation or library folder).
Json find_game_folders_below(const std::vector<std::filesystem::path>& library_roots);
// The roots searched by default on this machine.
std::vector<std::filesystem::path> usual_library_roots();

// LocalData folders in the given folder (the game's own folder) or one level below it, in the
// form of find_game_folders; none when it is no folder.
CallResult find_local_data_below(const Workspace& workspace, const Json& path);

// Keeps only folder_name, whose account-book entry entry_id already records it: every other
// account folder goes to the recycle bin (LocalData and LocalSave) and the cache is refreshed,
// as keeping a primary account does, but the book is left as it is. Answers {"folder",
// "entry_id", "deleted_folders", "deleted_local_save", "not_recycled"}.
CallResult keep_only_account(const Workspace& workspace, const Json& folder_name, const Json& entry_id);

// The window's file dialog: {"available": false} without one, else {"available": true,
// "path": chosen path or null when cancelled}. A request of kind "probe" opens nothing.
CallResult choose_path(const Workspace& workspace, const Json& request);

}  // namespace morvik::page_calls
