// Account folder rename: checks before anything moves, the LocalSave twin and its roll-back,
// the permission retry, the cache, and every mod's backups following the new name.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "account_fixture.hpp"
#include "morvik_core/filesystem.hpp"
#include "morvik_core/platform/rename.hpp"

namespace fs = std::filesystem;
using namespace morvik;
using namespace morvik::test_support;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

namespace {

// Renames account folders through py_rename_file and checks everything that goes by the folder's
// name: LocalData, the LocalSave twin, the name cache, each mod's backups and the account book.
// Names, path and both sides are checked before the first move. Then LocalData is renamed, and
// with sync on LocalSave as well, with LocalData put back if that fails. Backups follow once the
// folders have moved; a failure there is answered as an error, but the rename stands. Tests that
// need a move to fail swap the Workspace's rename function or make a file or folder immutable.
class RenameTest : public AccountFixture {
protected:
    void SetUp() override {
        AccountFixture::SetUp();
        local_data_ = make_game_tree({"A", "B"});
        local_save_ = root_ / "game" / "LocalSave";
        // A holds a different file on each side, so a test can tell which folder's content arrived
        // under the new name.
        write_file_bytes(local_data_ / "A" / "0000" / "save.dat", "game data");
        write_file_bytes(local_save_ / "A" / "settings.ini", "settings");
    }
    Json rename(const Json& original, const Json& renamed) {
        return rename_in(local_data_.string(), original, renamed);
    }
    // Takes the path as Json too, so wrong types can be sent; rename() fills in the LocalData
    // folder of the settings.
    Json rename_in(const Json& path, const Json& original, const Json& renamed) {
        return call("py_rename_file", Json::array({path, original, renamed}));
    }
    // ASSERT_EQ needs a function that returns void, and on failure it leaves only this helper, not
    // the test that called it.
    void sync_on() { ASSERT_EQ(call("py_set_sync_game_settings", Json::array({true}))["status"], "success"); }

    static std::vector<std::string> entries_of(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        return names;
    }
    Json cached_names() const { return json_io::parse(read_file_bytes(at("Account_name_cache.json")))["folder_names"]; }
    std::string store_bytes() const { return read_file_bytes(at("mod/mods.json")); }
    Json store() const { return json_io::parse(store_bytes()); }
    void write_store(const Json& mods) const { write_file_bytes(at("mod/mods.json"), Json{{"mods", mods}}.dump(4)); }
    // Backups lie under mod/nmod by mod id and then by account name, so a rename has to move one
    // folder per mod.
    fs::path backup(const std::string& mod, const std::string& account) const {
        return at("mod/nmod") / mod / account;
    }

    // The whole state a refused rename must leave alone.
    std::string snapshot() const {
        std::string state;
        // Covers the folder names directly in LocalData and LocalSave, sorted because directory
        // order is unspecified, and the exact bytes of cache and store. It reads mods.json, so
        // tests call write_store before the first snapshot. Changes inside an account folder do
        // not show here.
        for (const fs::path& folder : {local_data_, local_save_}) {
            std::vector<std::string> names = entries_of(folder);
            std::sort(names.begin(), names.end());
            for (const auto& name : names) state += name + ";";
        }
        state += read_file_bytes(at("Account_name_cache.json"));
        return state + read_file_bytes(at("mod/mods.json"));
    }

    fs::path local_data_;
    fs::path local_save_;
};

// A rename function that refuses chosen renames and counts every attempt.
struct RefusingRename {
    // An empty error_code lets the rename through; any other is returned in its place.
    std::function<std::error_code(const fs::path&, const fs::path&, int attempt)> refuse;
    // Shared because std::function copies what it holds: the Workspace's copy and the test must
    // see the same counter.
    std::shared_ptr<std::atomic<int>> attempts = std::make_shared<std::atomic<int>>(0);

