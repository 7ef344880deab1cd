#pragma once
// Steps shared by the activation and the import of mods; not part of the library's interface.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "../json_io.hpp"
#include "../mods.hpp"
#include "../platform/zip_reader.hpp"
#include "../platform/file_io.hpp"
#include "../workspace.hpp"
#include "game_changes.hpp"
#include "tree_copy.hpp"

namespace morvik::mods {

// The import's temporary folders: "mod_upload_" and a random suffix, in the system's temporary folder.
inline constexpr const char* TEMPORARY_FOLDER_PREFIX = "mod_upload_";

// Removes the mod's stored copy and backups, except the backups of the accounts in `kept`.
void remove_mod_folders(const Workspace& workspace, const std::string& id, const std::vector<std::string>& kept = {});

// {local_data}/{account}/0000
std::filesystem::path account_0000(const std::filesystem::path& local_data, const std::string& account);
// mod/nmod/{id}/{account}
std::filesystem::path backup_root(const Workspace& workspace, const Json& entry, const std::string& account);
// The account names of a game environment's list.
std::vector<std::string> account_list(const Json& accounts);
// The backup record of an account, or nullptr.
const Json* backup_record(const Json& entry, const std::string& account);
// The accounts of a game environment's list that have a backup record, in list order.
std::vector<std::string> accounts_with_backups(const Json& entry, const Json& accounts);
// A backup record's "missing_files" (text items only).
std::set<std::string> missing_files_of(const Json& record);
// mod/nmod/{id}
std::filesystem::path backups_of_mod(const Workspace& workspace, const Json& entry);

// Work on the backups of several accounts (for_each_account), each account's result kept under
// its name in done. The writes are made durable once at the end, when flush_needed(done) says
// any were made; if that fails, no result is kept, since none is known to be on disk. The first
// failure is returned, not raised, so that the results kept can be recorded first.
template <class Result>
std::exception_ptr work_on_backups(const Workspace& workspace, const Json& entry,
                                   const std::vector<std::string>& accounts,
                                   const std::function<Result(const std::string&, DurableWrites&)>& work,
                                   const std::function<bool(const std::map<std::string, Result>&)>& flush_needed,
                                   std::map<std::string, Result>& done) {
    std::mutex done_lock;
    std::exception_ptr failure;
    std::vector<std::string> started;
    DurableWrites durable(backups_of_mod(workspace, entry));
    try {
        for_each_account(
            workspace, accounts,
            [&](const std::string& account) {
                Result result = work(account, durable);
                std::lock_guard guard(done_lock);
                done[account] = std::move(result);
            },
            started);
    } catch (...) {
        failure = std::current_exception();
    }
    if (flush_needed(done)) {
        try {
            durable.finish();
        } catch (...) {
            done.clear();
            if (!failure) failure = std::current_exception();
        }
    }
    return failure;
}

// The stored copy's "0000" folder of the entry; refused when it is missing.
std::filesystem::path stored_0000(const Workspace& workspace, const Json& entry);

// Enabling writes only inside the account folders: a link there would carry the mod's files,
// and the restore later, to wherever it points. Refused before anything changes.
void refuse_links_in_accounts(const std::filesystem::path& source, const GameEnvironment& environment);

// Puts one account's files back from the entry's backups, leaving the files named in kept as
// they are; an account without a backup record is left as it is. Originals that have no backup
// copy any more are named in changes, when given. May be run any number of times with the same
// outcome. What it wrote is on the disk once durable finishes.
void restore_account(const Workspace& workspace, const Json& entry, const std::filesystem::path& local_data,
                     const std::string& account, DurableWrites& durable, const std::set<std::string>& kept = {},
                     GameChanges* changes = nullptr);
// The same for every account of the environment, several at a time, each leaving its kept files;
// on the disk when it returns.
void restore_keeping(const Workspace& workspace, const Json& entry, const GameEnvironment& environment,
                     const KeptFiles& kept, GameChanges* changes);

// The journal of enable, disable and delete: the mod and the accounts it touches.
Json activation_intent(const char* operation, const std::string& id, const GameEnvironment& environment);

// Drops every entry with this id from the store and saves it, then removes the mod's stored
// copy and backups (only for an id that names one folder), except the backups of `kept`.
void forget_mod(const Workspace& workspace, Json& store, const std::string& id,
                const std::vector<std::string>& kept = {});

// The reply's "game_changes": what changes recorded, and a warning for each account folder the
// operation left out because it is gone.
Json game_changes_reply(const GameChanges& changes, const GameEnvironment& environment);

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
