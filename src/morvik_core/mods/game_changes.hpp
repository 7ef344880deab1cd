#pragma once
// What the game or the player changed in the account folders since the program wrote there,
// and what an operation did about it: the replies' "game_changes" and the log's lines.
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "../json_io.hpp"
#include "../mods.hpp"
#include "../workspace.hpp"

namespace morvik::mods {

// Per account, the mod's files (as the store writes them) that a restore leaves as they are.
using KeptFiles = std::map<std::string, std::set<std::string>>;
Json kept_to_json(const KeptFiles& kept);
// Text items only: a damaged journal can only make a restore leave more files alone.
KeptFiles kept_from_json(const Json& kept);

class GameChanges {
public:
    // A backup that now holds the game's current file in place of an older one.
    void refreshed(const std::string& account, const std::string& file);
    // A file left in place: not what the enable wrote there (the game or the player changed it).
    void kept(const std::string& account, const std::string& file);
    // A file whose original has no backup copy any more: it cannot be put back.
    void backup_lost(const std::string& account, const std::string& file);
    // An account whose whole backup folder is gone.
    void backup_folder_lost(const std::string& account);

    // {"refreshed": {account: [file, ...]}, "kept": {...}, "warnings": [{"account", "message",
    // "files"}]}, accounts in list order.
    Json to_json(const Json& accounts) const;

private:
    struct Account {
        std::vector<std::string> refreshed, kept, lost;
        bool folder_lost = false;
    };
    mutable std::mutex lock_;
    std::map<std::string, Account> accounts_;
};

// The files of each listed account with a backup record that are there but are not the
// stored copy's: the game or the player changed them after the enable, so a restore leaves
// them. A file that is gone is not among them (putting the original back overwrites nothing),
// nor one the stored copy lacks (what the enable wrote cannot be told; the original goes back).
// Each is named in the log and in changes.
KeptFiles find_changed_files(const Workspace& workspace, const Json& entry, const GameEnvironment& environment,
                             GameChanges& changes);

}  // namespace morvik::mods
