// The load phase's recovery beyond the crash points: leftovers of a killed process, what the
// page hears, and journals that name what is not ours.
#include <cstdlib>

#include <gtest/gtest.h>

#include "morvik_core/startup.hpp"
#include "support/crash_fixture.hpp"
#include "support/mod_packages.hpp"
#include "support/working_folder.hpp"

namespace fs = std::filesystem;

namespace morvik::test_support {
namespace {

// Leaves the traces of an interrupted run in the working folder, runs the load phase on a new
// Workspace over the same root_, and checks what it did. The traces are temporaries of atomic
// writes and operation_journal.json, either left by a simulated crash or written by hand. Results
// are read from the files, from the log and from the recovery_notices of py_get_mods. In every
// journal test the journal is gone afterwards, whether it was followed, refused or unreadable.
class RecoveryTest : public WorkingFolderTest {
protected:
    // Stands for one program start: nothing carries over but the disk. The Workspace is dropped on
    // return, and its notices with it, so tests that read notices make their own.
    void start_again() {
        Workspace workspace(root_);
        startup::run_load_phase(workspace);
    }
};

TEST_F(RecoveryTest, RemovesOnlyOurAtomicWriteTemporaries) {
    fs::create_directories(at("mod"));
    // A temporary is ours when 16 hex digits stand between ".json." and ".tmp" and it lies in the
    // working folder or in mod.
    const std::vector<fs::path> ours = {"Account_name_cache.json.0123456789abcdef.tmp",
                                        "mod/mods.json.fedcba9876543210.tmp"};
    // Each of these misses one condition: no .json part, no digits, 4 digits instead of 16, and
    // the right shape but inside the game folder.
    const std::vector<fs::path> not_ours = {"notes.tmp", "mod/mods.json.tmp", "x.json.0123.tmp",
                                            "game/LocalData/a.json.0123456789abcdef.tmp"};
    for (const auto& file : ours) write_file_bytes(at(file), "{");
    for (const auto& file : not_ours) write_file_bytes(at(file), "user");
    start_again();
    for (const auto& file : ours) EXPECT_FALSE(fs::exists(at(file))) << file;
    for (const auto& file : not_ours) EXPECT_EQ(read_file_bytes(at(file)), "user") << file;
    EXPECT_EQ(count_lines_containing(log_text(), "INFO - 已清理上次异常退出留下的 2 个临时文件"), 1) << log_text();
}

TEST_F(RecoveryTest, TheFirstModListingTellsWhatRecoveryDid) {
    CrashFixture fixture(root_);
    fixture.cache_accounts(CRASH_ACCOUNTS);
    ASSERT_EQ(upload_mod_package(workspace(), MOD_V1)["status"], "success");
    {
        // The scope ends the killed Workspace before the next start, so recovery works from the
        // disk alone.
        Workspace killed(root_);
        // The crash has to fall after the journal is written and before it is removed; the check
        // for the journal below guards that. If the steps of enabling a mod change, this count may
        // need to change too.
        killed.arm_crash_after(8);
        EXPECT_THROW(invoke(killed, "py_toggle_mod", Json::array({"mod", true})), SimulatedCrash);
    }
    ASSERT_TRUE(fs::exists(at("operation_journal.json")));
    // Drops the lines of the upload and the crashed call, so the count below covers recovery
    // alone.
    clear_log();

    Workspace restarted(root_);
    startup::run_load_phase(restarted);
    const std::string notice = "启用 mod mod 时程序意外退出，已将账号文件夹恢复为启用前的状态";
    EXPECT_EQ(count_lines_containing(log_text(), "INFO - " + notice), 1) << log_text();
    Json first = invoke(restarted, "py_get_mods", Json::array());
    EXPECT_EQ(first["data"]["recovery_notices"], Json::array({notice})) << first.dump();
    EXPECT_EQ(first["data"]["mods"][0]["enabled"], false);
    Json second = invoke(restarted, "py_get_mods", Json::array());
    // A notice is handed out once. The next listing has no recovery_notices key at all, rather
    // than an empty list.
    EXPECT_FALSE(second["data"].contains("recovery_notices")) << second.dump();
    EXPECT_FALSE(fs::exists(at("operation_journal.json")));
}

TEST_F(RecoveryTest, AJournalNeverRemovesFoldersThatAreNotOurs) {
    fs::create_directories(at("mod"));
    // The folder is named like an upload folder and the journal calls it temporary, but it lies
    // under keep; neither the name nor the journal's word is enough to have it removed.
    const fs::path look_alike = root_ / "keep" / "mod_upload_0000000000000000";
    write_file_bytes(look_alike / "file.txt", "user");
    // The mod_id climbs two levels, so a path built from it unchecked would lead out of the mod
    // folder.
    write_file_bytes(at("operation_journal.json"),
                     Json{{"operation", "import"}, {"mod_id", "../.."}, {"phase", "store"},
                          {"temporary_folder", look_alike.string()}}
                         .dump());
    start_again();
    EXPECT_EQ(read_file_bytes(look_alike / "file.txt"), "user");
    EXPECT_TRUE(fs::exists(at("mod/mods.json")));
    EXPECT_FALSE(fs::exists(at("operation_journal.json")));

    write_file_bytes(at("operation_journal.json"), "{not json");
    start_again();
    EXPECT_FALSE(fs::exists(at("operation_journal.json")));
    // The log was not cleared between the two starts, so one match means the first journal, which
    // did parse, was not reported as unusable.
    EXPECT_EQ(count_lines_containing(log_text(), "无法使用（"), 1) << log_text();
}

// Journals that name folders outside the working folder and the game folders of the settings
// (a damaged or copied journal): nothing there is touched, and the player is told.
TEST_F(RecoveryTest, AJournalNamingFoldersOutsideIsRefusedAndTold) {
    const fs::path local_data = make_game_tree({"A", "B"});
    const fs::path local_save = local_data.parent_path() / "LocalSave";
    write_file_bytes(local_data / "A/0000/data/a.txt", "game a");
    ASSERT_EQ(call("py_upload_mod", Json::array({"Mod.zip", base64_encode(make_mod_zip("Mod", {{"0000/data/a.txt", "mod"}}))}))["status"],
              "success");
    // The mod is really enabled, so the disable and delete journals below name something that
    // could be acted on; their paths are what gets them refused.
    ASSERT_EQ(call("py_toggle_mod", Json::array({"mod", true}))["data"]["status"], "ok");
    // Beside the working folder, outside it.
    const fs::path elsewhere = root_.parent_path() / (root_.filename().string() + "-elsewhere");
    const std::string outside = elsewhere.string();
    struct Case {
        const char* name;
        Json journal;
        std::string refused;
    };
    // Each journal mixes in one place that is out of bounds, and refused is the text the notice
    // must name. One bad path refuses the whole journal: quick create has a valid LocalData folder
    // and a bad LocalSave, and A must still stay; the rename is fine on the LocalData side and its
    // twin is not. Renaming LocalData itself is refused because only folders inside it are
    // accounts. For a bad account name the notice joins folder and name with " / ".
    const std::vector<Case> cases = {
        {"disable restoring into another folder",
         {{"operation", "disable"}, {"mod_id", "mod"}, {"local_data", outside}, {"accounts", {"A"}}}, outside},
        {"primary recycling another folder's entries",
         {{"operation", "primary"}, {"local_data", outside}, {"folders", {"X"}}, {"local_save", ""},
          {"local_save_folders", Json::array()}},
         outside},
        {"quick create recycling another folder's entry",
         {{"operation", "quick_create"}, {"phase", "folders"}, {"book", "storehouse.json"}, {"name", "n"},
          {"local_data", local_data.string()}, {"folder", "A"}, {"local_save", outside}},
         outside},
        {"rename whose twin is elsewhere",
         {{"operation", "rename"}, {"old_name", "X"}, {"new_name", "B"}, {"old_path", (local_data / "X").string()},
          {"new_path", (local_data / "B").string()},
          {"twin", {{"old_path", (elsewhere / "X").string()}, {"new_path", (elsewhere / "B").string()}}}},
         (elsewhere / "X").string()},
        {"rename of a folder above the game folder",
         {{"operation", "rename"}, {"old_name", "LocalData"}, {"new_name", "Gone"},
          {"old_path", local_data.string()}, {"new_path", (local_data.parent_path() / "Gone").string()},
          {"twin", nullptr}},
         local_data.string()},
        {"an account name that climbs out",
         {{"operation", "delete"}, {"mod_id", "mod"}, {"local_data", local_data.string()}, {"accounts", {"../../elsewhere"}}},
         local_data.string() + " / ../../elsewhere"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so damage done by one journal cannot hide behind another.
        fs::remove_all(elsewhere);
        write_file_bytes(elsewhere / "X/file.txt", "user");
        const Files before_local_data = tree_files(local_data);
        const Files before_local_save = tree_files(local_save);
        write_file_bytes(at("operation_journal.json"), c.journal.dump());
        clear_log();
        Workspace restarted(root_);
        startup::run_load_phase(restarted);
        EXPECT_EQ(tree_files(elsewhere), (Files{{"X/file.txt", "user"}}));
        EXPECT_EQ(tree_files(local_data), before_local_data);
        EXPECT_EQ(tree_files(local_save), before_local_save);
        EXPECT_FALSE(fs::exists(at("operation_journal.json")));
        const std::string notice = "上次未完成的操作记录指向工作文件夹和游戏文件夹以外的位置，已拒绝按其恢复: " + c.refused;
        // The array must match exactly: one notice and no second message about a restore.
        EXPECT_EQ(invoke(restarted, "py_get_mods", Json::array())["data"]["recovery_notices"], Json::array({notice}));
        EXPECT_EQ(count_lines_containing(log_text(), "ERROR - " + notice), 1) << log_text();
    }
    // After all cases the mod is still enabled, so neither the disable nor the delete journal was
    // carried out.
    EXPECT_EQ(json_io::read_file(at("mod/mods.json"))["mods"][0]["enabled"], true);
    // This folder lies outside root_, so the test removes it itself.
    fs::remove_all(elsewhere);
}

}  // namespace
}  // namespace morvik::test_support