    RenameFunction function() const {
        // Captures copies of both members rather than this, so the function does not depend on
        // where the struct lives.
        return [refuse = refuse, attempts = attempts](const fs::path& from, const fs::path& to) {
            // Counted before the decision, so refused attempts are included and the first attempt
            // is number 1.
            int attempt = ++*attempts;
            if (std::error_code refused = refuse(from, to, attempt)) return refused;
            // Renames that are let through really happen on disk, so the checks of the folders
            // stay meaningful.
            return platform::rename_no_replace(from, to);
        };
    }
};

std::error_code refused(std::errc code) { return std::make_error_code(code); }

TEST_F(RenameTest, WithSyncOffOnlyTheLocalDataFolderIsRenamed) {
    Json reply = rename("A", "A2");
    EXPECT_EQ(reply.dump(), R"({"status":"success","data":true})");
    EXPECT_THAT(entries_of(local_data_), UnorderedElementsAre("A2", "B"));
    EXPECT_EQ(read_file_bytes(local_data_ / "A2" / "0000" / "save.dat"), "game data");
    // The LocalSave folder keeps its old name with sync off, although it has a folder A as well.
    EXPECT_THAT(entries_of(local_save_), UnorderedElementsAre("A", "B"));
    std::vector<std::string> cached = cached_names();
    EXPECT_THAT(cached, UnorderedElementsAre("A2", "B"));
    EXPECT_EQ(count_lines_containing(log_text(), "INFO - 文件重命名成功"), 1);
}

TEST_F(RenameTest, WithSyncOnTheLocalSaveTwinIsRenamedToo) {
    sync_on();
    ASSERT_EQ(rename("A", "新名字")["data"], true);
    EXPECT_THAT(entries_of(local_data_), UnorderedElementsAre("新名字", "B"));
    EXPECT_THAT(entries_of(local_save_), UnorderedElementsAre("新名字", "B"));
    EXPECT_EQ(read_file_bytes(local_save_ / "新名字" / "settings.ini"), "settings");
}

TEST_F(RenameTest, ALeadingTildeStandsForTheHomeFolder) {
    const char* previous = std::getenv("HOME");
    // Copied at once, because the setenv below may overwrite the text getenv points to.
    std::string saved = previous ? previous : "";
    ::setenv("HOME", (root_ / "game").c_str(), 1);
    // With game as the home folder, "~/LocalData" means the LocalData folder of the settings. HOME
    // belongs to the whole process, so it is put back before the checks.
    Json reply = rename_in("~/LocalData", "A", "A2");
    ::setenv("HOME", saved.c_str(), 1);
    EXPECT_EQ(reply["data"], true) << reply.dump();
    EXPECT_TRUE(fs::exists(local_data_ / "A2"));
}

TEST_F(RenameTest, BadNamesAndPathsAreRefusedBeforeAnythingMoves) {
    write_store(Json::array());
    const std::string before = snapshot();
    // Covers empty and dot names, both separators, a drive prefix and values that are not text.
    // The explicit length 3 keeps the zero byte inside the string; without it the name would be
    // cut to a valid "x".
    const Json bad_names[] = {"", ".", "..", "a/b", "a\\b", "C:x", "../B", std::string("x\0y", 3), 5, nullptr,
                              Json::array({"A"}), Json::object()};
    for (const auto& name : bad_names) {
        // Each bad name is tried as the old and as the new name, beside a valid partner, so both
        // arguments must be checked.
        for (const auto& [original, renamed] : {std::pair{name, Json("A2")}, std::pair{Json("A"), name}}) {
            Json reply = rename(original, renamed);
            EXPECT_EQ(reply["status"], "error") << name.dump();
            if (name.is_string()) {
                EXPECT_EQ(reply["message"], "文件夹名称无效: " + name.dump() +
                                                "（只能是单个文件夹名，不能包含路径分隔符、盘符、“.” 或 “..”）");
            } else {
                EXPECT_THAT(reply["message"].get<std::string>(), HasSubstr("必须是文件夹名称字符串"));
            }
        }
    }
    // One past the 255 bytes that common file systems allow in a name.
    expect_error(rename("A", std::string(256, 'n')), "文件夹名称过长: \"" + std::string(256, 'n') + "\"");
    // Windows reserves these whatever the letter case, the extension or a trailing space, and they
    // are refused on every platform. The message repeats the name as it was sent.
    for (const char* reserved : {"NUL", "con.txt", "Com9", "aux "}) {
        expect_error(rename("A", reserved), std::string("文件夹名称是 Windows 保留的名称，不能使用: ") + reserved);
    }
    for (const Json& path : {Json(""), Json("  "), Json(5), Json(nullptr)}) {
        expect_error(rename_in(path, "A", "A2"), "path 必须是非空的文件夹路径");
    }
    EXPECT_EQ(snapshot(), before);
}

TEST_F(RenameTest, OnlyFoldersInTheLocalDataFolderOfTheSettingsAreRenamed) {
    write_store(Json::array());
    write_file_bytes(root_ / "other" / "A" / "file", "not a game file");
    sync_on();
    const std::string before = snapshot();
    struct Case {
        std::string path;
        const char* original;
    };
    // The folders named here exist, so the refusal rests on where they lie and not on a failed
    // lookup. Among them are LocalData itself, seen from its parent, a folder one level too deep,
    // and a path that starts in LocalData and leaves it through "..".
    const Case cases[] = {
        {(root_ / "other").string(), "A"},
        {(root_ / "game").string(), "LocalData"},
        {local_save_.string(), "A"},
        {(local_data_ / "A").string(), "0000"},
        {(local_data_ / "..").string(), "LocalData"},
        {"other", "A"},
    };
    for (const auto& c : cases) {
        expect_error(rename_in(c.path, c.original, "renamed"), "只能重命名设置中 LocalData 文件夹里的账号文件夹: " + c.path);
        EXPECT_EQ(snapshot(), before) << c.path;
    }
    EXPECT_TRUE(fs::exists(root_ / "other" / "A" / "file"));
    EXPECT_TRUE(fs::exists(local_data_ / "A" / "0000"));

    // The same folder spelled another way, or reached through a link, is the LocalData folder.
    fs::create_directory_symlink(local_data_, root_ / "linked");
    // Each rename starts from the name the previous one gave, A to A2 to A3 to A4, so a step that
    // did nothing would break the next.
    ASSERT_EQ(rename_in(local_data_.string() + "/", "A", "A2")["data"], true);
    ASSERT_EQ(rename_in((local_data_ / "." ).string(), "A2", "A3")["data"], true);
    ASSERT_EQ(rename_in((root_ / "linked").string(), "A3", "A4")["data"], true);
    EXPECT_THAT(entries_of(local_data_), UnorderedElementsAre("A4", "B"));
    EXPECT_THAT(entries_of(local_save_), UnorderedElementsAre("A4", "B"));

    // Without a LocalData folder in the settings nothing is renamed.
    write_file_bytes(at("Default address.json"),
                     Json{{"Default address", ""}, {"LocalSave address", ""}, {"sync_game_settings", false}}.dump());
    // The same path was accepted a moment ago; what changed is that the settings no longer name a
    // folder.
    expect_error(rename("A4", "A5"), "只能重命名设置中 LocalData 文件夹里的账号文件夹: " + local_data_.string());
    EXPECT_THAT(entries_of(local_data_), UnorderedElementsAre("A4", "B"));
}

TEST_F(RenameTest, ChecksOfBothSidesComeBeforeAnyRename) {
    write_store(Json::array());
    // An existence test that follows links would say this name is free, as the link's target is
    // missing, yet the name is taken in the folder.
    fs::create_symlink(root_ / "nowhere", local_data_ / "dangling");
    fs::create_directories(local_save_ / "taken");
    const std::string data = local_data_.string() + "/";
    const std::string save = local_save_.string() + "/";
    struct Case {
        bool sync;
        const char* original;
        const char* renamed;
        std::string message;
    };
    // Renaming A to itself counts as a taken target. In the last case LocalData alone could be
    // renamed; "taken" exists in LocalSave only, and the call must find that out before it moves
    // B.
    const Case cases[] = {
        {false, "Z", "Z2", "游戏文件不存在: " + data + "Z"},
        {false, "A", "B", "目标文件已存在: " + data + "B"},
        {false, "A", "A", "目标文件已存在: " + data + "A"},
        {false, "A", "dangling", "目标文件已存在: " + data + "dangling"},
        {true, "B", "taken", "LocalSave 中目标文件夹已存在: " + save + "taken"},
    };
    const std::string before = snapshot();
    for (const auto& c : cases) {
        ASSERT_EQ(call("py_set_sync_game_settings", Json::array({c.sync}))["status"], "success");
        expect_error(rename(c.original, c.renamed), c.message);
        EXPECT_EQ(snapshot(), before) << c.original << " -> " << c.renamed;
    }
    EXPECT_EQ(count_lines_containing(log_text(), "ERROR - 游戏文件不存在: " + data + "Z"), 1);
    EXPECT_EQ(count_lines_containing(log_text(), "ERROR - 目标文件已存在: " + data + "B"), 1);

    // Comes after the loop because it changes the folders the snapshot was taken of.
    fs::remove_all(local_save_ / "A");
    sync_on();
    // With sync on, a missing twin is an error and not a reason to rename one side alone.
    expect_error(rename("A", "A2"), "LocalSave 中不存在文件夹: " + save + "A");
    EXPECT_EQ(count_lines_containing(log_text(), "ERROR - LocalSave 中不存在对应文件夹: " + save + "A"), 1);
    EXPECT_TRUE(fs::exists(local_data_ / "A"));
}

TEST_F(RenameTest, WithSyncOnAndNoLocalSaveFolderAnywhereNothingMoves) {
    sync_on();
    // Written after sync_on, so this file decides: sync stays on and the LocalSave setting is
    // empty.
    write_file_bytes(at("Default address.json"),
                     Json{{"Default address", local_data_.string()},
                          {"LocalSave address", ""},
                          {"sync_game_settings", true}}
                         .dump());
    // Takes away the fallback as well, the folder beside LocalData.
    fs::rename(local_save_, root_ / "game" / "Elsewhere");
    const std::string message = "同步游戏设置已启用，但未找到 LocalSave 目录。请在设置中重新保存正确的 LocalData 路径。";
    expect_error(rename("A", "A2"), message);
    // The log line carries a reason after the text that the page receives.
    EXPECT_EQ(count_lines_containing(log_text(), "ERROR - " + message + " 原因: "), 1);
    EXPECT_TRUE(fs::exists(local_data_ / "A"));
}

TEST_F(RenameTest, ASettingThatNamesNoFolderFallsBackToTheFolderBeside) {
    sync_on();
    // This LocalSave setting is filled in but points to nothing; it is treated like an empty one,
    // and the twin beside LocalData is renamed.
    write_file_bytes(at("Default address.json"), Json{{"Default address", local_data_.string()},
                                                  {"LocalSave address", (root_ / "gone").string()},
                                                  {"sync_game_settings", true}}
                                                 .dump());
    ASSERT_EQ(rename("A", "A2")["data"], true);
    EXPECT_TRUE(fs::exists(local_save_ / "A2"));
}

TEST_F(RenameTest, AFailedLocalSaveRenamePutsLocalDataBack) {
    sync_on();
    // Gives the store a record for A that a finished rename would change, so the snapshot also
    // shows that the backups were not touched.
    write_store(Json::array({Json{{"id", "m"}, {"backups", {{"A", {{"missing_files", Json::array()}}}}}}}));
    const std::string before = snapshot();
    // Refuses moves that start in LocalSave. Both the LocalData rename and its way back start in
    // LocalData and go through.
    RefusingRename busy{[&](const fs::path& from, const fs::path&, int) {
        return from.parent_path() == local_save_ ? refused(std::errc::device_or_resource_busy) : std::error_code();
    }};
    workspace().set_rename_function(busy.function());
    Json reply = rename("A", "A2");
    expect_error(reply, "文件或文件夹正被其他程序占用，请关闭游戏后重试：" + (local_save_ / "A").string());
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(*busy.attempts, 3) << "LocalData, LocalSave once (no retry for a busy folder), the roll-back";
}

TEST_F(RenameTest, AFailedRollBackIsLoggedAndTheFirstFailureAnswered) {
    sync_on();
    // Lets through the first attempt, LocalData to the new name, and fails the LocalSave rename
    // and then the roll-back.
    RefusingRename stuck{[&](const fs::path&, const fs::path&, int attempt) {
        return attempt == 1 ? std::error_code() : refused(std::errc::io_error);
    }};
    workspace().set_rename_function(stuck.function());
    Json reply = rename("A", "A2");
    // The answer names the LocalSave folder, where the trouble began; the failed roll-back goes to
    // the log alone.
    expect_error(reply, "文件操作失败，详细原因已写入程序日志：" + (local_save_ / "A").string());
    EXPECT_EQ(count_lines_containing(log_text(), "ERROR - 回滚 LocalData 重命名失败: "), 1);
    // LocalData keeps the new name, because the way back failed.
    EXPECT_TRUE(fs::exists(local_data_ / "A2"));
}

TEST_F(RenameTest, APermissionRefusalIsRetriedOnceAfterClearingAttributes) {
    // Fails the first attempt and no other, so success depends on the retry.
    RefusingRename read_only{[](const fs::path&, const fs::path&, int attempt) {
        return attempt == 1 ? refused(std::errc::permission_denied) : std::error_code();
    }};
    workspace().set_rename_function(read_only.function());
    ASSERT_EQ(rename("A", "A2")["data"], true);
    // Sync is off, so both attempts belong to the LocalData folder.
    EXPECT_EQ(*read_only.attempts, 2);
    EXPECT_EQ(count_lines_containing(log_text(), "WARNING - 重命名LocalData 文件夹时遇到权限问题，尝试清除只读属性: " +
                                                     (local_data_ / "A").string()),
              1);
    EXPECT_TRUE(fs::exists(local_data_ / "A2"));
}

TEST_F(RenameTest, AFolderHeldByTheGameIsRefusedWithAdvice) {
    for (bool sync : {false, true}) {
        ASSERT_EQ(call("py_set_sync_game_settings", Json::array({sync}))["status"], "success");
        const fs::path held = sync ? local_save_ : local_data_;
        // Refuses every move from the held side, so the retry fails too and the call gives up with
        // advice. The second round holds LocalSave, which means LocalData has already moved and
        // must be put back.
        RefusingRename in_use{[&](const fs::path& from, const fs::path&, int) {
            return from.parent_path() == held ? refused(std::errc::operation_not_permitted) : std::error_code();
        }};
        workspace().set_rename_function(in_use.function());
        const std::string label = sync ? "LocalSave 文件夹" : "LocalData 文件夹";
        expect_error(rename("A", "A2"), "无法重命名" + label + "，请关闭正在运行的游戏或以管理员权限运行后重试。");
        EXPECT_TRUE(fs::exists(local_data_ / "A"));
        EXPECT_TRUE(fs::exists(local_save_ / "A"));
    }
}

TEST_F(RenameTest, AnImmutableFolderIsRefusedForReal) {
    // No replacement function here: the refusal comes from the file system itself and must lead to
    // the same answer as the simulated one.
    Immutable held(local_data_ / "A");
    if (!held.set()) GTEST_SKIP() << "the immutable attribute is not available here";
    expect_error(rename("A", "A2"), "无法重命名LocalData 文件夹，请关闭正在运行的游戏或以管理员权限运行后重试。");
    EXPECT_EQ(count_lines_containing(log_text(), "WARNING - 重命名LocalData 文件夹时遇到权限问题"), 1);
    EXPECT_TRUE(fs::exists(local_data_ / "A"));
}

TEST_F(RenameTest, BackupsFollowTheNewName) {
    // One mod for each state: record and folder under both names, a record without a folder, a
    // folder without a record for A, no backups at all, a plain move, and two ids that cannot
    // serve as folder names.
    write_store(Json::parse(R"([
        {"id": "both", "backups": {"A": {"missing_files": ["x", "y"], "note": 1},
                                   "N": {"missing_files": ["y", "z", "y"]}}},
        {"id": "record-only", "backups": {"B": {"missing_files": []}, "A": {"missing_files": ["q"]}}},
        {"id": "folder-only", "backups": {"B": {"missing_files": []}}},
        {"id": "neither"},
        {"id": "moved", "backups": {"A": {"missing_files": []}}},
        {"id": "", "backups": {"A": {"missing_files": []}}},
        {"id": "../outside", "backups": {"A": {"missing_files": []}}}
    ])"));
    write_file_bytes(backup("both", "A") / "0000" / "shared.txt", "old wins");
    write_file_bytes(backup("both", "A") / "0000" / "sub" / "only-old.txt", "o");
    write_file_bytes(backup("both", "N") / "0000" / "shared.txt", "new");
    write_file_bytes(backup("both", "N") / "0000" / "only-new.txt", "n");
    write_file_bytes(backup("folder-only", "A") / "0000" / "f.txt", "stays");
    write_file_bytes(backup("moved", "A") / "file.txt", "moved");

    ASSERT_EQ(rename("A", "N")["data"], true);
    Json mods = store()["mods"];
    // The lists are joined without repeats, the new name's entries first: y, z, y and x, y give y,
    // z, x. Other fields of the old record, such as note, come along.
    EXPECT_EQ(mods[0]["backups"].dump(), R"({"N":{"missing_files":["y","z","x"],"note":1}})");
    EXPECT_EQ(mods[1]["backups"].dump(), R"({"B":{"missing_files":[]},"N":{"missing_files":["q"]}})");
    EXPECT_EQ(mods[2]["backups"].dump(), R"({"B":{"missing_files":[]}})");
    EXPECT_FALSE(mods[3].contains("backups"));
    EXPECT_EQ(mods[4]["backups"].dump(), R"({"N":{"missing_files":[]}})");
    // For an empty id and for one that climbs out, the record is renamed but no folder is touched;
    // the last checks of this test show that.
    EXPECT_EQ(mods[5]["backups"].dump(), R"({"N":{"missing_files":[]}})");
    EXPECT_EQ(mods[6]["backups"].dump(), R"({"N":{"missing_files":[]}})");

    // Where both backups hold the same file, the copy kept under the old name replaces the other.
    EXPECT_EQ(read_file_bytes(backup("both", "N") / "0000" / "shared.txt"), "old wins");
    EXPECT_EQ(read_file_bytes(backup("both", "N") / "0000" / "sub" / "only-old.txt"), "o");
    EXPECT_EQ(read_file_bytes(backup("both", "N") / "0000" / "only-new.txt"), "n");
    EXPECT_FALSE(fs::exists(backup("both", "A")));
    // A record with no folder behind it gets an empty 0000 folder, so the renamed record has a
    // backup folder on disk.
    EXPECT_TRUE(fs::is_directory(backup("record-only", "N") / "0000"));
    EXPECT_TRUE(fs::is_empty(backup("record-only", "N") / "0000"));
    // The store decides what moves: with no record for A in this mod, the folder is left alone.
    EXPECT_EQ(read_file_bytes(backup("folder-only", "A") / "0000" / "f.txt"), "stays");
    EXPECT_FALSE(fs::exists(backup("folder-only", "N")));
    EXPECT_FALSE(fs::exists(at("mod/nmod/neither")));
    EXPECT_EQ(read_file_bytes(backup("moved", "N") / "file.txt"), "moved");
    // The moved backup had no 0000 folder of its own; it is added.
    EXPECT_TRUE(fs::is_directory(backup("moved", "N") / "0000"));
    EXPECT_FALSE(fs::exists(backup("moved", "A")));
    EXPECT_FALSE(fs::exists(at("mod/outside")));
    EXPECT_THAT(entries_of(at("mod/nmod")), UnorderedElementsAre("both", "record-only", "folder-only", "moved"));
}

TEST_F(RenameTest, MergedBackupFilesKeepTimesAndOverwriteReadOnlyCopies) {
    write_store(Json::parse(R"([{"id": "m", "backups": {"A": {"missing_files": []}, "N": {"missing_files": []}}}])"));
    fs::path old_file = backup("m", "A") / "0000" / "f.txt";
    fs::path new_file = backup("m", "N") / "0000" / "f.txt";
    write_file_bytes(old_file, "old");
    write_file_bytes(new_file, "new");
    // A plain overwrite of a file that may not be written would fail, so the merge has to get past
    // the attribute.
    fs::permissions(new_file, fs::perms::owner_read);
    // Two days back, so a copy stamped with the current time could not pass for the original.
    fs::last_write_time(old_file, fs::file_time_type::clock::now() - std::chrono::hours(48));
    // Read back rather than reused, because the file system may store a coarser time than the one
    // set.
    const auto old_time = fs::last_write_time(old_file);
    ASSERT_EQ(rename("A", "N")["data"], true);
    EXPECT_EQ(read_file_bytes(new_file), "old");
    EXPECT_EQ(fs::last_write_time(new_file), old_time);
}

TEST_F(RenameTest, ABackupFileThatCannotBeMergedIsKeptWhereItWas) {
    write_store(Json::parse(R"([{"id": "m", "backups": {"A": {"missing_files": []}, "N": {"missing_files": []}}}])"));
    write_file_bytes(backup("m", "A") / "0000" / "stuck.txt", "the game's own");
    write_file_bytes(backup("m", "A") / "0000" / "fine.txt", "f");
    // Makes stuck.txt a folder under the new name, so the old file of that name cannot be copied
    // over it.
    write_file_bytes(backup("m", "N") / "0000" / "stuck.txt" / "a folder in the way", "");
    // A file that cannot be merged does not fail the call; it is reported in the log.
    ASSERT_EQ(rename("A", "N")["data"], true);
    EXPECT_EQ(read_file_bytes(backup("m", "N") / "0000" / "fine.txt"), "f");
    // The old folder is kept while it still holds a file that was not copied, since deleting it
    // would lose the only copy.
    EXPECT_EQ(read_file_bytes(backup("m", "A") / "0000" / "stuck.txt"), "the game's own");
    EXPECT_EQ(count_lines_containing(log_text(), "WARNING - 复制备份文件失败 "), 1) << log_text();
    EXPECT_EQ(count_lines_containing(log_text(), "中有文件未能合并，已保留该文件夹"), 1) << log_text();
}

TEST_F(RenameTest, WithoutBackupsForTheOldNameTheStoreIsNotRewritten) {
    write_store(Json::parse(R"([{"id": "m", "backups": {"B": {"missing_files": []}}}])"));
    struct stat before {};
    ::stat(at("mod/mods.json").c_str(), &before);
    const std::string bytes = store_bytes();
    ASSERT_EQ(rename("A", "A2")["data"], true);
    struct stat after {};
    ::stat(at("mod/mods.json").c_str(), &after);
    // A save that writes a new file and renames it into place changes the inode even when the
    // bytes are equal, so this catches a rewrite that the byte comparison would miss.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(store_bytes(), bytes);
}

TEST_F(RenameTest, AMoveThatFailsKeepsThatModUnderTheOldNameAndTheRestMoves) {
    write_store(Json::parse(R"([
        {"id": "m1", "backups": {"A": {"missing_files": []}}},
        {"id": "m2", "backups": {"A": {"missing_files": ["x"]}}},
        {"id": "m3", "backups": {"A": {"missing_files": []}}}
    ])"));
    for (const char* mod : {"m1", "m2", "m3"}) write_file_bytes(backup(mod, "A") / "0000" / "f", mod);
    // A plain file sits where m2's backup folder should go, so that move fails while m1 and m3 can
    // go ahead.
    write_file_bytes(backup("m2", "N"), "a file where the backup folder would go");
    Json reply = rename("A", "N");
    expect_error(reply, "文件夹已重命名，但以下 mod 的备份未能转到新名称，仍保留在原名称下: m2");
    Json mods = store()["mods"];
    EXPECT_EQ(mods[0]["backups"].dump(), R"({"N":{"missing_files":[]}})");
    // Record and files stay together: m2 keeps A in the store because its files are still under A.
    EXPECT_EQ(mods[1]["backups"].dump(), R"({"A":{"missing_files":["x"]}})");
    EXPECT_EQ(mods[2]["backups"].dump(), R"({"N":{"missing_files":[]}})");
    EXPECT_EQ(read_file_bytes(backup("m1", "N") / "0000" / "f"), "m1");
    EXPECT_EQ(read_file_bytes(backup("m2", "A") / "0000" / "f"), "m2");
    EXPECT_EQ(read_file_bytes(backup("m3", "N") / "0000" / "f"), "m3");
    // The error concerns the backups; the folder and the cache already have the new name.
    EXPECT_TRUE(fs::exists(local_data_ / "N"));
    std::vector<std::string> cached = cached_names();
    EXPECT_THAT(cached, UnorderedElementsAre("N", "B"));
}

TEST_F(RenameTest, AStoreThatCannotBeSavedGetsTheFolderMovesUndone) {
    write_store(Json::parse(R"([
        {"id": "moved", "backups": {"A": {"missing_files": []}}},
        {"id": "created", "backups": {"A": {"missing_files": []}}}
    ])"));
    // "moved" has a folder to rename, while "created" has none and gets a new one, so undoing must
    // both move a folder back and remove one.
    write_file_bytes(backup("moved", "A") / "0000" / "f", "data");
    const std::string bytes = store_bytes();
    // Made beforehand, because nothing can be added to mod once it is immutable.
    fs::create_directories(at("mod/smod"));
    // Freezing a folder protects its own entries and not those of its subfolders: the backups in
    // nmod can still move, while mods.json cannot be replaced.
    Immutable frozen("mod");
    if (!frozen.set()) GTEST_SKIP() << "the immutable attribute is not available here";
    Json reply = rename("A", "N");
    expect_error_starting(reply, "文件夹已重命名，但保存 mod 备份记录失败，备份文件夹已恢复原名: ");
    EXPECT_EQ(store_bytes(), bytes);
    // The store still says A, so the files must be back under A, or the backup would no longer be
    // found by its record.
    EXPECT_EQ(read_file_bytes(backup("moved", "A") / "0000" / "f"), "data");
    EXPECT_FALSE(fs::exists(backup("moved", "N")));
    EXPECT_FALSE(fs::exists(backup("created", "N")));
}

// The book is keyed by the folder name: its entries for the folder follow the rename, keys as stored.
TEST_F(RenameTest, TheAccountBooksEntriesForTheFolderFollowTheRename) {
    // A occurs twice, so all its entries must change and not just the first. A2x begins with the
    // new name and must stay as it is.
    for (const char* folder : {"A", "B", "A", "A2x"}) {
        ASSERT_EQ(call("py_save_account", Json::array({"n", "s", "secret", "r", folder}))["status"], "success");
    }
    Json before = book();
    // An extra field shows whether entries are updated in place or rebuilt from known fields.
    before[0]["extra"] = "kept";
    write_book(before);
    ASSERT_EQ(rename("A", "A2")["data"], true);
    Json after = book();
    std::vector<std::string> folders;
    for (const auto& entry : after) folders.push_back(entry["original_file"]);
    EXPECT_EQ(folders, (std::vector<std::string>{"A2", "B", "A2", "A2x"}));
    for (std::size_t i = 0; i < after.size(); ++i) {
        // The stored form of the key is compared, which would differ if the key were opened and
        // protected again with a fresh random part.
        EXPECT_EQ(after[i]["key"], before[i]["key"]) << "the protected key is written back as stored";
    }
    EXPECT_EQ(after[0]["extra"], "kept");
    EXPECT_EQ(count_lines_containing(log_text(), "账号簿中 2 个账号的账号文件夹已改为 A2"), 1);
}

TEST_F(RenameTest, ABookThatCannotBeReadNeverStopsTheRename) {
    // With no book there is nothing to update, and the rename must not create one.
    ASSERT_EQ(rename("A", "A2")["data"], true);
    EXPECT_FALSE(fs::exists(at("storehouse.json"))) << "no book is made";
    write_file_bytes(at("storehouse.json"), "[{broken");
    // The broken book is met while renaming, and the call still answers true.
    ASSERT_EQ(rename("A2", "A3")["data"], true);
    // Set aside whole, as every store that does not read.
    int aside = 0;
    for (const auto& entry : fs::directory_iterator(root_)) {
        if (entry.path().filename().string().rfind("storehouse.json.damaged-", 0) != 0) continue;
        EXPECT_EQ(read_file_bytes(entry.path()), "[{broken");
        ++aside;
    }
    EXPECT_EQ(aside, 1);
}

TEST_F(RenameTest, ABrokenStoreIsReportedAfterTheRename) {
    // Valid JSON whose mods is not a list, so it is the shape that fails and not the parsing.
    write_file_bytes(at("mod/mods.json"), R"({"mods": "not a list"})");
    expect_error_starting(rename("A", "A2"), "文件夹已重命名，但读取 mod 数据失败，mod 备份未更新: ");
    EXPECT_TRUE(fs::exists(local_data_ / "A2"));
    // The store is left byte for byte in place, although the folder has its new name.
    EXPECT_EQ(read_file_bytes(at("mod/mods.json")), R"({"mods": "not a list"})");
}

}  // namespace
