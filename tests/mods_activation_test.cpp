// Enabling, disabling and deleting mods over the account folders, through the call table.
#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>

#include "morvik_core/mods.hpp"
#include "support/mod_packages.hpp"
#include "support/working_folder.hpp"

namespace fs = std::filesystem;

namespace morvik::test_support {
namespace {

using Files = std::map<std::string, std::string>;

// Each test sends its calls through the call table and then checks the files on disk, the reply
// and the stored mod list. Paths given to import() start with "0000/", while account() lists them
// without that prefix, so a mod's "0000/a.txt" shows up as "a.txt".
class ModActivationTest : public WorkingFolderTest {
protected:
    // Both accounts start with a 0000 folder and no files. Tests that expect Files{} after a
    // disable rely on this.
    void SetUp() override {
        WorkingFolderTest::SetUp();
        local_data_ = make_game_tree({"acc1", "acc2"});
    }
    // Builds the package in memory and uploads it as base64. The mod's id is the name in lower
    // case in these tests: "First" is toggled as "first". A failed ASSERT here returns from this
    // helper alone, so the calling test runs on.
    void import(const std::string& name, const Files& files) {
        Json result = call("py_upload_mod", Json::array({name + ".zip", base64_encode(make_mod_zip(name, files))}));
        ASSERT_EQ(result["status"], "success") << result.dump();
    }
    // Both arguments are Json rather than string and bool so that tests can also send texts,
    // numbers and null.
    Json toggle(const Json& id, const Json& enable) { return call("py_toggle_mod", Json::array({id, enable})); }
    // Reads the store from disk at each call, so checks see what was written and not what a reply
    // claims.
    Json store() { return json_io::parse(read_file_bytes(at("mod/mods.json"))); }
    // Returns a copy of the stored entry, or Json null when the id is not there, which is how the
    // delete tests check that an entry is gone.
    Json entry(const std::string& id) {
        Json document = store();
        for (const auto& item : document["mods"]) {
            if (item["id"] == id) return item;
        }
        return nullptr;
    }
    // Lists files, not folders: an empty folder does not show here and needs its own fs::exists or
    // is_directory check.
    Files account(const std::string& name) { return tree_files(local_data_ / name / "0000"); }
    // The folder has to exist before the call, which lists the account folders again. After it a
    // toggle takes the new account in as well.
    void add_account_to_cache(const std::string& name) {
        fs::create_directories(local_data_ / name / "0000");
        ASSERT_EQ(call("py_get_folder_names_from_default_address")["status"], "success");
    }
    // Gives an unexpected success back as a "success: ..." text. It then fails the comparison with
    // the whole reply printed, where reading a message that is not there would throw.
    static std::string error_of(const Json& result) {
        return result["status"] == "error" ? result["message"].get<std::string>() : "success: " + result.dump();
    }

