/*
 * Builds a small game tree on disk, works out in memory what each account should hold, and
 * compares the two after a restart. The expectation starts from game_files, then takes on the
 * recorded patches and the enabled mods' files; the real state is read back from the account
 * folders, the mod store and the backup folders. Contents and patches are looked up through
 * origin_of, so a renamed "B2" is held to what "B" had. check_after_recovery runs the load phase
 * first, compares next and toggles mods last, because toggling changes the state being compared.
 */
#include "crash_fixture.hpp"

#include <algorithm>
#include <cstdlib>
#include <set>

#include <gtest/gtest.h>

#include "mod_packages.hpp"
#include "morvik_core/handlers.hpp"
#include "morvik_core/platform/environment.hpp"
#include "morvik_core/startup.hpp"
#include "morvik_core/text.hpp"
#include "working_folder.hpp"

namespace fs = std::filesystem;

namespace morvik::test_support {
namespace {

// Renaming a folder leaves its bytes alone: "B2" still holds "game a B", so it is looked up as
// "B". Other names stand for themselves.
std::string origin_of(const std::string& folder) { return folder == "B2" ? "B" : folder; }

void expect_success(const Json& result) { EXPECT_EQ(result["status"], "success") << result.dump(); }

// A missing folder gives an empty list. The names are sorted because directory_iterator promises
// no order and callers compare whole lists; plain files are listed too, so a stray file shows up
// as an extra name.
std::vector<std::string> sub_folders(const fs::path& folder) {
    std::vector<std::string> names;
    if (!fs::is_directory(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void check_no_leftovers(const CrashFixture& fixture, const Json& store, const fs::path& temporary) {
    EXPECT_FALSE(fs::exists(fixture.root() / "operation_journal.json"));
    // The game tree lies under root as well, so a .tmp file left in an account folder is found
    // too.
    for (const auto& entry : fs::recursive_directory_iterator(fixture.root())) {
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    }
    EXPECT_TRUE(upload_folders(temporary).empty());
    std::set<std::string> ids;
    for (const auto& entry : store["mods"]) ids.insert(entry["id"].get<std::string>());
    // Folders in both libraries are named by mod id, so one without an entry in the store is a
    // leftover of an unfinished operation.
    for (const char* library : {"mod/smod", "mod/nmod"}) {
        for (const auto& name : sub_folders(fixture.root() / library)) {
            EXPECT_TRUE(ids.count(name)) << library << "/" << name << " belongs to no mod";
        }
    }
}

// A backup holds the game's own files (as they were, or patched); every file of the mod the
// account had is in it.
void check_backup(const CrashFixture& fixture, const Json& entry, const std::string& account) {
    const Files game = game_files(origin_of(account));
    const Json& record = entry["backups"][account];
    // The backup folder goes by the account's present name, while the expected contents above go
    // by its original one.
    Files backup = tree_files(fixture.root() / "mod/nmod" / entry["id"].get<std::string>() / account / "0000");
    for (const auto& [path, bytes] : backup) {
        const std::vector<std::string> versions = fixture.backup_versions(account, path);
        // A path that is neither a game file nor patched has no versions, so a file the mod added
        // fails here if it was backed up.
        EXPECT_TRUE(std::count(versions.begin(), versions.end(), bytes) > 0)
            << "backup of " << path << " for " << account << " holds " << bytes;
    }
    for (const auto& file : entry["files"]) {
        const std::string path = file.get<std::string>();
        bool missing = std::count(record["missing_files"].begin(), record["missing_files"].end(), file) > 0;
        // Files the game never had must be listed as missing, the others must not. With MOD_V1 on
        // "A", new/c.txt belongs in missing_files, while data/a.txt and data/b.txt must be in the
        // backup.
        EXPECT_EQ(missing, !game.count(path)) << path << " for " << account;
        if (!missing) {
            EXPECT_TRUE(backup.count(path)) << "game file " << path << " of " << account << " lost";
        }
    }
}

// An enabled mod's files lie over the account; otherwise the account holds the game's files.
void check_account(const CrashFixture& fixture, const Json& store, const std::string& account) {
    std::vector<Files> enabled;
    for (const auto& entry : store["mods"]) {
        const Json backups = entry.value("backups", Json::object());
        // Comes before the enabled test, so that a backup record kept by a disabled mod is checked
        // as well.
        if (backups.contains(account)) check_backup(fixture, entry, account);
        if (!entry["enabled"].get<bool>()) continue;
        EXPECT_TRUE(backups.contains(account)) << "enabled mod without a backup for " << account;
        enabled.push_back(tree_files(fixture.root() / "mod/smod" / entry["id"].get<std::string>() / "0000"));
    }
    // Whole maps are compared, so an extra file fails just as a lost or altered one does.
    EXPECT_EQ(tree_files(fixture.local_data() / account / "0000"), fixture.expected_account(account, enabled))
        << "account " << account;
}

// Account folders, LocalSave twins, the account cache and the backup records use the same names.
void check_names_agree(const CrashFixture& fixture, const Json& store) {
    const std::vector<std::string> accounts = sub_folders(fixture.local_data());
    EXPECT_EQ(sub_folders(fixture.local_save()), accounts);
    auto cached = json_io::read_file(fixture.root() / "Account_name_cache.json")["folder_names"]
                      .get<std::vector<std::string>>();
    // The cache may list the folders in another order; only the set of names has to agree.
    std::sort(cached.begin(), cached.end());
    EXPECT_EQ(cached, accounts);
    // The account book's entries follow a renamed folder too.
    if (fs::exists(fixture.root() / "storehouse.json")) {
        for (const auto& entry : json_io::read_file(fixture.root() / "storehouse.json")) {
            EXPECT_TRUE(fs::exists(fixture.local_data() / entry["original_file"].get<std::string>()))
                << "book entry for " << entry["original_file"];
        }
    }
    // A renamed account's backups follow it: no record stays under the name it no longer has.
    for (const auto& entry : store["mods"]) {
        const Json backups = entry.value("backups", Json::object());
        // Works whichever way the rename ended: with "B2" on disk no record may be left under "B",
        // and with "B" on disk none under "B2".
        for (const auto& [present, absent] : {std::pair{"B2", "B"}, std::pair{"B", "B2"}}) {
            if (fs::exists(fixture.local_data() / present)) {
                EXPECT_FALSE(backups.contains(absent)) << "backup record under " << absent << ", the folder is " << present;
            }
        }
    }
}

}  // namespace

Files game_files(const std::string& account) {
    // The account's name is part of the bytes, so a file restored to the wrong account is noticed.
    return {{"data/a.txt", "game a " + account}, {"data/b.txt", "game b " + account}, {"keep.txt", "keep " + account}};
}
const Files MOD_V1 = {{"0000/data/a.txt", "mod a"}, {"0000/data/b.txt", "mod b"}, {"0000/new/c.txt", "mod c"}};
// Against MOD_V1 this changes two files, drops data/b.txt and adds new/d.txt, so an overwrite
// meets all three cases.
const Files MOD_V2 = {{"0000/data/a.txt", "mod a 2"}, {"0000/new/c.txt", "mod c 2"}, {"0000/new/d.txt", "mod d 2"}};

Json invoke(Workspace& workspace, std::string_view name, const Json& arguments) {
    return handlers::invoke(workspace, name, arguments);
}

Json upload_mod_package(Workspace& workspace, const Files& files, bool overwrite) {
    return invoke(workspace, "py_upload_mod",
                  Json::array({"Mod.zip", base64_encode(make_mod_zip("Mod", files)), overwrite}));
}

CrashFixture::CrashFixture(const fs::path& root) : root_(root) {
    fs::create_directories(root_);
    for (const auto& account : CRASH_ACCOUNTS) {
        for (const auto& [path, bytes] : game_files(account)) {
            write_file_bytes(local_data() / account / "0000" / path, bytes);
        }
        write_file_bytes(local_save() / account / "settings.txt", "settings " + account);
    }
    // The tree has to exist before its address is saved. This Workspace ends with the constructor,
    // so a test opens its own on the same root.
    Workspace workspace(root_);
    expect_success(invoke(workspace, "py_save_default_address", Json::array({local_data().string()})));
    expect_success(invoke(workspace, "py_set_sync_game_settings", Json::array({true})));
}

void CrashFixture::patch(const std::string& account, const std::string& path, const std::string& bytes,
                         bool over_mod) const {
    write_file_bytes(local_data() / account / "0000" / path, bytes);
    // Lookups go through origin_of, so the account must be given by its original name, "B" and not
    // "B2". A second patch of the same path replaces the first.
    patches_[account][path] = Patch{bytes, over_mod};
}

Files CrashFixture::game_files_now(const std::string& account) const {
    Files files = game_files(origin_of(account));
    if (auto found = patches_.find(origin_of(account)); found != patches_.end()) {
        for (const auto& [path, patch] : found->second) files[path] = patch.bytes;
    }
    return files;
}

// Later layers win: game files, patches, mods in the order given, then the over_mod patches once
// more. If data/a.txt of "A" is patched to "p" and MOD_V1 is enabled, the result is "mod a"
// without over_mod and "p" with it; with no mod enabled it is "p" either way.
Files CrashFixture::expected_account(const std::string& account, const std::vector<Files>& enabled_mods) const {
    Files files = game_files_now(account);
    for (const auto& mod : enabled_mods) {
        for (const auto& [path, bytes] : mod) files[path] = bytes;
    }
    if (auto found = patches_.find(origin_of(account)); found != patches_.end()) {
        for (const auto& [path, patch] : found->second) {
            if (patch.over_mod) files[path] = patch.bytes;
        }
    }
    return files;
}

// An unpatched game file gives the same bytes twice, which does no harm as callers only look for a
// match. A patched one gives the original and the patch, an unknown path nothing.
std::vector<std::string> CrashFixture::backup_versions(const std::string& account, const std::string& path) const {
    std::vector<std::string> versions;
    const Files game = game_files(origin_of(account));
    if (game.count(path)) versions.push_back(game.at(path));
    const Files now = game_files_now(account);
    if (now.count(path)) versions.push_back(now.at(path));
    return versions;
}

void CrashFixture::cache_accounts(const std::vector<std::string>& names) const {
    write_file_bytes(root_ / "Account_name_cache.json",
                     Json{{"last_update", "2025-01-01T00:00:00"}, {"folder_names", names}}.dump());
}

// The old value is read in the initialiser list, before the body replaces it; read later, it would
// be the test's own folder that the destructor puts back.
TemporaryFolderOverride::TemporaryFolderOverride(const fs::path& folder)
    : folder_(folder), previous_(platform::environment_variable(platform::TEMPORARY_FOLDER_VARIABLE)) {
    fs::create_directories(folder_);
    platform::set_environment_variable(platform::TEMPORARY_FOLDER_VARIABLE, text::path_to_utf8(folder_));
}

TemporaryFolderOverride::~TemporaryFolderOverride() {
    platform::set_environment_variable(platform::TEMPORARY_FOLDER_VARIABLE, previous_);
}

// The empty optional stands for a plain crash, without any power cut.
std::vector<std::optional<PowerCut>> stops() { return {std::nullopt, PowerCut::everything, PowerCut::file_contents}; }

std::string stop_name(const std::optional<PowerCut>& stop) {
    if (!stop) return "Crash";
    return *stop == PowerCut::everything ? "PowerCutLosingEverything" : "PowerCutLosingFileContents";
}

void check_after_recovery(const CrashFixture& fixture, const fs::path& temporary) {
    Workspace workspace(fixture.root());
    startup::run_load_phase(workspace);
    // Read after the load phase, so that the checks see the store as recovery left it.
    Json store = json_io::read_file(fixture.root() / "mod/mods.json");
    check_no_leftovers(fixture, store, temporary);
    for (const auto& account : sub_folders(fixture.local_data())) check_account(fixture, store, account);
    check_names_agree(fixture, store);
    for (const auto& entry : store["mods"]) {
        const std::string id = entry["id"];
        // The store was read before any toggling, so "enabled" is the recovered state. A disabled
        // mod is switched on first, so that disabling has something to undo for it too.
        if (!entry["enabled"].get<bool>()) expect_success(invoke(workspace, "py_toggle_mod", Json::array({id, true})));
        expect_success(invoke(workspace, "py_toggle_mod", Json::array({id, false})));
    }
    for (const auto& account : sub_folders(fixture.local_data())) {
        // Patches count here, also those made over a mod: disabling must not bring back the older
        // game file.
        EXPECT_EQ(tree_files(fixture.local_data() / account / "0000"), fixture.game_files_now(account))
            << "after disabling again, account " << account;
    }
}

}  // namespace morvik::test_support
