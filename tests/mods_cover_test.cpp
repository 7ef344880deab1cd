// Account folders that the account cache lacks brought under the enabled mods in one step:
// backups first, all or nothing, and a crash at any point put right at the next start.
#include <algorithm>
#include <optional>

#include <gtest/gtest.h>

#include "morvik_core/startup.hpp"
#include "support/crash_fixture.hpp"
#include "support/mod_packages.hpp"
#include "support/working_folder.hpp"

namespace fs = std::filesystem;

namespace morvik::test_support {
namespace {

const Files MOD_TWO = {{"0000/keep.txt", "mod keep"}};

class CoverTest : public CrashTest {
protected:
    // A, B cached with the mod enabled; C on disk, not cached yet.
    void prepare(const CrashFixture& fixture, bool second_mod = false) {
        Workspace workspace(fixture.root());
        fixture.cache_accounts({"A", "B"});
        ASSERT_EQ(upload_mod_package(workspace, MOD_V1)["status"], "success");
        ASSERT_EQ(invoke(workspace, "py_toggle_mod", Json::array({"mod", true}))["status"], "success");
        if (second_mod) {
            ASSERT_EQ(invoke(workspace, "py_upload_mod", Json::array({"Two.zip", base64_encode(make_mod_zip("Two", MOD_TWO))}))["status"], "success");
            ASSERT_EQ(invoke(workspace, "py_toggle_mod", Json::array({"two", true}))["status"], "success");
        }
    }
    // The cache's names, sorted: a refresh writes them in the platform's listing order.
    static Json cached(const CrashFixture& fixture) {
        return sorted(json_io::read_file(fixture.root() / "Account_name_cache.json")["folder_names"]);
    }
    static Json sorted(Json names) {
        std::sort(names.begin(), names.end());
        return names;
    }
    static Json store(const CrashFixture& fixture) { return json_io::read_file(fixture.root() / "mod/mods.json"); }
    // C as it was: the game's files, no backup for it, not cached.
    static void expect_put_back(const CrashFixture& fixture) {
        EXPECT_EQ(tree_files(fixture.local_data() / "C" / "0000"), game_files("C"));
        EXPECT_EQ(cached(fixture), Json::array({"A", "B"}));
        const Json mods = store(fixture)["mods"];
        for (const auto& entry : mods) {
            EXPECT_FALSE(entry["backups"].contains("C")) << entry["id"];
            EXPECT_FALSE(fs::exists(fixture.root() / "mod/nmod" / entry["id"].get<std::string>() / "C"));
        }
    }
    // C covered: the mods' files over the game's, the game's own in the backup.
    static void expect_covered(const CrashFixture& fixture, bool second_mod = false) {
        Files expected = game_files("C");
        if (second_mod) expected["keep.txt"] = "mod keep";
        expected["data/a.txt"] = "mod a";
        expected["data/b.txt"] = "mod b";
        expected["new/c.txt"] = "mod c";
        EXPECT_EQ(tree_files(fixture.local_data() / "C" / "0000"), expected);
        Json record = store(fixture)["mods"][0]["backups"]["C"];
        EXPECT_EQ(record["missing_files"], Json::array({"new/c.txt"}));
        EXPECT_EQ(tree_files(fixture.root() / "mod/nmod/mod/C/0000"),
                  (Files{{"data/a.txt", "game a C"}, {"data/b.txt", "game b C"}}));
        EXPECT_EQ(cached(fixture), Json::array({"A", "B", "C"}));
    }
};

TEST_F(CoverTest, TheNewFolderGetsBackupsThenTheEnabledModsAndJoinsTheCache) {
    const CrashFixture fixture(root_ / "game-root");
    prepare(fixture);
    Workspace workspace(fixture.root());
    Json reply = invoke(workspace, "py_cover_new_accounts", Json::array());
    ASSERT_EQ(reply["status"], "success") << reply.dump();
    EXPECT_EQ(reply["data"]["added"], Json::array({"C"}));
    EXPECT_EQ(reply["data"]["mods"], Json::parse(R"([{"id":"mod","name":"Mod"}])"));
    EXPECT_EQ(sorted(reply["data"]["cached"]), Json::array({"A", "B", "C"}));
    expect_covered(fixture);
    EXPECT_FALSE(fs::exists(fixture.root() / "operation_journal.json"));
    // Disabling now puts C's own files back too.
    ASSERT_EQ(invoke(workspace, "py_toggle_mod", Json::array({"mod", false}))["status"], "success");
    EXPECT_EQ(tree_files(fixture.local_data() / "C" / "0000"), game_files("C"));
}

TEST_F(CoverTest, WithoutEnabledModsOrNewFoldersItOnlyRefreshesTheCache) {
    const CrashFixture fixture(root_ / "game-root");
    fixture.cache_accounts({"A", "Gone"});
    Workspace workspace(fixture.root());
    Json reply = invoke(workspace, "py_cover_new_accounts", Json::array());
    ASSERT_EQ(reply["status"], "success") << reply.dump();
    EXPECT_EQ(reply["data"]["added"], Json::array({"B", "C"}));
    EXPECT_EQ(reply["data"]["mods"], Json::array());
    EXPECT_EQ(cached(fixture), Json::array({"A", "B", "C"}));
    EXPECT_EQ(tree_files(fixture.local_data() / "C" / "0000"), game_files("C"));
}

TEST_F(CoverTest, AFailureOnTheWayPutsTheNewFolderBackAndLeavesTheCache) {
    const CrashFixture fixture(root_ / "game-root");
    prepare(fixture, true);
    // The first mod's "new" folder cannot be made in C: a file stands in its place.
    write_file_bytes(fixture.local_data() / "C" / "0000" / "new", "in the way");
    Workspace workspace(fixture.root());
    Json reply = invoke(workspace, "py_cover_new_accounts", Json::array());
    EXPECT_EQ(reply["status"], "error") << reply.dump();
    fs::remove(fixture.local_data() / "C" / "0000" / "new");
    expect_put_back(fixture);
    EXPECT_FALSE(fs::exists(fixture.root() / "operation_journal.json"));
}

TEST_F(CoverTest, ALinkInTheNewFolderIsRefusedBeforeAnythingChanges) {
    const CrashFixture fixture(root_ / "game-root");
    prepare(fixture);
    fs::create_directories(root_ / "elsewhere");
    if (!make_folder_link(root_ / "elsewhere", fixture.local_data() / "C" / "0000" / "new")) {
        GTEST_SKIP() << "this system makes no folder links";
    }
    Workspace workspace(fixture.root());
    Json reply = invoke(workspace, "py_cover_new_accounts", Json::array());
    EXPECT_EQ(reply["status"], "error");
    EXPECT_NE(reply["message"].get<std::string>().find("符号链接"), std::string::npos) << reply.dump();
    EXPECT_EQ(cached(fixture), Json::array({"A", "B"}));
    EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
}

// Stopped after each of its changes in turn, then started again: C is either covered and
// cached, or exactly as it was; the next cover then finishes the work. The same after a power
// cut at each of those instants, which undoes every change not yet flushed.
class CoverCrashTest : public CoverTest, public ::testing::WithParamInterface<std::optional<PowerCut>> {};

TEST_P(CoverCrashTest, EveryCrashPointIsRecovered) {
    const std::optional<PowerCut> power_cut = GetParam();
    std::uint64_t total = 0;
    {
        const CrashFixture counting(root_ / "count");
        prepare(counting, true);
        Workspace workspace(counting.root());
        workspace.arm_crash_after(0);
        ASSERT_EQ(invoke(workspace, "py_cover_new_accounts", Json::array())["status"], "success");
        total = workspace.changes_noted();
    }
    ASSERT_GT(total, 4u);
    for (std::uint64_t changes = 1; changes <= total && !HasFailure(); ++changes) {
        SCOPED_TRACE("stopped after change " + std::to_string(changes) + " of " + std::to_string(total));
        const CrashFixture fixture(root_ / ("run" + std::to_string(changes)));
        prepare(fixture, true);
        {
            Workspace workspace(fixture.root());
            workspace.arm_crash_after(changes, power_cut.has_value());
            try {
                invoke(workspace, "py_cover_new_accounts", Json::array());
                EXPECT_EQ(changes, total) << "not stopped";
            } catch (const SimulatedCrash&) {
            }
            if (power_cut) workspace.cut_power(*power_cut);
        }
        {
            // Ends before its folder goes: Windows keeps a folder whose lock file is still open.
            Workspace workspace(fixture.root());
            startup::run_load_phase(workspace);
            EXPECT_FALSE(fs::exists(fixture.root() / "operation_journal.json"));
            if (cached(fixture).size() == 3) {
                expect_covered(fixture, true);
            } else {
                expect_put_back(fixture);
                ASSERT_EQ(invoke(workspace, "py_cover_new_accounts", Json::array())["status"], "success");
                expect_covered(fixture, true);
            }
        }
        fs::remove_all(fixture.root());
    }
}

INSTANTIATE_TEST_SUITE_P(Stops, CoverCrashTest,
                         ::testing::ValuesIn(stops()),
                         [](const auto& info) { return stop_name(info.param); });

}  // namespace
}  // namespace morvik::test_support
