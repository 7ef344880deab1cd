#pragma once
// Steps shared by the activation and the import of mods; not part of the library's interface.
#include <cstdint>
#include <filesystem>
#include <string>

#include "../json_io.hpp"
#include "../mods.hpp"
#include "../platform/zip_reader.hpp"
#include "../workspace.hpp"
#include "tree_copy.hpp"

namespace morvik::mods {

// The import's temporary folders: "mod_upload_" and a random suffix, in the system's temporary folder.
inline constexpr const char* TEMPORARY_FOLDER_PREFIX = "mod_upload_";

// Removes the mod's stored copy and backups, except the backups of the accounts in `kept`.
void remove_mod_folders(const Workspace& workspace, const std::string& id, const std::vector<std::string>& kept = {});

// The stored copy's "0000" folder of the entry; refused when it is missing.
std::filesystem::path stored_0000(const Workspace& workspace, const Json& entry);

// Enabling writes only inside the account folders: a link there would carry the mod's files,
// and the restore later, to wherever it points. Refused before anything changes.
void refuse_links_in_accounts(const std::filesystem::path& source, const GameEnvironment& environment);

// Puts one account's files back from the entry's backups; an account without a backup record
// is left as it is. May be run any number of times with the same outcome. What it wrote is on
// the disk once durable finishes.
void restore_account(const Workspace& workspace, const Json& entry, const std::filesystem::path& local_data,
                     const std::string& account, DurableWrites& durable);

// The journal of enable, disable and delete: the mod and the accounts it touches.
Json activation_intent(const char* operation, const std::string& id, const GameEnvironment& environment);

// Drops every entry with this id from the store and saves it, then removes the mod's stored
// copy and backups (only for an id that names one folder), except the backups of `kept`.
void forget_mod(const Workspace& workspace, Json& store, const std::string& id,
                const std::vector<std::string>& kept = {});

// What the player hears of the account folders an operation left out because they are gone.
Json gone_account_warnings(const GameEnvironment& environment);

// "__MACOSX" in any letter case: resource forks that never belong to a mod.
bool is_resource_fork_name(const std::filesystem::path& name);
// path below base as "/"-separated text.
std::string relative_store_path(const std::filesystem::path& path, const std::filesystem::path& base);

// Refuses, before anything is unpacked, an archive of archive_size bytes whose declared
// contents would not fit on the volumes of the library and of the folder it unpacks into (with
// a margin), or that unpacks to far more than its own size (a zip bomb).
void check_package_limits(const Workspace& workspace, const platform::DeclaredSizes& declared,
                          std::uint64_t archive_size, const std::filesystem::path& unpack_folder);

}  // namespace morvik::mods