    // Holds one folder per account; the files that mods replace lie in the 0000 folder of each.
    fs::path local_data_;
};

TEST_F(ModActivationTest, EnableLaysTheModOverEveryAccountAndDisablePutsTheGameBack) {
    write_file_bytes(local_data_ / "acc1/0000/data/a.txt", "game a");
    write_file_bytes(local_data_ / "acc1/0000/keep.txt", "keep");
    import("Mod", {{"0000/data/a.txt", "mod a"}, {"0000/new/deep/b.txt", "mod b"}});
    fs::path stored = at("mod/smod/mod/0000/new/deep/b.txt");
    // The old time and the read-only mode make the stored copy differ from a freshly written file.
    // A copy that took the current time or default permissions would fail the two comparisons
    // below.
    fs::last_write_time(stored, fs::file_time_type::clock::now() - std::chrono::hours(48));
    fs::permissions(stored, fs::perms::owner_read | fs::perms::group_read);

    Json enabled = toggle("mod", true);
    ASSERT_EQ(enabled["status"], "success") << enabled.dump();
    // A reply has two statuses: the outer one says that the call went through, the inner one what
    // it did (ok, no_change or conflict).
    EXPECT_EQ(enabled["data"]["status"], "ok");
    EXPECT_EQ(enabled["data"]["mod"]["enabled"], true);
    // acc1 had its own data/a.txt, which is replaced, and keep.txt, which the mod does not name
    // and which stays. acc2 had nothing, so it holds just the mod's two files.
    EXPECT_EQ(account("acc1"), (Files{{"data/a.txt", "mod a"}, {"new/deep/b.txt", "mod b"}, {"keep.txt", "keep"}}));
    EXPECT_EQ(account("acc2"), (Files{{"data/a.txt", "mod a"}, {"new/deep/b.txt", "mod b"}}));
    fs::path copied = local_data_ / "acc2/0000/new/deep/b.txt";
    EXPECT_EQ(fs::last_write_time(copied), fs::last_write_time(stored));
    EXPECT_EQ(fs::status(copied).permissions(), fs::status(stored).permissions());
    EXPECT_EQ(entry("mod")["enabled"], true);

    // Sends the text "off" where other tests send false.
    Json disabled = toggle("mod", "off");
    EXPECT_EQ(disabled["data"]["status"], "ok");
    EXPECT_EQ(disabled["data"]["mod"]["enabled"], false);
    EXPECT_EQ(account("acc1"), (Files{{"data/a.txt", "game a"}, {"keep.txt", "keep"}}));
    EXPECT_EQ(account("acc2"), Files{});
    // Removing b.txt empties new/deep and then new, and both go. The 0000 folder is empty now too,
    // but it belongs to the account and stays.
    EXPECT_FALSE(fs::exists(local_data_ / "acc2/0000/new"));
    EXPECT_TRUE(fs::is_directory(local_data_ / "acc2/0000"));
    EXPECT_EQ(entry("mod")["enabled"], false);
}

TEST_F(ModActivationTest, DisableRemovesOnlyTheFoldersItEmptied) {
    fs::path acc1 = local_data_ / "acc1/0000";
    // Two folders that are empty before the enable. Clearing must go by what removing the mod's
    // files emptied; a sweep of all empty folders would take these as well.
    fs::create_directories(acc1 / "empty_before");
    fs::create_directories(acc1 / "data/empty_inside");
    write_file_bytes(acc1 / "data/game.txt", "game");
    import("Mod", {{"0000/data/new.txt", "n"},
                   {"0000/data/sub/deeper/x.txt", "x"},
                   {"0000/fresh/a/b/c.txt", "c"},
                   {"0000/fresh/d.txt", "d"}});
    ASSERT_EQ(toggle("mod", true)["data"]["status"], "ok");
    // Keeps fresh/a from becoming empty. The disable removes fresh/a/b with c.txt in it and
    // fresh/d.txt, then has to stop below fresh/a.
    write_file_bytes(acc1 / "fresh/a/player.txt", "the player's own");

    ASSERT_EQ(toggle("mod", false)["data"]["status"], "ok");
    EXPECT_EQ(account("acc1"), (Files{{"data/game.txt", "game"}, {"fresh/a/player.txt", "the player's own"}}));
    EXPECT_TRUE(fs::is_directory(acc1 / "empty_before"));
    EXPECT_TRUE(fs::is_directory(acc1 / "data/empty_inside"));
    EXPECT_FALSE(fs::exists(acc1 / "data/sub"));
    EXPECT_FALSE(fs::exists(acc1 / "fresh/a/b"));
    // Everything the mod brought to the second account goes, its folders with it.
    EXPECT_EQ(account("acc2"), Files{});
    EXPECT_TRUE(fs::is_empty(local_data_ / "acc2/0000"));
}

TEST_F(ModActivationTest, EnableFlagTexts) {
    import("Mod", {{"0000/a.txt", "a"}});
    struct Case {
        Json flag;
        bool enabled;
    };
    // The expected states alternate, starting from the disabled state after the import, so each
    // row has to change the state and none can pass because the row before left the right one. "
    // YES " and " TRUE\t" show that case and surrounding blanks do not count; "nope" shows that an
    // unknown text means off.
    for (const Case& c : std::vector<Case>{{" YES ", true}, {"0", false}, {"On", true}, {"nope", false},
                                           {"1", true}, {"", false}, {" TRUE\t", true}, {false, false},
                                           {1, true}, {nullptr, false}}) {
        Json result = toggle("mod", c.flag);
        ASSERT_EQ(result["status"], "success") << result.dump();
        EXPECT_EQ(result["data"]["mod"]["enabled"], c.enabled) << c.flag.dump();
    }
}

TEST_F(ModActivationTest, SameStateIsNoChangeEvenWithoutAGameFolder) {
    import("Mod", {{"0000/a.txt", "a"}});
    ASSERT_EQ(toggle("mod", true)["data"]["status"], "ok");
    // From here on the game folder cannot be found. Asking for the state the mod already has still
    // succeeds, so that comparison comes before the folder is looked up; the real change two calls
    // later needs the folder and fails.
    fs::remove(at("Default address.json"));
    Json result = toggle("mod", "true");
    EXPECT_EQ(result["data"]["status"], "no_change");
    EXPECT_EQ(result["data"]["mod"]["enabled"], true);
    EXPECT_EQ(error_of(toggle("mod", false)), "默认地址为空，请先在设置中配置");
}

TEST_F(ModActivationTest, UnknownOrMissingIds) {
    import("Mod", {{"0000/a.txt", "a"}});
    EXPECT_EQ(error_of(toggle("", true)), "缺少mod标识");
    // A null id gets the same answer as a blank one. Below, "MOD" does not find "mod", since ids
    // are compared with their case, and the number 5 is looked up as the text "5".
    EXPECT_EQ(error_of(toggle(nullptr, true)), "缺少mod标识");
    EXPECT_EQ(error_of(toggle("MOD", true)), "未找到ID为 MOD 的mod");
    EXPECT_EQ(error_of(toggle(5, true)), "未找到ID为 5 的mod");
    EXPECT_EQ(error_of(call("py_delete_mod", Json::array({""}))), "缺少mod标识");
    EXPECT_EQ(error_of(call("py_delete_mod", Json::array({"nope"}))), "未找到ID为 nope 的mod");
}

TEST_F(ModActivationTest, ConflictChangesNothing) {
    import("First", {{"0000/x/shared.txt", "1"}, {"0000/Data/a.png", "1"}, {"0000/b.txt", "1"}});
    import("Second", {{"0000/x/shared.txt", "2"}, {"0000/data/a.png", "2"}, {"0000/b.txt", "2"}});
    import("Third", {{"0000/b.txt", "3"}});
    ASSERT_EQ(toggle("first", true)["data"]["status"], "ok");
    // "third" shares b.txt with the enabled "first", so it stays disabled. That matters below: it
    // must not be named as a conflict for "second".
    ASSERT_EQ(toggle("third", true)["data"]["status"], "conflict");
    std::string before = read_file_bytes(at("mod/mods.json"));
    Files accounts_before = account("acc1");
    Json result = toggle("second", true);
    // Just "first" is named, because "third" shares b.txt but is not enabled. The files come
    // without the 0000/ prefix and in sorted order. Data/a.png and data/a.png differ in case and
    // are not reported as shared.
    EXPECT_EQ(result["data"], (Json{{"status", "conflict"},
                                    {"conflicts", {{{"id", "first"}, {"name", "First"},
                                                    {"files", {"b.txt", "x/shared.txt"}}}}}}));
    // Compares the raw bytes of the store, so even a rewrite that changed nothing but the layout
    // would fail.
    EXPECT_EQ(read_file_bytes(at("mod/mods.json")), before);
    EXPECT_EQ(account("acc1"), accounts_before);
}

TEST_F(ModActivationTest, LaterEnablesReuseTheFirstBackup) {
    write_file_bytes(local_data_ / "acc1/0000/a.txt", "game");
    import("Mod", {{"0000/a.txt", "mod"}});
    // The import has already made this account's backup folder; the marker is added to it
    // afterwards.
    write_file_bytes(at("mod/nmod/mod/acc1/marker"), "a fresh backup would clear this");
    // Two enables with a disable between them, ending enabled. The marker must outlive the second
    // enable as well as the first.
    for (bool flag : {true, false, true}) ASSERT_EQ(toggle("mod", flag)["data"]["status"], "ok");
    EXPECT_TRUE(fs::exists(at("mod/nmod/mod/acc1/marker")));
    EXPECT_EQ(account("acc1"), (Files{{"a.txt", "mod"}}));
    ASSERT_EQ(toggle("mod", false)["data"]["status"], "ok");
    EXPECT_EQ(account("acc1"), (Files{{"a.txt", "game"}}));
}

TEST_F(ModActivationTest, AccountJoiningLaterIsBackedUpAtTheNextEnable) {
    import("Mod", {{"0000/a.txt", "mod"}});
    // acc3 joins after the import, so the backups made there do not cover it. The enable has to
    // back up acc3's a.txt before it lays the mod's file over it, or the disable at the end would
    // have nothing to put back.
    add_account_to_cache("acc3");
    write_file_bytes(local_data_ / "acc3/0000/a.txt", "acc3 own");
    ASSERT_EQ(toggle("mod", true)["data"]["status"], "ok");
    // The list is empty because acc3 has its own a.txt. A path in missing_files is one the game
    // did not have, which a disable removes instead of restoring.
    EXPECT_EQ(entry("mod")["backups"]["acc3"], (Json{{"missing_files", Json::array()}}));
    EXPECT_EQ(account("acc3"), (Files{{"a.txt", "mod"}}));
    ASSERT_EQ(toggle("mod", false)["data"]["status"], "ok");
    EXPECT_EQ(account("acc3"), (Files{{"a.txt", "acc3 own"}}));
}

TEST_F(ModActivationTest, DisableLeavesAnAccountWithoutBackupAlone) {
    import("Mod", {{"0000/a.txt", "mod"}});
    ASSERT_EQ(toggle("mod", true)["data"]["status"], "ok");
    // Here acc3 joins while the mod is enabled, so the mod was never laid over it and the entry
    // has no backup record for it. Its a.txt has the path of a mod file but is the account's own,
    // and the disable must not remove it. acc1 does have a record, and its a.txt goes.
    add_account_to_cache("acc3");
    write_file_bytes(local_data_ / "acc3/0000/a.txt", "acc3 own");
    ASSERT_EQ(toggle("mod", false)["data"]["status"], "ok");
    EXPECT_EQ(account("acc3"), (Files{{"a.txt", "acc3 own"}}));
    EXPECT_EQ(account("acc1"), Files{});
}

TEST_F(ModActivationTest, RestoreTable) {
    // One path per row: listed missing or not, backup copy or not, account file or not.
    Json entry{{"id", "m"},
               {"files", {"missing/present.txt", "missing_absent.txt", "backed/up.txt", "lost/backup.txt",
                          "nothing.txt"}},
               {"backups",
                {{"acc1", {{"missing_files", {"missing/present.txt", "missing_absent.txt"}}}},
                 {"acc2", {{"missing_files", Json::array()}}}}}};
    // The entry is built by hand and no mod is imported, so the restore works from the entry and
    // the backup folder alone. For acc1, missing/present.txt is removed, backed/up.txt gets "game"
    // back, and lost/backup.txt, with neither a missing mark nor a backup copy, is removed.
    // missing_absent.txt and nothing.txt exist nowhere and must cause no error.
    fs::path target = local_data_ / "acc1/0000";
    write_file_bytes(target / "missing/present.txt", "mod");
    write_file_bytes(target / "backed/up.txt", "mod");
    write_file_bytes(target / "lost/backup.txt", "mod");
    write_file_bytes(at("mod/nmod/m/acc1/0000/backed/up.txt"), "game");
    // This path is listed as missing and has a backup copy too. The list wins: the account's file
    // is removed and the copy is not put back.
    write_file_bytes(at("mod/nmod/m/acc1/0000/missing/present.txt"), "never used");
    // acc2 has a record but no backup folder and none of the entry's files, so its one file stays.
    // acc3, passed below, has neither a record nor a folder and is passed over without an error.
    write_file_bytes(local_data_ / "acc2/0000/keep.txt", "keep");
    mods::restore_from_backups(workspace(), entry, local_data_, Json::array({"acc1", "acc2", "acc3"}));
    EXPECT_EQ(account("acc1"), (Files{{"backed/up.txt", "game"}}));
    EXPECT_FALSE(fs::exists(target / "missing"));
    EXPECT_FALSE(fs::exists(target / "lost"));
    EXPECT_EQ(account("acc2"), (Files{{"keep.txt", "keep"}}));
    // Running it again changes nothing.
    mods::restore_from_backups(workspace(), entry, local_data_, Json::array({"acc1", "acc2"}));
    EXPECT_EQ(account("acc1"), (Files{{"backed/up.txt", "game"}}));
}

// An account folder that is gone (recycled by a quick create, removed by hand) blocks no
// disable and no delete: it is left out with a warning, and its backups stay. Enabling over it
// is still refused: the overlay would make the folder again.
TEST_F(ModActivationTest, AGoneAccountFolderIsLeftOutOfDisableAndDeleteWithAWarning) {
    write_file_bytes(local_data_ / "acc1/0000/a.txt", "game 1");
    write_file_bytes(local_data_ / "acc2/0000/a.txt", "game 2");
    import("Mod", {{"0000/a.txt", "mod"}});
    ASSERT_EQ(toggle("mod", true)["data"]["status"], "ok");
    // Just the folder goes; the account is still in the cache and in the entry's backups, so the
    // disable still comes upon it.
    fs::remove_all(local_data_ / "acc2");
    // Built once and compared whole with both replies, as disable and delete have to report the
    // same warning.
    const Json warning = {
        {"account", "acc2"},
        {"message", "账号文件夹不存在，已跳过: " + (local_data_ / "acc2").string() + "（该账号的备份已保留在 mod/nmod 中）"},
        {"files", Json::array()}};

    Json disabled = toggle("mod", false);
    ASSERT_EQ(disabled["status"], "success") << disabled.dump();
    EXPECT_EQ(disabled["data"]["game_changes"]["warnings"], Json::array({warning}));
    EXPECT_EQ(account("acc1"), (Files{{"a.txt", "game 1"}}));
    EXPECT_EQ(entry("mod")["enabled"], false);
    EXPECT_TRUE(entry("mod")["backups"].contains("acc2"));
    EXPECT_EQ(count_lines_containing(log_text(), "WARNING - 账号文件夹不存在，已跳过，其备份保留"), 1) << log_text();
    EXPECT_EQ(error_of(toggle("mod", true)), "账号文件夹不存在: " + (local_data_ / "acc2").string());

    // With the folder back the enable works again. This time acc2 has no a.txt of its own, while
    // its earlier backup still holds "game 2".
    fs::create_directories(local_data_ / "acc2/0000");
    ASSERT_EQ(toggle("mod", true)["data"]["status"], "ok");
    fs::remove_all(local_data_ / "acc2");
    Json deleted = call("py_delete_mod", Json::array({"mod"}));
    ASSERT_EQ(deleted["status"], "success") << deleted.dump();
    EXPECT_EQ(deleted["data"]["game_changes"]["warnings"], Json::array({warning}));
    EXPECT_EQ(account("acc1"), (Files{{"a.txt", "game 1"}}));
    EXPECT_EQ(entry("mod"), nullptr);
    EXPECT_FALSE(fs::exists(at("mod/smod/mod")));
    // The delete clears the backup of acc1, which was restored. The one of acc2 could not be put
    // back, so it stays, still with "game 2" from before the second enable, although the entry
    // that named it is gone.
    EXPECT_FALSE(fs::exists(at("mod/nmod/mod/acc1")));
    EXPECT_EQ(read_file_bytes(at("mod/nmod/mod/acc2/0000/a.txt")), "game 2");
}

// A link made in an account folder after the enable would lead the restore out of it: the
// disable is refused before any file of that account changes.
TEST_F(ModActivationTest, DisableRefusesALinkOnTheWayToAModFile) {
    import("Mod", {{"0000/data/a.txt", "mod"}});
    ASSERT_EQ(toggle("mod", true)["data"]["status"], "ok");
    const fs::path outside = root_ / "outside";
    // Has the same name as the mod's file. The game had no data/a.txt in acc2, so a restore that
    // followed the link would delete this one.
    write_file_bytes(outside / "a.txt", "not the game's");
    // Takes away the real folder the enable made, so that the link can stand under its name.
    fs::remove_all(local_data_ / "acc2/0000/data");
    if (!make_folder_link(outside, local_data_ / "acc2/0000/data")) GTEST_SKIP() << "no links here";
    Json result = toggle("mod", false);
    // Finding the text at position 0 means that the message starts with it; what follows is left
    // open.
    EXPECT_EQ(error_of(result).rfind("账号文件夹中存在符号链接或目录联接，为避免写到游戏目录之外，已拒绝恢复: ", 0), 0u)
        << result.dump();
    EXPECT_EQ(read_file_bytes(outside / "a.txt"), "not the game's");
    // The mod still counts as enabled after the refusal, so the disable can be tried again once
    // the link is gone.
    EXPECT_EQ(entry("mod")["enabled"], true);
}

TEST_F(ModActivationTest, StoredCopyWithoutItsModFolderCannotBeEnabled) {
    import("Mod", {{"0000/a.txt", "mod"}});
    // Removes the stored files but leaves the entry in the store. The enable has to notice this
    // itself and must not mark the mod enabled without having laid any files.
    fs::remove_all(at("mod/smod/mod/0000"));
    EXPECT_EQ(error_of(toggle("mod", true)), "已存储的mod缺少0000目录");
    EXPECT_EQ(entry("mod")["enabled"], false);
}

TEST_F(ModActivationTest, FailedEnablePutsWrittenAccountsBack) {
    write_file_bytes(local_data_ / "acc1/0000/data/a.txt", "game");
    import("Mod", {{"0000/data/a.txt", "mod"}, {"0000/z.txt", "mod"}});
    // A file stands where acc2 needs a folder: its overlay fails.
    write_file_bytes(local_data_ / "acc2/0000/data", "in the way");
    Json result = toggle("mod", true);
    EXPECT_EQ(result["status"], "error");
    // The message has to name the path that stood in the way, not just report a failure.
    EXPECT_NE(result["message"].get<std::string>().find("data"), std::string::npos) << result.dump();
    EXPECT_EQ(entry("mod")["enabled"], false);
    // Whatever the enable had written to acc1 before acc2 failed is undone from the backup. In
    // acc2 the blocking file is left as it was.
    EXPECT_EQ(account("acc1"), (Files{{"data/a.txt", "game"}}));
    EXPECT_EQ(account("acc2"), (Files{{"data", "in the way"}}));
    // The records of both accounts outlive the failed enable, so a later one can build on them.
    EXPECT_EQ(entry("mod")["backups"].size(), 2u);
}

TEST_F(ModActivationTest, FailedEnableThatCannotBePutBackStaysEnabled) {
    import("Mod", {{"0000/a.txt", "mod"}, {"0000/data/b.txt", "mod"}});
    // acc1's backup copy is damaged (a folder), and acc2's overlay fails.
    fs::remove_all(at("mod/nmod/mod/acc1/0000"));
    // A folder now stands where the backup copy of a.txt should be, so putting that file back
    // fails.
    fs::create_directories(at("mod/nmod/mod/acc1/0000/a.txt/inside"));
    Json record = store();
    // acc1 had no files at the import, so a.txt counted as missing and undoing the enable would
    // just delete it. Taking it off the list forces the undo to use the damaged copy.
    record["mods"][0]["backups"]["acc1"]["missing_files"] = Json::array({"data/b.txt"});
    mods::save_mod_store(workspace(), record);
    write_file_bytes(local_data_ / "acc2/0000/data", "in the way");
    Json result = toggle("mod", true);
    EXPECT_EQ(result["status"], "error");
    EXPECT_NE(result["message"].get<std::string>().find("acc2"), std::string::npos) << result.dump();
    EXPECT_EQ(entry("mod")["enabled"], true);  // a later disable must still put acc1 back
    EXPECT_EQ(account("acc1")["a.txt"], "mod");
}

TEST_F(ModActivationTest, DeleteTable) {
    write_file_bytes(local_data_ / "acc1/0000/a.txt", "game");
    import("Mod", {{"0000/a.txt", "mod"}});
    ASSERT_EQ(toggle("mod", true)["data"]["status"], "ok");
    Json result = call("py_delete_mod", Json::array({"mod"}));
    // Compares the whole reply. With nothing to report, refreshed and kept are still there as
    // empty objects and warnings as an empty list.
    EXPECT_EQ(result["data"], (Json{{"status", "deleted"}, {"mod_id", "mod"}, {"mod_name", "Mod"},
                                    {"message", "Mod 已删除"},
                                    {"game_changes",
                                     {{"refreshed", Json::object()}, {"kept", Json::object()}, {"warnings", Json::array()}}}}));
    // The mod was enabled, so the delete first puts the game's file back; after that the entry,
    // the stored copy and the backups go.
    EXPECT_EQ(account("acc1"), (Files{{"a.txt", "game"}}));
    EXPECT_EQ(store()["mods"], Json::array());
    EXPECT_FALSE(fs::exists(at("mod/smod/mod")));
    EXPECT_FALSE(fs::exists(at("mod/nmod/mod")));
}

TEST_F(ModActivationTest, DeleteWithoutAGameFolder) {
    import("Mod", {{"0000/a.txt", "mod"}});
    import("Other", {{"0000/b.txt", "other"}});
    ASSERT_EQ(toggle("other", true)["data"]["status"], "ok");
    fs::remove(at("Default address.json"));
    // A disabled mod needs no game folder; an enabled one refuses and keeps everything.
    EXPECT_EQ(call("py_delete_mod", Json::array({"mod"}))["data"]["status"], "deleted");
    std::string before = read_file_bytes(at("mod/mods.json"));
    EXPECT_EQ(error_of(call("py_delete_mod", Json::array({"other"}))),
              "删除前无法恢复原文件，请确认默认路径可用或先禁用该MOD后再试。");
    // The refusal comes before anything is removed: the store is the same byte for byte and the
    // stored copy is still there.
    EXPECT_EQ(read_file_bytes(at("mod/mods.json")), before);
    EXPECT_TRUE(fs::exists(at("mod/smod/other/0000/b.txt")));
}

TEST_F(ModActivationTest, DeletedModWithoutNameIsShownByItsId) {
    // Written by hand with entries that lack most fields, such as files and backups; the delete
    // has to cope with that.
    mods::save_mod_store(workspace(), json_io::parse(R"({"mods": [{"id": "nameless", "name": ""}, {"id": "x"}]})"));
    Json result = call("py_delete_mod", Json::array({"nameless"}));
    EXPECT_EQ(result["data"]["mod_name"], "nameless");
    EXPECT_EQ(result["data"]["message"], "nameless 已删除");
    // The other entry comes through the rewrite of the store as it was, with no fields filled in.
    EXPECT_EQ(store()["mods"], json_io::parse(R"([{"id": "x"}])"));
}

// Enabling never writes through a link inside an account folder: a linked game file or folder
// would carry the mod's files outside the game tree.
TEST_F(ModActivationTest, EnableRefusesLinksInsideAccountFoldersBeforeChangingAnything) {
    struct Case {
        const char* name;
        std::function<fs::path(const fs::path& outside)> plant;  // returns the link
    };
    const std::vector<Case> cases = {
        {"linked game file",
         [&](const fs::path& outside) {
             write_file_bytes(outside / "system.txt", "outside");
             fs::create_directories(local_data_ / "acc2/0000/data");
             // The link stands at the very path the mod writes, so writing through it would change
             // system.txt outside.
             fs::create_symlink(outside / "system.txt", local_data_ / "acc2/0000/data/a.txt");
             return local_data_ / "acc2/0000/data/a.txt";
         }},
        {"linked sub-folder",
         [&](const fs::path& outside) {
             // The link is one level up: the mod's file would be created as a.txt in the outside
             // folder.
             fs::create_symlink(outside, local_data_ / "acc2/0000/data");
             return local_data_ / "acc2/0000/data";
         }},
        {"linked 0000 folder",
         [&](const fs::path& outside) {
             // The real folder has to go first, since a link cannot be made over an existing name.
             fs::remove_all(local_data_ / "acc2/0000");
             fs::create_symlink(outside, local_data_ / "acc2/0000");
             return local_data_ / "acc2/0000";
         }},
    };
    import("Mod", {{"0000/data/a.txt", "mod a"}});
    // acc1 has no link in it. That its file is unchanged after each refusal shows that all
    // accounts are looked over before the first one is written.
    write_file_bytes(local_data_ / "acc1/0000/data/a.txt", "game a");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path outside = root_ / "outside";
        fs::create_directories(outside);
        fs::path link = c.plant(outside);
        Files outside_before = tree_files(outside);
        Json store_before = store();

        std::string message = error_of(toggle("mod", true));
        EXPECT_NE(message.find("符号链接"), std::string::npos) << message;
        EXPECT_NE(message.find(link.string()), std::string::npos) << message;
        EXPECT_EQ(tree_files(outside), outside_before);
        EXPECT_EQ(account("acc1"), (Files{{"data/a.txt", "game a"}}));
        EXPECT_EQ(store(), store_before);
        // No journal is left behind, so the next start has nothing to undo.
        EXPECT_FALSE(fs::exists(at("operation_journal.json")));

        // The link goes first: fs::remove takes the link and not its target. acc2/0000 is then
        // made anew, so the next case starts without remains of this one. In the last case the
        // link was 0000 itself, and remove_all finds nothing to remove.
        fs::remove(link);
        fs::remove_all(outside);
        fs::remove_all(local_data_ / "acc2/0000");
        fs::create_directories(local_data_ / "acc2/0000");
    }
}

// Players move games to other drives: the LocalData folder and an account folder may be links.
TEST_F(ModActivationTest, EnableWritesThroughALinkedLocalDataFolderAndAccountFolder) {
    fs::path moved = root_ / "other_drive";
    fs::create_directories(moved / "LocalData");
    fs::create_directories(moved / "LocalSave");
    fs::rename(local_data_ / "acc1", moved / "LocalData/acc1");
    fs::rename(local_data_ / "acc2", moved / "acc2");
    // acc2 now lies behind two links, the LocalData folder and its own. acc1 lies behind the first
    // one alone.
    fs::create_symlink(moved / "acc2", moved / "LocalData/acc2");
    fs::path linked_local_data = root_ / "linked_local_data";
    fs::create_symlink(moved / "LocalData", linked_local_data);
    // Set before the import, so that the backups as well as the enable go through the links.
    ASSERT_EQ(call("py_save_default_address", Json::array({linked_local_data.string()}))["status"], "success");
    import("Mod", {{"0000/data/a.txt", "mod a"}});

    Json enabled = toggle("mod", true);
    ASSERT_EQ(enabled["status"], "success") << enabled.dump();
    // Looks at the real folders instead of going through the links, so the files are shown to have
    // arrived there.
    EXPECT_EQ(tree_files(moved / "LocalData/acc1/0000"), (Files{{"data/a.txt", "mod a"}}));
    EXPECT_EQ(tree_files(moved / "acc2/0000"), (Files{{"data/a.txt", "mod a"}}));
    ASSERT_EQ(toggle("mod", false)["status"], "success");
    EXPECT_EQ(tree_files(moved / "acc2/0000"), Files{});
}

}  // namespace
}  // namespace morvik::test_support
