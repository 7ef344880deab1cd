// Work that writes into account folders waits for the game: while another program holds files
// there open, it is refused before anything changes, naming the program.
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "morvik_core/platform/file_holders.hpp"
#include "morvik_core/running_game.hpp"
#include "support/holding_program.hpp"
#include "support/mod_packages.hpp"
#include "support/working_folder.hpp"

namespace fs = std::filesystem;

namespace morvik::test_support {
namespace {

using Files = std::map<std::string, std::string>;
using Folders = std::set<fs::path>;

// The whole message is compared, so this is exactly what one holder named Game.exe must produce,
// as set up by held_by({"Game.exe"}).
const std::string HELD_BY_GAME = "游戏正在运行（Game.exe），请先退出游戏再操作";

// Only acc2 has a LocalSave folder beside its LocalData one. That lets the expected folder sets
// tell an operation that covers both places from one that covers LocalData alone.
class RunningGameTest : public WorkingFolderTest {
protected:
    // The mod's single file exists in acc1 with other content and is absent from acc2, so enabling
    // it replaces a file in one account and adds one in the other. A failed import ends SetUp with
    // a fatal failure, and the test body does not run.
    void SetUp() override {
        WorkingFolderTest::SetUp();
        local_data_ = make_game_tree({"acc1", "acc2"});
        local_save_ = root_ / "game" / "LocalSave";
        write_file_bytes(local_data_ / "acc1/0000/data/a.txt", "game a");
        write_file_bytes(local_data_ / "acc2/0000/save.dat", "save");
        write_file_bytes(local_save_ / "acc2/settings.ini", "settings");
        Json imported = call("py_upload_mod", Json::array({"Mod.zip", base64_encode(make_mod_zip("Mod", {{"0000/data/a.txt", "mod a"}}))}));
        ASSERT_EQ(imported["status"], "success") << imported.dump();
    }
    Json toggle(bool enable) { return call("py_toggle_mod", Json::array({"mod", enable})); }
    // Every lookup from now on finds the programs holding files, and is remembered.
    void held_by(std::vector<std::string> programs) {
        // Each lookup appends one set, so asked_.size() counts the lookups. Normalized paths in a
        // set make the comparison independent of spelling, order and duplicates. The program list
        // is captured by value because the lambda outlives this call.
        workspace().set_holder_lookup([this, programs](const std::vector<fs::path>& folders) {
            asked_.emplace_back();
            for (const auto& folder : folders) asked_.back().insert(folder.lexically_normal());
            return platform::FileHolders{programs, {}};
        });
    }
    // Everything the player owns that an operation could change.
    Files snapshot() {
        // A store file that does not exist is left out of the map, so creating one shows up as a
        // difference just as changing one does.
        Files files = tree_files(root_ / "game");
        for (const char* store : {"mod/mods.json", "storehouse.json", "Account_name_cache.json"}) {
            if (fs::exists(at(store))) files[store] = read_file_bytes(at(store));
        }
        return files;
    }
    // A reply that is not an error becomes text no expected message equals, so a failed comparison
    // prints the full reply.
    static std::string error_of(const Json& result) {
        return result["status"] == "error" ? result["message"].get<std::string>() : "success: " + result.dump();
    }
    // Entries are matched by their original folder name; with no match the result is a JSON null.
    Json book_id_of(const std::string& folder) {
        for (const auto& entry : json_io::parse(read_file_bytes(at("storehouse.json")))) {
            if (entry.value("original_file", "") == folder) return entry["id"];
        }
        return nullptr;
    }

