#include "backup_refresh.hpp"

#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

#include "../constants.hpp"
#include "../paths.hpp"
#include "../platform/file_io.hpp"
#include "../text.hpp"
#include "../utils.hpp"
#include "file_match.hpp"
#include "internal.hpp"
#include "steps.hpp"
#include "tree_copy.hpp"

namespace fs = std::filesystem;

namespace morvik::mods {
namespace {

// What one account's refresh did: copies it replaced, and how its "missing_files" changes
// (paths the account now has; paths whose backup copy and account file are both gone).
struct MissingChange {
    std::size_t copies = 0;
    std::set<std::string> now_present, now_missing;
    bool empty() const { return now_present.empty() && now_missing.empty(); }
};

// Written over in place, never removed first: a stop at any instant leaves the old copy or the
// new one (or, on a power cut, a torn one that the next enable takes again from the game's
// file). A copy may carry the game's read-only flag: it is lifted first.
void replace_backup_copy(const fs::path& from, const fs::path& backup_0000, const fs::path& relative,
                         FolderMaker& folders, DurableWrites& durable) {
    const fs::path target = backup_0000 / relative;
    if (paths::entry_exists(target)) {
        utils::detail::_ensure_writable(target);
        std::error_code ec;
        fs::permissions(target, fs::perms::owner_write, fs::perm_options::add, ec);
    } else {
        folders.make_parent_of(relative);
    }
    durable.copy(from, target);
}

class AccountRefresh {
public:
    AccountRefresh(const Workspace& workspace, const Json& entry, const GameEnvironment& environment,
                   const std::string& account, GameChanges& changes, DurableWrites& durable)
        : account_(account),
          changes_(changes),
          durable_(durable),
          stored_(mod_folder(workspace.at(constants::SMOD_DIR), entry_id(entry)) / "0000"),
          account_root_(account_0000(environment.local_data, account)),
          backup_0000_(backup_root(workspace, entry, account) / "0000"),
          missing_(missing_files_of(*backup_record(entry, account))),
          folders_(backup_0000_, durable) {}

    MissingChange run(const std::vector<std::string>& files) {
        if (!fs::is_directory(backup_0000_)) changes_.backup_folder_lost(account_);
        for (const auto& file : files) {
            fs::path relative = relative_path_from_store(file);
            if (!relative.empty()) check(file, relative);
        }
        return std::move(change_);
    }

private:
    void check(const std::string& file, const fs::path& relative) {
        const bool listed_missing = missing_.count(file) > 0;
        StampedFile present = StampedFile::at(account_root_ / relative);
        if (!present.stamp) {
            // Neither the game nor the backup has it: the list says so from now on.
            if (!listed_missing && !paths::entry_exists(backup_0000_ / relative)) change_.now_missing.insert(file);
            return;
        }
        if (!present.is_regular()) return;
        StampedFile backup;
        if (!listed_missing) {
            backup = StampedFile::at(backup_0000_ / relative);
            if (same_file(present, backup)) return;
        }
        // The mod's own file, left by an enable that was stopped: never taken for the game's.
        if (same_file(present, StampedFile::at(stored_ / relative))) {
            if (!listed_missing && !backup.stamp) changes_.backup_lost(account_, file);
            return;
        }
        replace_backup_copy(present.path, backup_0000_, relative, folders_, durable_);
        ++change_.copies;
        if (listed_missing) change_.now_present.insert(file);
        changes_.refreshed(account_, file);
    }

    const std::string& account_;
    GameChanges& changes_;
    DurableWrites& durable_;
    const fs::path stored_, account_root_, backup_0000_;
    const std::set<std::string> missing_;
    FolderMaker folders_;
    MissingChange change_;
};

Json changed_missing_list(const Json& record, const std::vector<std::string>& files, const MissingChange& change) {
    const std::set<std::string> missing = missing_files_of(record);
    Json list = Json::array();
    for (const auto& file : files) {
        if ((missing.count(file) && !change.now_present.count(file)) || change.now_missing.count(file)) {
            list.push_back(file);
        }
    }
    return list;
}

}  // namespace

void refresh_backups(const Workspace& workspace, Json& entry, const GameEnvironment& environment,
                     GameChanges& changes) {
    const std::vector<std::string> files = entry_files(entry);
    const std::vector<std::string> accounts = accounts_with_backups(entry, environment.account_names);
    std::map<std::string, MissingChange> done;
    std::exception_ptr failure = work_on_backups<MissingChange>(
        workspace, entry, accounts,
        [&](const std::string& account, DurableWrites& durable) {
            return AccountRefresh(workspace, entry, environment, account, changes, durable).run(files);
        },
        [](const std::map<std::string, MissingChange>& refreshed) {
            for (const auto& [account, change] : refreshed) {
                if (change.copies > 0) return true;
            }
            return false;
        },
        done);
    for (const auto& [account, change] : done) {
        if (change.empty()) continue;
        Json& record = entry["backups"][account];
        record["missing_files"] = changed_missing_list(record, files, change);
    }
    if (failure) std::rethrow_exception(failure);
}

void bring_backups_up_to_date(const Workspace& workspace, Json& store, Json& entry,
                              const GameEnvironment& environment, GameChanges& changes) {
    // Only the accounts that had backups before this enable: new ones are taken fresh.
    const GameEnvironment recorded{environment.local_data, Json(accounts_with_backups(entry, environment.account_names))};
    ensure_backups_for_accounts(workspace, entry, environment.local_data, environment.account_names);
    refresh_backups(workspace, entry, recorded, changes);
    stamp_backups_refreshed(entry);
    save_mod_store(workspace, store);
}

void stamp_backups_refreshed(Json& entry) { entry["backups_refreshed_at"] = text::iso_timestamp_now(); }

}  // namespace morvik::mods
