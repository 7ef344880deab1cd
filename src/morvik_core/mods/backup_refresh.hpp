#pragma once
// Backups that follow the game: before an enable lays a mod over the account folders, each
// backup copy that differs from the account's current file takes that file, unless it is the
// mod's own (left by an enable that was stopped). So a disable never puts back a file from
// before a game update.
#include "../json_io.hpp"
#include "../mods.hpp"
#include "../workspace.hpp"
#include "game_changes.hpp"

namespace morvik::mods {

// Takes the backups of the listed accounts that have none, brings the others up to date with
// the game's files, stamps the entry's "backups_refreshed_at" and saves the store: everything
// is on disk before the first file is laid over. Each refreshed copy is named in changes.
void bring_backups_up_to_date(const Workspace& workspace, Json& store, Json& entry,
                              const GameEnvironment& environment, GameChanges& changes);

// The refresh alone, for the listed accounts that have a backup record: a copy the account's
// file no longer matches takes that file, a path listed missing that the account now has
// leaves the list; a record is changed only once its copies are on disk. Accounts are done
// several at a time; the first failure in list order is raised once all are done.
void refresh_backups(const Workspace& workspace, Json& entry, const GameEnvironment& environment,
                     GameChanges& changes);

// Stamps the entry's "backups_refreshed_at" with the time now.
void stamp_backups_refreshed(Json& entry);

}  // namespace morvik::mods
