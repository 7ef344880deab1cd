#pragma once
// A small game tree for crash tests: three account folders with LocalSave twins and a mod that
// replaces two game files and adds one; and the checks made after the next start's recovery.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "morvik_core/json_io.hpp"
#include "morvik_core/workspace.hpp"
#include "support/working_folder.hpp"

namespace morvik::test_support {

using Files = std::map<std::string, std::string>;

inline const std::vector<std::string> CRASH_ACCOUNTS = {"A", "B", "C"};
// The game's own files of an account ("B2" is "B" renamed); the mod replaces two of them.
Files game_files(const std::string& account);
// Two versions of the package "Mod" (mod id "mod").
extern const Files MOD_V1;
extern const Files MOD_V2;

Json invoke(Workspace& workspace, std::string_view name, const Json& arguments);
Json upload_mod_package(Workspace& workspace, const Files& files, bool overwrite = false);

// A working folder at root with the game tree, the LocalData folder saved and sync switched on.
class CrashFixture {
public:
    explicit CrashFixture(const std::filesystem::path& root);
    std::filesystem::path local_data() const { return root_ / "game" / "LocalData"; }
    std::filesystem::path local_save() const { return root_ / "game" / "LocalSave"; }
    // Names the given accounts in the account cache.
    void cache_accounts(const std::vector<std::string>& names) const;
    const std::filesystem::path& root() const { return root_; }

    // The game updates one of an account's files: before the mod is enabled, or while it lies
    // over that file (the game's write wins over the mod's).
    void patch(const std::string& account, const std::string& path, const std::string& bytes, bool over_mod) const;
    // The game's files of an account ("B2" is "B" renamed) with every patch.
    Files game_files_now(const std::string& account) const;
    // What an account holds: the game's files, the enabled mods' over them, and the patches
    // made while a mod lay over them over everything.
    Files expected_account(const std::string& account, const std::vector<Files>& enabled_mods) const;
    // The versions a backup copy of a game file may hold: the original, or the patched one.
    std::vector<std::string> backup_versions(const std::string& account, const std::string& path) const;

private:
    struct Patch {
        std::string bytes;
        bool over_mod;
    };
    std::filesystem::path root_;
    mutable std::map<std::string, std::map<std::string, Patch>> patches_;  // by account, then path
};

// Points the system's temporary folder at a folder of the test while it lives, so that
// leftover import folders can be looked for; the earlier value comes back afterwards.
class TemporaryFolderOverride {
public:
    explicit TemporaryFolderOverride(const std::filesystem::path& folder);
    ~TemporaryFolderOverride();
    TemporaryFolderOverride(const TemporaryFolderOverride&) = delete;
    TemporaryFolderOverride& operator=(const TemporaryFolderOverride&) = delete;
    const std::filesystem::path& path() const { return folder_; }

private:
    std::filesystem::path folder_;
    std::optional<std::string> previous_;
};

// The ways an operation is stopped: killed (nothing flushed is lost), or a power cut losing every
// change not yet flushed, or the unflushed bytes of files alone; and a test name for each.
std::vector<std::optional<PowerCut>> stops();
std::string stop_name(const std::optional<PowerCut>& stop);

// Starts again on the fixture's folder (the load phase with its recovery), then checks: no game
// file lost, the store agrees with the account folders, nothing of ours left (the import
// folders looked for in `temporary`); then disables every mod (enabling first one recorded
// disabled) and expects each account to hold exactly the game's files.
void check_after_recovery(const CrashFixture& fixture, const std::filesystem::path& temporary);

// A working-folder test whose temporary folder is its own "tmp", so that what an operation
// leaves there can be counted.
class PrivateTemporaryTest : public WorkingFolderTest {
protected:
    void SetUp() override {
        WorkingFolderTest::SetUp();
        temporary_.emplace(root_ / "tmp");
    }
    void TearDown() override {
        temporary_.reset();
        WorkingFolderTest::TearDown();
    }
    const std::filesystem::path& temporary() const { return temporary_->path(); }

private:
    std::optional<TemporaryFolderOverride> temporary_;
};

class CrashTest : public PrivateTemporaryTest {
protected:
    void check_recovered(const CrashFixture& fixture) const { check_after_recovery(fixture, temporary()); }
};

}  // namespace morvik::test_support
