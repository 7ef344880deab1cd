// The game patches its files and the player edits them: backups follow the game at every
// enable, and a disable, delete or replacing import leaves what the enable did not write.
#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include "morvik_core/platform/file_attributes.hpp"
#include "support/mod_packages.hpp"
#include "support/working_folder.hpp"

namespace fs = std::filesystem;

namespace morvik::test_support {
namespace {

using Files = std::map<std::string, std::string>;

// The game's own files of acc1; acc2 has none of the mod's paths.
const Files GAME = {{"data/a.txt", "game a"}, {"data/b.txt", "game b"}, {"keep.txt", "keep"}};
const Files MOD = {{"0000/data/a.txt", "mod a"}, {"0000/data/b.txt", "mod b"}, {"0000/new/c.txt", "mod c"}};

// The helpers the table rows call are public, because the rows' functions stand outside the class.
class GameUpdatesTest : public WorkingFolderTest {
public:
    // The game (or the player) writes or removes a file of an account folder.
    void game_writes(const std::string& account, const std::string& path, const std::string& bytes) {
        write_file_bytes(local_data_ / account / "0000" / path, bytes);
    }
    // Removing a file that is not there is no error, so a mistyped path would go unnoticed here.
    void game_removes(const std::string& account, const std::string& path) {
        fs::remove(local_data_ / account / "0000" / path);
    }
    // Changes its own copy of the files. It can replace or add a path but not take one away.
    static Files with(Files files, const Files& changes) {
        for (const auto& [path, bytes] : changes) files[path] = bytes;
        return files;
    }

protected:
    // acc1 alone gets the game's files; acc2 keeps an empty 0000 folder.
    void SetUp() override {
        WorkingFolderTest::SetUp();
        local_data_ = make_game_tree({"acc1", "acc2"});
        for (const auto& [path, bytes] : GAME) write_file_bytes(local_data_ / "acc1/0000" / path, bytes);
    }
    // Returns the data part of the reply. It checks with EXPECT because an ASSERT cannot stand in
    // a function that returns a value, so after a failed upload the test goes on with whatever
    // came back.
    Json import(bool overwrite = false, const Files& files = MOD) {
        Json result = call("py_upload_mod", Json::array({"Mod.zip", base64_encode(make_mod_zip("Mod", files)), overwrite}));
        EXPECT_EQ(result["status"], "success") << result.dump();
        return result["data"];
    }
    Json ok(std::string_view name, const Json& arguments) {
        Json result = call(name, arguments);
        EXPECT_EQ(result["status"], "success") << result.dump();
        return result["data"];
    }
    Json enable() { return ok("py_toggle_mod", Json::array({"mod", true})); }
    Json disable() { return ok("py_toggle_mod", Json::array({"mod", false})); }
    Files account(const std::string& name) { return tree_files(local_data_ / name / "0000"); }
    // Reads the first entry of the store, which is enough as long as a test imports one mod.
    Json record(const std::string& account) {
        return json_io::parse(read_file_bytes(at("mod/mods.json")))["mods"][0]["backups"][account];
    }
    fs::path local_data_;
};

// For refreshed and kept, which map an account to its files. The warnings are a list, so an empty
// one is Json::array() and not this.
const Json NOTHING = Json::object();

// Each row: what happens around the enable and disable (or delete), what the replies name,
// and what the account folders hold at the end.
struct Row {
    const char* name;
    // Either function may be null, which means that nothing happens at that point.
    std::function<void(GameUpdatesTest&)> before_enable, while_enabled;
    const char* finish;  // "disable" or "delete"
    // refreshed is expected in the reply to the enable, kept in the reply to the disable or
    // delete.
    Json refreshed, kept;
    Files acc1, acc2;
};

class GameUpdatesTable : public GameUpdatesTest, public ::testing::WithParamInterface<Row> {};

TEST_P(GameUpdatesTable, TheGamesNewerFilesStay) {
    const Row& row = GetParam();
    import();
    if (row.before_enable) row.before_enable(*this);
    Json enabled = enable();
    // The two reports belong to opposite ends of the cycle: an enable names files it took into the
    // backup anew, and a disable or delete names files it left alone. The other field has to be
    // empty in each reply.
    EXPECT_EQ(enabled["game_changes"]["refreshed"], row.refreshed);
    EXPECT_EQ(enabled["game_changes"]["kept"], NOTHING);
    if (row.while_enabled) row.while_enabled(*this);
    Json finished = std::string(row.finish) == "delete" ? ok("py_delete_mod", Json::array({"mod"})) : disable();
    EXPECT_EQ(finished["game_changes"]["kept"], row.kept);
    EXPECT_EQ(finished["game_changes"]["refreshed"], NOTHING);
    EXPECT_EQ(finished["game_changes"]["warnings"], Json::array());
    EXPECT_EQ(account("acc1"), row.acc1);
    EXPECT_EQ(account("acc2"), row.acc2);
}

// A change before the enable goes into the backup: data/a.txt is "game a" in the backup from the
// import and "game a, patched" in the account, so it is refreshed and the disable returns the
// patched text. A change made while enabled differs from what the enable wrote, so the file is
// kept and the older backup is not laid over it. A mod file the player removed is no edit to keep:
// the original comes back and nothing is reported.
INSTANTIATE_TEST_SUITE_P(
    Cases, GameUpdatesTable,
    ::testing::Values(
        Row{"PlainCycle", nullptr, nullptr, "disable", NOTHING, NOTHING, GAME, {}},
        Row{"PatchBetweenImportAndEnable",
            [](GameUpdatesTest& t) { t.game_writes("acc1", "data/a.txt", "game a, patched"); }, nullptr, "disable",
            Json{{"acc1", {"data/a.txt"}}}, NOTHING, GameUpdatesTest::with(GAME, {{"data/a.txt", "game a, patched"}}),
            {}},
        Row{"PatchWhileEnabled", nullptr,
            [](GameUpdatesTest& t) { t.game_writes("acc1", "data/b.txt", "game b, patched"); }, "disable", NOTHING,
            Json{{"acc1", {"data/b.txt"}}},
            GameUpdatesTest::with(GAME, {{"data/b.txt", "game b, patched"}}), {}},
        Row{"PatchThenDeleteWhileEnabled", nullptr,
            [](GameUpdatesTest& t) { t.game_writes("acc1", "data/b.txt", "game b, patched"); }, "delete", NOTHING,
            Json{{"acc1", {"data/b.txt"}}},
            GameUpdatesTest::with(GAME, {{"data/b.txt", "game b, patched"}}), {}},
        Row{"GameAddsAFileAtAMissingPath",
            [](GameUpdatesTest& t) { t.game_writes("acc2", "new/c.txt", "the game's c"); }, nullptr, "disable",
            Json{{"acc2", {"new/c.txt"}}}, NOTHING, GAME, {{"new/c.txt", "the game's c"}}},
        Row{"GameAddsAFileWhereTheModAddedOne", nullptr,
            [](GameUpdatesTest& t) { t.game_writes("acc2", "new/c.txt", "the game's c"); }, "disable", NOTHING,
            Json{{"acc2", {"new/c.txt"}}}, GAME, {{"new/c.txt", "the game's c"}}},
        Row{"PlayerEditsAModsFile", nullptr,
            [](GameUpdatesTest& t) { t.game_writes("acc2", "data/a.txt", "mod a, tuned by the player"); }, "disable",
            NOTHING, Json{{"acc2", {"data/a.txt"}}}, GAME, {{"data/a.txt", "mod a, tuned by the player"}}},
        Row{"PlayerRemovesAModsFile", nullptr,
            [](GameUpdatesTest& t) { t.game_removes("acc1", "data/a.txt"); }, "disable",
            NOTHING, NOTHING, GAME, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GameUpdatesTest, PlainCyclesRestoreByteIdenticalOriginalsWithTheirTimes) {
    const fs::path file = local_data_ / "acc1/0000/data/a.txt";
    // Taken before the import, so a backup or a restore that gave the file a new time would show
    // in the loop.
    const auto time = fs::last_write_time(file);
    import();
    for (int cycle = 0; cycle < 3; ++cycle) {
        // Three cycles in a row must report nothing. A restored file that looked different from
        // its backup would turn up as refreshed at the next enable.
        EXPECT_EQ(enable()["game_changes"], (Json{{"refreshed", NOTHING}, {"kept", NOTHING}, {"warnings", Json::array()}}));
        EXPECT_EQ(disable()["game_changes"]["kept"], NOTHING);
        EXPECT_EQ(account("acc1"), GAME);
        EXPECT_EQ(account("acc2"), Files{});
        EXPECT_EQ(fs::last_write_time(file), time);
    }
    // After three cycles the list is still the one the empty account gave at the start; the mod's
    // own files were not taken for the game's.
    EXPECT_EQ(record("acc2"), (Json{{"missing_files", {"data/a.txt", "data/b.txt", "new/c.txt"}}}));
}

TEST_F(GameUpdatesTest, AFileAddedAtAMissingPathLeavesTheList) {
    import();
    // Comes after the import listed this path as missing and before the enable.
    game_writes("acc2", "new/c.txt", "the game's c");
    enable();
    // Had the path stayed on the list, the disable would delete the game's new file. It leaves the
    // list and gets a backup copy instead.
    EXPECT_EQ(record("acc2"), (Json{{"missing_files", {"data/a.txt", "data/b.txt"}}}));
    EXPECT_EQ(read_file_bytes(at("mod/nmod/mod/acc2/0000/new/c.txt")), "the game's c");
}

// An enable stopped part-way left the mod's file in the account: it is no game file, and the
// backup keeps the original, whether the copy kept the stored copy's time or not.
TEST_F(GameUpdatesTest, ALeftoverOfAnInterruptedEnableIsNotBackedUp) {
    import();
    const fs::path stored = at("mod/smod/mod/0000/data/a.txt");
    // Removed first: mingw's copy_file refuses to overwrite.
    fs::remove(local_data_ / "acc1/0000/data/a.txt");
    // acc1's leftover has whatever time copy_file gives it, while acc2's is set to the stored
    // copy's time below. Both must be known as the mod's file, the first one by its contents if
    // its time differs.
    fs::copy_file(stored, local_data_ / "acc1/0000/data/a.txt");
    fs::create_directories(local_data_ / "acc2/0000/data");
    fs::copy_file(stored, local_data_ / "acc2/0000/data/a.txt");
    fs::last_write_time(local_data_ / "acc2/0000/data/a.txt", fs::last_write_time(stored));
    EXPECT_EQ(enable()["game_changes"]["refreshed"], NOTHING);
    EXPECT_EQ(read_file_bytes(at("mod/nmod/mod/acc1/0000/data/a.txt")), "game a");
    disable();
    EXPECT_EQ(account("acc1"), GAME);
    // The leftover in acc2 did not take data/a.txt off the missing list, so the disable removes
    // it.
    EXPECT_EQ(account("acc2"), Files{});
}

TEST_F(GameUpdatesTest, AReplacingImportLeavesThePatchedFile) {
    import();
    enable();
    game_writes("acc1", "data/b.txt", "game b, patched");
    // The new version has data/a.txt alone. data/b.txt is no longer part of the mod, yet the
    // patched file must not be replaced with the old backup.
    Json replaced = import(true, {{"0000/data/a.txt", "mod a 2"}});
    EXPECT_EQ(replaced["status"], "ok");
    EXPECT_EQ(replaced["game_changes"]["kept"], (Json{{"acc1", {"data/b.txt"}}}));
    // After the import the account holds the game's files: data/a.txt is the original again and
    // new/c.txt is gone.
    EXPECT_EQ(account("acc1"), with(GAME, {{"data/b.txt", "game b, patched"}}));
    // The new version's backup holds the game's current file.
    EXPECT_EQ(read_file_bytes(at("mod/nmod/mod/acc1/0000/data/a.txt")), "game a");
}

TEST_F(GameUpdatesTest, EachKeptOrRefreshedFileIsLoggedWithItsAccount) {
    import();
    // Patched before the enable, this file gives the line about differing from the backup.
    // data/b.txt, patched while the mod is on, gives the one about a later change.
    game_writes("acc1", "data/a.txt", "game a, patched");
    enable();
    game_writes("acc1", "data/b.txt", "game b, patched");
    disable();
    EXPECT_EQ(count_lines_containing(log_text(), "INFO - 账号文件夹 acc1 的 data/a.txt 与备份不同"), 1) << log_text();
    EXPECT_EQ(count_lines_containing(log_text(), "INFO - 账号文件夹 acc1 的 data/b.txt 在启用后被游戏或玩家改过"), 1)
        << log_text();
}

TEST_F(GameUpdatesTest, BackupsThatAreGoneAreWarnedOf) {
    import();
    enable();
    // The backup folder is still there with one copy gone, so the warning names that one file.
    fs::remove(at("mod/nmod/mod/acc1/0000/data/a.txt"));
    Json disabled = disable();
    ASSERT_EQ(disabled["game_changes"]["warnings"].size(), 1u) << disabled.dump();
    EXPECT_EQ(disabled["game_changes"]["warnings"][0]["account"], "acc1");
    EXPECT_EQ(disabled["game_changes"]["warnings"][0]["files"], Json::array({"data/a.txt"}));

    enable();
    fs::remove_all(at("mod/nmod/mod/acc1"));
    Json warning = disable()["game_changes"]["warnings"][0];
    // data/a.txt is not named again. The first disable could not restore it, so the game had none
    // at the second enable and there was nothing to lose. new/c.txt was missing from the start.
    EXPECT_EQ(warning["files"], Json::array({"data/b.txt"}));
    EXPECT_NE(warning["message"].get<std::string>().find("备份文件夹不见了"), std::string::npos) << warning.dump();
    // The mod's files are gone; what the backup lost cannot come back.
    EXPECT_EQ(account("acc1"), (Files{{"keep.txt", "keep"}}));
}

TEST_F(GameUpdatesTest, ABackupCopyThatIsGoneIsTakenAgainFromTheGame) {
    import();
    // The mod is not enabled yet, so the account still has the game's own file and the copy can be
    // taken again. It is reported as refreshed.
    fs::remove(at("mod/nmod/mod/acc1/0000/data/a.txt"));
    EXPECT_EQ(enable()["game_changes"]["refreshed"], (Json{{"acc1", {"data/a.txt"}}}));
    disable();
    EXPECT_EQ(account("acc1"), GAME);
}

TEST_F(GameUpdatesTest, DetailsShowWhenTheBackupsLastMatchedTheGame) {
    import();
    Json imported = ok("py_get_mod_details", Json::array())[0]["backups_refreshed_at"];
    ASSERT_TRUE(imported.is_string());
    enable();
    Json enabled = ok("py_get_mod_details", Json::array())[0]["backups_refreshed_at"];
    // Compared as text, so the format has to sort in the order of time and be fine enough to tell
    // an import from an enable right after it.
    EXPECT_GT(enabled.get<std::string>(), imported.get<std::string>());
}

// Whether a file is still what the enable wrote: size and time decide when the time is fine
// (NTFS's 100 ns); a time on whole seconds (FAT's 2 s) lets the contents decide.
struct TimeRow {
    const char* name;
    std::int64_t fraction_ns;  // below the second, of the stored copy's time
    bool kept;                 // a same-size edit that took over the stored copy's time
};

class FileTimeTable : public GameUpdatesTest, public ::testing::WithParamInterface<TimeRow> {};

// Only the contents give the edit away: the size and the time are made equal to the stored copy's.
TEST_P(FileTimeTable, ASameSizeEditWithTheSameTime) {
    const TimeRow& row = GetParam();
    import();
    const fs::path stored = at("mod/smod/mod/0000/data/a.txt");
    // Cut to whole seconds and moved four back, so the time lies in the past. The next step takes
    // off the remainder of two: a count of 13 becomes 9 and then 8, and the row's fraction is
    // added to that.
    const auto whole_two_seconds = std::chrono::floor<std::chrono::seconds>(fs::last_write_time(stored)) -
                                   std::chrono::seconds(4);
    const auto time = whole_two_seconds - (whole_two_seconds.time_since_epoch() % std::chrono::seconds(2)) +
                      std::chrono::duration_cast<fs::file_time_type::duration>(std::chrono::nanoseconds(row.fraction_ns));
    fs::last_write_time(stored, time);
    const std::optional<platform::FileStamp> stamp = platform::file_stamp(stored);
    ASSERT_TRUE(stamp);
    // Reads the time back, because a file system with coarser steps rounds it and the row would
    // then test something else.
    if (stamp->modified_ns % 1'000'000'000 != row.fraction_ns) GTEST_SKIP() << "this system does not keep that time";
    enable();
    const fs::path edited = local_data_ / "acc2/0000/data/a.txt";
    write_file_bytes(edited, "mod A");  // the same size
    // The enable gives its copies the stored copy's time, so the edited file now matches in both
    // size and time.
    fs::last_write_time(edited, time);
    // If the edit is noticed, it is kept and reported. If not, the file passes for the mod's own
    // and is removed, as acc2 had none at that path.
    const Json kept = row.kept ? Json{{"acc2", {"data/a.txt"}}} : NOTHING;
    const Files left = row.kept ? Files{{"data/a.txt", "mod A"}} : Files{};
    EXPECT_EQ(disable()["game_changes"]["kept"], kept);
    EXPECT_EQ(account("acc2"), left);
}

// With a fraction of 0 the time may come from a coarse file system, so the contents are compared
// and "mod A" is found to differ from "mod a". With 123,456,700 ns, a multiple of 100 that NTFS
// can hold, the matching time settles it and the edit goes unseen.
INSTANTIATE_TEST_SUITE_P(Times, FileTimeTable,
                         ::testing::Values(TimeRow{"TwoSecondSteps", 0, true},
                                           TimeRow{"HundredNanosecondSteps", 123'456'700, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvik::test_support
