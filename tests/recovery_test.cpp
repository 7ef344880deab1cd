// The load phase's recovery beyond the crash points: leftovers of a killed process, what the
// page hears, and journals that name what is not ours.
#include <cstdlib>

#include <gtest/gtest.h>

#include "morvik_core/startup.hpp"
#include "support/crash_fixture.hpp"
#include "support/working_folder.hpp"

namespace fs = std::filesystem;

namespace morvik::test_support {
namespace {

class RecoveryTest : public WorkingFolderTest {
protected:
    void start_again() {
        Workspace workspace(root_);
        startup::run_load_phase(workspace);
    }
};

TEST_F(RecoveryTest, RemovesOnlyOurAtomicWriteTemporaries) {
    fs::create_directories(at("mod"));
    const std::vector<fs::path> ours = {"Account_name_cache.json.0123456789abcdef.tmp",
                                        "mod/mods.json.fedcba9876543210.tmp"};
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
        Workspace killed(root_);
        killed.arm_crash_after(8);
        EXPECT_THROW(invoke(killed, "py_toggle_mod", Json::array({"mod", true})), SimulatedCrash);
    }
    ASSERT_TRUE(fs::exists(at("operation_journal.json")));
    clear_log();

    Workspace restarted(root_);
    startup::run_load_phase(restarted);
    const std::string notice = "启用 mod mod 时程序意外退出，已将账号文件夹恢复为启用前的状态";
    EXPECT_EQ(count_lines_containing(log_text(), "INFO - " + notice), 1) << log_text();
    Json first = invoke(restarted, "py_get_mods", Json::array());
    EXPECT_EQ(first["data"]["recovery_notices"], Json::array({notice})) << first.dump();
    EXPECT_EQ(first["data"]["mods"][0]["enabled"], false);
    Json second = invoke(restarted, "py_get_mods", Json::array());
    EXPECT_FALSE(second["data"].contains("recovery_notices")) << second.dump();
    EXPECT_FALSE(fs::exists(at("operation_journal.json")));
}

TEST_F(RecoveryTest, AJournalNeverRemovesFoldersThatAreNotOurs) {
    fs::create_directories(at("mod"));
    const fs::path look_alike = root_ / "keep" / "mod_upload_0000000000000000";
    write_file_bytes(look_alike / "file.txt", "user");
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
    EXPECT_EQ(count_lines_containing(log_text(), "无法使用（"), 1) << log_text();
}

}  // namespace
}  // namespace morvik::test_support