    fs::path local_data_;
    fs::path local_save_;
    std::vector<Folders> asked_;
};

TEST_F(RunningGameTest, EveryOperationOnAccountFoldersIsRefusedBeforeAnyChange) {
    // Both setup calls run before a fake lookup is installed, so they are not refused. With
    // syncing on, the account cases below are expected to ask about LocalSave/acc2 too.
    ASSERT_EQ(call("py_set_sync_game_settings", Json::array({true}))["status"], "success");
    ASSERT_EQ(call("py_set_primary_account", Json::array({"acc1", false}))["status"], "success");
    const Json acc1_entry = book_id_of("acc1");
    const Folders both_accounts{local_data_ / "acc1", local_data_ / "acc2"};
    struct Case {
        const char* name;
        const char* call_name;
        Json arguments;
        Folders folders;  // what the operation touches, so what it asks about
        // Whether the mod has to be enabled before the call; true makes the loop enable it first.
        bool mod_enabled;
    };
    // The order matters: "enable" needs a disabled mod, and no step disables it again once a later
    // case has enabled it.
    const std::vector<Case> cases = {
        {"enable", "py_toggle_mod", Json::array({"mod", true}), both_accounts, false},
        {"disable", "py_toggle_mod", Json::array({"mod", false}), both_accounts, true},
        {"delete of an enabled mod", "py_delete_mod", Json::array({"mod"}), both_accounts, true},
        {"rename with its LocalSave twin", "py_rename_file",
         Json::array({local_data_.string(), "acc2", "acc3"}), {local_data_ / "acc2", local_save_ / "acc2"}, true},
        {"primary account recycling the others", "py_set_primary_account", Json::array({"acc1", true}),
         {local_data_ / "acc2", local_save_ / "acc2"}, true},
        {"keep only one account", "py_keep_only_account", Json::array({"acc1", acc1_entry}),
         {local_data_ / "acc2", local_save_ / "acc2"}, true},
    };
    for (const Case& c : cases) {
        // Removes the previous case's fake lookup; with it still in place, the preparing toggle
        // would be refused as well.
        workspace().set_holder_lookup(nullptr);
        if (c.mod_enabled) {
            ASSERT_EQ(toggle(true)["status"], "success") << c.name;
        }
        held_by({"Game.exe"});
        asked_.clear();
        // Taken after the preparing toggle, so the files that toggle wrote count as the starting
        // state and not as a change.
        const Files before = snapshot();
        EXPECT_EQ(error_of(call(c.call_name, c.arguments)), HELD_BY_GAME) << c.name;
        // Has to be fatal, since the next line reads asked_[0].
        ASSERT_EQ(asked_.size(), 1u) << c.name;
        EXPECT_EQ(asked_[0], c.folders) << c.name;
        EXPECT_EQ(snapshot(), before) << c.name;
        // The refusal must come even before an operation journal is left on disk.
        EXPECT_FALSE(fs::exists(at("operation_journal.json"))) << c.name;
    }
}

// The mod was never enabled here, so neither disabling nor deleting it has account files to
// restore. The fake would report Game.exe, so a needless lookup would show in asked_ and could
// also turn a success into a refusal.
TEST_F(RunningGameTest, WorkThatWritesNoAccountFolderDoesNotAsk) {
    held_by({"Game.exe"});
    EXPECT_EQ(toggle(false)["data"]["status"], "no_change");
    EXPECT_EQ(call("py_set_primary_account", Json::array({"acc1", false}))["status"], "success");
    EXPECT_EQ(call("py_delete_mod", Json::array({"mod"}))["status"], "success");
    EXPECT_TRUE(asked_.empty());
}

TEST_F(RunningGameTest, TheRefusalNamesEveryProgramOrTheHeldFile) {
    const std::vector<fs::path> folders{local_data_ / "acc1", local_data_ / "acc2"};
    struct Case {
        platform::FileHolders holders;
        std::string message;
    };
    // Several programs are joined with "、". With no program name, the held file is shown starting
    // at its account folder: .../acc2/0000/save.dat becomes acc2/0000/save.dat.
    const std::vector<Case> cases = {
        {{{"Game.exe", "Launcher.exe"}, {}}, "游戏正在运行（Game.exe、Launcher.exe），请先退出游戏再操作"},
        {{{}, local_data_ / "acc2" / "0000" / "save.dat"},
         "游戏正在运行（文件 " + (fs::path("acc2") / "0000" / "save.dat").string() +
             " 正被其他程序占用），请先退出游戏再操作"},
    };
    for (const Case& c : cases) EXPECT_EQ(running_game::refusal_message(c.holders, folders), c.message);
}

// The real thing: another process holds an account's file open.
TEST_F(RunningGameTest, AProgramHoldingAnAccountFileBlocksTheEnableUntilItEnds) {
    const Files before = snapshot();
    // No fake lookup is installed, so the toggle has to find this process by itself.
    HoldingProgram game(local_data_ / "acc2" / "0000" / "save.dat");
    const std::string holder = running_under_wine()
                                   ? "文件 " + (fs::path("acc2") / "0000" / "save.dat").string() + " 正被其他程序占用"
                                   : HoldingProgram::name();
    EXPECT_EQ(error_of(toggle(true)), "游戏正在运行（" + holder + "），请先退出游戏再操作");
    EXPECT_EQ(snapshot(), before);
    // The same toggle must succeed once the file is released, which shows the refusal left nothing
    // behind that blocks a retry.
    game.end();
    Json enabled = toggle(true);
    EXPECT_EQ(enabled["data"]["status"], "ok") << enabled.dump();
    EXPECT_EQ(read_file_bytes(local_data_ / "acc2/0000/data/a.txt"), "mod a");
}

TEST_F(RunningGameTest, OnlyFilesBelowTheFoldersCount) {
    // "acc1" is a prefix of "acc10"'s name, not its folder.
    write_file_bytes(local_data_ / "acc10" / "save.dat", "other");
    HoldingProgram game(local_data_ / "acc10" / "save.dat");
    // The next check, with acc10 added, proves the holder can be seen, so this false result comes
    // from the folder boundary. A missing folder and an empty list also give no holders instead of
    // failing.
    EXPECT_FALSE(platform::find_file_holders({local_data_ / "acc1"}).any());
    EXPECT_TRUE(platform::find_file_holders({local_data_ / "acc1", local_data_ / "acc10"}).any());
    EXPECT_FALSE(platform::find_file_holders({local_data_ / "gone"}).any());
    EXPECT_FALSE(platform::find_file_holders({}).any());
}

TEST_F(RunningGameTest, FilesThisProgramHoldsDoNotCount) {
    // Wine cannot name holders; its fall-back cannot tell this program from another.
    if (running_under_wine()) GTEST_SKIP() << "Wine has no Restart Manager";
    std::ifstream own(local_data_ / "acc2" / "0000" / "save.dat");
    // Without an open file the check below would pass for the wrong reason; the stream stays open
    // until the test ends.
    ASSERT_TRUE(own.is_open());
    EXPECT_FALSE(platform::find_file_holders({local_data_ / "acc2"}).any());
}

TEST_F(RunningGameTest, AnAccountFolderReachedThroughALinkIsStillSeen) {
    fs::path linked = root_ / "linked";
    if (!make_folder_link(local_data_ / "acc2", linked)) GTEST_SKIP() << "no folder links here";
    // The file is opened by its real path but searched for through the link, so comparing the path
    // texts alone would miss it.
    HoldingProgram game(local_data_ / "acc2" / "0000" / "save.dat");
    EXPECT_TRUE(platform::find_file_holders({linked}).any());
}

}  // namespace
}  // namespace morvik::test_support
