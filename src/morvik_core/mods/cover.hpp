#pragma once
// Account folders that the account cache lacks brought under the enabled mods in one step.
#include <string>

#include "../decorators.hpp"
#include "../workspace.hpp"

namespace morvik::mods {

// Refreshes the account cache and lays every enabled mod over the account folders the cache
// did not name, backups first, as enabling does. All or nothing: on a failure the new folders
// are put back and the cache is left as it was. Answers {"added": the new folders, "mods":
// [{"id", "name"}] of the enabled mods laid over them, "cached": the cache's names now}.
CallResult cover_new_accounts(const Workspace& workspace);

// After a crash: nothing when the cache was already refreshed (the last step), else the new
// folders are put back as they were. Returns what it did for the user.
std::string recover_cover(const Workspace& workspace, const Json& journal);

}  // namespace morvik::mods
