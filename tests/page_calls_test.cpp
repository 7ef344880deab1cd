// The page's calls beside the call table: account overview and edit, keep-only preview, mod
// details and list export, the usual game places, and the window's file dialog.
#include "account_fixture.hpp"
#include "morvik_core/page_calls.hpp"
#include "support/mod_packages.hpp"

namespace fs = std::filesystem;

namespace morvik::test_support {
namespace {

using ::testing::HasSubstr;

// Calls are made by name with a JSON array of arguments, as the page makes them. Tests prepare
// folders and stores under root_, make a call, then compare the reply with what is on disk. ok()
// is for calls that must succeed; refusals use call() directly, so that their message can be
// checked.
class PageCallsTest : public AccountFixture {
protected:
    Json ok(std::string_view name, const Json& arguments = Json::array()) {
        Json reply = call(name, arguments);
        // EXPECT and not ASSERT, because an ASSERT macro can only return from a void function.
        // After a failed call the test therefore goes on with whatever data the reply holds.
        EXPECT_EQ(reply["status"], "success") << name << ": " << reply.dump();
        return reply["data"];
    }
    void import(const std::string& name, const std::map<std::string, std::string>& files) {
        // The package is zipped in memory and sent as base64 text, so importing takes the same
        // route as an upload from the page.
        ok("py_upload_mod", Json::array({name + ".zip", base64_encode(make_mod_zip(name, files))}));
    }
};

TEST_F(PageCallsTest, OverviewComparesTheCacheWithTheDiskWithoutRewritingTheCache) {
    // The disk ends up with Alpha and Gamma while the cache names Beta and Alpha, so each side has
    // one folder the other lacks.
    fs::path local_data = make_game_tree({"Alpha", "Beta"});
    fs::create_directories(local_data / "Gamma" / "0000");
    fs::remove_all(local_data / "Beta");
    write_file_bytes(at("Account_name_cache.json"), R"({"last_update": "", "folder_names": ["Beta", "Alpha"]})");
    const std::string cache = read_file_bytes(at("Account_name_cache.json"));

    Json overview = ok("py_get_account_overview");
    // The cached names keep the order of the file, Beta first.
    EXPECT_EQ(overview["cached"], Json::array({"Beta", "Alpha"}));
    EXPECT_EQ(overview["present"], Json::array({"Alpha", "Gamma"}));
    // Comparing bytes also catches a rewrite that keeps the names but fills in last_update.
    EXPECT_EQ(read_file_bytes(at("Account_name_cache.json")), cache);
}

TEST_F(PageCallsTest, OverviewWithoutAGameFolderIsEmpty) {
    // No game tree was made, and the call still succeeds with empty values instead of reporting an
    // error.
    Json overview = ok("py_get_account_overview");
    EXPECT_EQ(overview["default_address"], "");
    EXPECT_EQ(overview["cached"], Json::array());
    EXPECT_EQ(overview["present"], Json::array());
}

TEST_F(PageCallsTest, EditChangesOnlyTheGivenFieldsAndKeepsTheCredentialProtected) {
    ok("py_save_account", Json::array({"大号", "steam_a", "old-secret", "备注", "Alpha"}));
    // A second entry, to show that editing ID 1 leaves its neighbour alone.
    ok("py_save_account", Json::array({"小号", "steam_b", "", "", ""}));

    // The name is given with outer spaces and must be stored trimmed. The steam and remark fields
    // are not given, so they must keep their values.
    ok("py_edit_account", Json::array({1, Json{{"name", " 新名字 "}, {"key", "new-secret"}, {"original_file", "Beta"}}}));

    Json stored = book();
    EXPECT_EQ(stored[0]["name"], "新名字");
    EXPECT_EQ(stored[0]["steam"], "steam_a");
    EXPECT_EQ(stored[0]["Remark"], "备注");
    EXPECT_EQ(stored[0]["original_file"], "Beta");
    // The new credential must not stand in the book as plain text, yet py_get_accounts below
    // returns it readable. It must stay out of the log as well.
    EXPECT_THAT(book_bytes(), ::testing::Not(HasSubstr("new-secret")));
    EXPECT_EQ(stored[1]["name"], "小号");
    Json listed = ok("py_get_accounts");
    EXPECT_EQ(listed[0]["key"], "new-secret");
    EXPECT_THAT(log_text(), ::testing::Not(HasSubstr("new-secret")));
}

TEST_F(PageCallsTest, ARefusedEditLeavesTheBookAsItWas) {
    ok("py_save_account", Json::array({"大号", "", "", "", ""}));
    const std::string before = book_bytes();
    struct Case {
        Json id;
        Json fields;
        const char* message;
    };
    // One row for each kind of refusal: a folder name with path parts, a name of spaces only, a
    // field that may not change, a value of the wrong type, fields that are not an object, an ID
    // without an entry, and an ID that is not an integer. The book holds only ID 1, so 9 is
    // missing.
    const Case cases[] = {
        {1, Json{{"original_file", "../x"}}, "original_file 必须是单个账号文件夹名称"},
        {1, Json{{"name", "  "}}, "账号名称不能为空"},
        {1, Json{{"id", "7"}}, "不能修改的字段: id"},
        {1, Json{{"steam", 5}}, "steam 必须是字符串"},
        {1, Json::array(), "要修改的字段必须是一个对象"},
        {9, Json{{"name", "x"}}, "未找到ID为 9 的账号"},
        {"abc", Json{{"name", "x"}}, "entry_id 必须是整数"},
    };
    for (const auto& c : cases) {
        expect_error_starting(call("py_edit_account", Json::array({c.id, c.fields})), c.message);
        // Checked after every row, so a partial write is tied to the case that caused it.
        EXPECT_EQ(book_bytes(), before) << c.fields.dump();
    }
}

TEST_F(PageCallsTest, KeepOnlyPreviewListsBothPlacesWithSizesAndChangesNothing) {
    fs::path local_data = make_game_tree({"main", "B", "C"});
    // These 3000 bytes must be the whole size reported for B below.
    write_file_bytes(local_data / "B" / "0000" / "save.dat", std::string(3000, 'x'));
    fs::path local_save = root_ / "game" / "LocalSave";

    Json preview = ok("py_preview_keep_only", Json::array({"main"}));
    // An ASSERT, because the lines below index both entries. The kept folder main must not be
    // listed.
    ASSERT_EQ(preview["local_data_folders"].size(), 2u);
    EXPECT_EQ(preview["local_data_folders"][0]["name"], "B");
    EXPECT_EQ(preview["local_data_folders"][0]["size_bytes"], 3000);
    EXPECT_EQ(preview["local_data_folders"][0]["is_large"], false);
    EXPECT_EQ(preview["local_data_folders"][1]["name"], "C");
    Json save_names = Json::array();
    for (const auto& entry : preview["local_save_folders"]) save_names.push_back(entry["name"]);
    EXPECT_EQ(save_names, Json::array({"B", "C"}));
    // Both places must still hold their folders, since a preview deletes nothing.
    EXPECT_TRUE(fs::exists(local_data / "B"));
    EXPECT_TRUE(fs::exists(local_save / "C"));
}

TEST_F(PageCallsTest, KeepOnlyPreviewRefusesAFolderThatIsNotThere) {
    make_game_tree({"main"});
    expect_error(call("py_preview_keep_only", Json::array({"gone"})), "账号文件夹不存在: gone");
    // A name with path parts gets a different message from a missing folder, so the page can tell
    // the two apart.
    expect_error_starting(call("py_preview_keep_only", Json::array({"../main"})), "文件夹名称无效");
}

// The book already records the kept folder: the others go, and no second entry is made.
TEST_F(PageCallsTest, KeepOnlyWithTheEntryThatHoldsTheFolderLeavesTheBookAlone) {
    fs::path local_data = make_game_tree({"main", "B", "C"});
    fs::path local_save = root_ / "game" / "LocalSave";
    // The first entry in an empty book gets ID 1, which the keep-only call below passes.
    ok("py_save_account", Json::array({"主账号", "", "secret", "", "main"}));
    const std::string book_before = book_bytes();

    Json kept = ok("py_keep_only_account", Json::array({"main", 1}));
    EXPECT_EQ(kept["folder"], "main");
    // B and C are removed from both LocalData and LocalSave, yet each name is listed once.
    EXPECT_EQ(kept["deleted_folders"], Json::array({"B", "C"})) << kept.dump();
    EXPECT_FALSE(fs::exists(local_data / "B"));
    EXPECT_FALSE(fs::exists(local_save / "C"));
    EXPECT_TRUE(fs::exists(local_save / "main"));
    EXPECT_EQ(book_bytes(), book_before);
    // The name cache is brought in line with the disk and now names only the kept folder.
    EXPECT_EQ(json_io::parse(read_file_bytes(at("Account_name_cache.json")))["folder_names"], Json::array({"main"}));
}

TEST_F(PageCallsTest, KeepOnlyRefusesAnEntryThatDoesNotHoldTheFolder) {
    fs::path local_data = make_game_tree({"main", "B"});
    ok("py_save_account", Json::array({"二号", "", "", "", "B"}));
    // Entry 1 exists but records folder B, 7 matches no entry, and "x" is not a number. All three
    // must be refused before anything is deleted.
    for (const Json& id : {Json(1), Json(7), Json("x")}) {
        EXPECT_EQ(call("py_keep_only_account", Json::array({"main", id}))["status"], "error") << id;
    }
    expect_error(call("py_keep_only_account", Json::array({"gone", 1})), "账号文件夹不存在: gone");
    // B would be the folder to go, so its presence shows that none of the refused calls deleted
    // anything.
    EXPECT_TRUE(fs::exists(local_data / "B"));
}

// The game's own folder typed where LocalData belongs: the LocalData folder inside it is found.
TEST_F(PageCallsTest, LocalDataIsFoundInsideTheGamesFolderOrOneLevelBelow) {
    fs::path game = root_ / "Game";
    fs::create_directories(game / "LocalData" / "a1" / "0000");
    fs::create_directories(game / "LocalSave");
    // Here LocalData lies one folder deeper than in Game, and there is no LocalSave beside it, so
    // local_save must be false below.
    fs::create_directories(root_ / "Library" / "Game2" / "LocalData" / "b1" / "0000");

    Json found = ok("py_find_local_data_below", Json::array({game.string()}));
    ASSERT_EQ(found.size(), 1u) << found.dump();
    // Compared as places on disk and not as text, so a different spelling of the same path still
    // passes.
    EXPECT_TRUE(fs::equivalent(fs::path(found[0]["path"].get<std::string>()), game / "LocalData")) << found.dump();
    EXPECT_EQ(found[0]["accounts"], 1);
    EXPECT_EQ(found[0]["local_save"], true);
    Json below = ok("py_find_local_data_below", Json::array({(root_ / "Library").string()}));
    ASSERT_EQ(below.size(), 1u) << below.dump();
    EXPECT_EQ(below[0]["local_save"], false);
    // A folder that does not exist simply has no finds, but a blank path is an error.
    EXPECT_EQ(ok("py_find_local_data_below", Json::array({(root_ / "nothing").string()})), Json::array());
    EXPECT_EQ(call("py_find_local_data_below", Json::array({" "}))["status"], "error");
}

TEST_F(PageCallsTest, DetailsGiveSizeImportTimeAndTheDescriptorsVersion) {
    make_game_tree({"Alpha"});
    import("HD Sky", {{"0000/sky.dds", std::string(100, 's')}});
    // A descriptor with a version, written into the stored copy as a package would carry it.
    fs::path descriptor = at("mod/smod/hd_sky/mod.json");
    // This overwrites the stored descriptor after the import, so the version must be read from it
    // when details are asked for. The spaces around 1.2 must be trimmed.
    write_file_bytes(descriptor, Json{{"name", "HD Sky"}, {"txt", "d"}, {"version", " 1.2 "}}.dump());

    Json details = ok("py_get_mod_details");
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(details[0]["id"], "hd_sky");
    EXPECT_EQ(details[0]["version"], "1.2");
    EXPECT_EQ(details[0]["enabled"], false);
    // A lower bound only: the 100 bytes are the texture, and the stored copy holds its descriptor
    // too.
    EXPECT_GE(details[0]["size_bytes"].get<std::uint64_t>(), 100u);
    EXPECT_TRUE(details[0]["uploaded_at"].is_string());
    // The import took the backups: they match the game's files as of then.
    EXPECT_TRUE(details[0]["backups_refreshed_at"].is_string());
}

TEST_F(PageCallsTest, ExportWritesTheListAsJson) {
    make_game_tree({"Alpha"});
    import("HD Sky", {{"0000/sky.dds", "hd"}});
    import("Night", {{"0000/night.dds", "n"}});
    // Only one of the two mods is switched on, so the list has to show both states.
    ok("py_toggle_mod", Json::array({"night", true}));
    fs::create_directories(root_ / "out");

    // The path has no extension, and the export adds .json: setup becomes setup.json, as the reply
    // must say.
    Json answer = ok("py_export_mod_list", Json::array({(root_ / "out" / "setup").string()}));
    fs::path written = root_ / "out" / "setup.json";
    EXPECT_EQ(answer["path"], written.string());
    EXPECT_EQ(answer["count"], 2);
    Json document = json_io::parse(read_file_bytes(written));
    EXPECT_EQ(document["format"], "morvik-mod-list");
    // Neither package brought a version, and that is written as null, not left out or given as an
    // empty string.
    EXPECT_EQ(document["mods"], Json::parse(R"([{"id": "hd_sky", "name": "HD Sky", "version": null, "enabled": false},
                                                 {"id": "night", "name": "Night", "version": null, "enabled": true}])"));
}

TEST_F(PageCallsTest, ExportWithoutAPathGoesToTheWorkingFolder) {
    Json answer = ok("py_export_mod_list");
    fs::path written = answer["path"].get<std::string>();
    EXPECT_EQ(written.parent_path(), at("exports"));
    // With no mods imported, the file is still a complete document whose list is empty.
    EXPECT_EQ(json_io::parse(read_file_bytes(written))["mods"], Json::array());
}

TEST_F(PageCallsTest, ExportRefusesAFolderOrAMissingParent) {
    // A folder that carries the name of the target file, so the extension alone cannot tell them
    // apart.
    fs::create_directories(root_ / "taken.json");
    expect_error_starting(call("py_export_mod_list", Json::array({(root_ / "taken.json").string()})),
                          "导出位置是一个文件夹");
    expect_error_starting(call("py_export_mod_list", Json::array({(root_ / "no" / "such" / "x.json").string()})),
                          "导出位置所在的文件夹不存在");
}

// Our own stores and folders are never an export's target, however they are named: a list
// written there would replace the store, and the program would go on as if nothing happened.
TEST_F(PageCallsTest, ExportNeverTouchesTheProgramsOwnFiles) {
    // These calls come before the snapshot so that their own writes are part of it.
    ok("py_get_mods");
    ok("py_save_account", Json::array({"n", "s", "k", "r", "A"}));
    make_game_tree({"Alpha"});
    fs::create_directories(root_ / "elsewhere");
    fs::create_directories(at("web"));
    // A second way into the mod folder under a harmless name. Making links can fail on some
    // systems, so the matching target is added only when it worked.
    const bool linked = make_folder_link(at("mod"), root_ / "elsewhere" / "link");
    std::map<fs::path, std::string> before;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
        if (entry.is_regular_file()) before[entry.path()] = read_file_bytes(entry.path());
    }
    // The same stores reached by different spellings: without the extension, in capitals, through
    // dot segments, or as a new file inside one of the program's folders. A check of the typed
    // text alone would let some of them through.
    std::vector<std::string> targets = {"storehouse", "storehouse.json", "mod/mods", "mod/mods.json", "Default address",
                                        "Account_name_cache.json", "STOREHOUSE", "mod/smod/x", "web/index",
                                        "./mod/../storehouse"};
    if (linked) targets.push_back("elsewhere/link/mods");
    for (const auto& target : targets) {
        // Permission to replace a file must not lift this refusal.
        for (const bool replace : {false, true}) {
            Json reply = call("py_export_mod_list", Json::array({(root_ / target).string(), replace}));
            expect_error_starting(reply, "不能导出到程序自己的文件或文件夹");
        }
    }
    for (const auto& [file, bytes] : before) EXPECT_EQ(read_file_bytes(file), bytes) << file;
    // The account book is not only unchanged in bytes but still readable through its own call.
    EXPECT_EQ(ok("py_get_accounts").size(), 1u);
}

TEST_F(PageCallsTest, ExportReplacesAFileOnlyWhenTold) {
    const fs::path file = root_ / "list.json";
    write_file_bytes(file, "the player's own");
    // Without the second argument an existing file is left alone, and its text is compared right
    // after.
    expect_error_starting(call("py_export_mod_list", Json::array({file.string()})), "这个位置已经有同名文件，未覆盖");
    EXPECT_EQ(read_file_bytes(file), "the player's own");
    ok("py_export_mod_list", Json::array({file.string(), true}));
    EXPECT_EQ(json_io::parse(read_file_bytes(file))["format"], "morvik-mod-list");
    // No temporary file may stay beside the target, after the refused export or after the
    // successful one.
    for (const auto& entry : fs::directory_iterator(root_)) EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

TEST_F(PageCallsTest, ExportRefusesNamesWindowsReserves) {
    // Windows reserves these names in any letter case and with any extension, so nul.json is as
    // unusable as CON. The last row puts a space before the dot, which does not make the name
    // usable either.
    for (const char* name : {"CON", "nul.json", "aux.txt", "COM1", "lpt9.json", "Con .json"}) {
        expect_error_starting(call("py_export_mod_list", Json::array({(root_ / name).string()})),
                              "文件名是 Windows 保留的名称");
    }
}

TEST_F(PageCallsTest, GameFoldersAreFoundInSteamLibrariesAndTheirListedLibraries) {
    if (on_windows()) GTEST_SKIP() << "plants a Steam folder where Linux has it";
    fs::path steam = root_ / "steam";
    // This library is known only through libraryfolders.vdf, and the space in its name tests that
    // the whole quoted path is read.
    fs::path other = root_ / "library two";
    // A game without LocalData, which must not appear among the finds.
    fs::create_directories(steam / "steamapps" / "common" / "Empty Game");
    for (const char* account : {"a1", "a2"}) fs::create_directories(other / "steamapps" / "common" / "Game" / "Data" / "LocalData" / account / "0000");
    fs::create_directories(other / "steamapps" / "common" / "Game" / "Data" / "LocalSave");
    fs::create_directories(steam / "steamapps" / "common" / "Small" / "LocalData" / "x" / "0000");
    // Steam writes Windows paths with doubled backslashes; here a POSIX path.
    write_file_bytes(steam / "steamapps" / "libraryfolders.vdf",
                     "\"libraryfolders\"\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + other.string() + "\"\n\t}\n}\n");

    // The missing root is skipped without an error. The find with two accounts comes before the
    // one with a single account, although its library is not among the roots passed in.
    Json found = page_calls::find_game_folders_below({steam, root_ / "missing"});
    ASSERT_EQ(found.size(), 2u) << found.dump();
    EXPECT_EQ(found[0]["path"], (other / "steamapps" / "common" / "Game" / "Data" / "LocalData").string());
    EXPECT_EQ(found[0]["accounts"], 2);
    EXPECT_EQ(found[0]["local_save"], true);
    EXPECT_EQ(found[1]["accounts"], 1);
    EXPECT_EQ(found[1]["local_save"], false);
}

TEST_F(PageCallsTest, TheFileDialogIsOfferedOnlyWhereTheWindowHasOne) {
    // Without a chooser the reply only says that no dialog is available; it is not an error. The
    // extra parentheses keep the commas inside the braces from splitting the macro's arguments.
    EXPECT_EQ(ok("py_choose_path", Json::array({Json{{"kind", "folder"}}})), (Json{{"available", false}}));

    std::vector<Json> asked;
    workspace().set_path_chooser([&](const Json& request) -> std::optional<std::string> {
        asked.push_back(request);
        // An empty optional stands for a dialog closed without a choice. The page then gets a null
        // path, while other kinds get a fixed folder.
        if (request["kind"] == "save") return std::nullopt;
        return std::string("/games/LocalData");
    });
    EXPECT_EQ(ok("py_choose_path", Json::array({Json{{"kind", "probe"}}})), (Json{{"available", true}}));
    EXPECT_TRUE(asked.empty()) << "a probe opens no dialog";
    EXPECT_EQ(ok("py_choose_path", Json::array({Json{{"kind", "folder"}, {"title", "选择"}}})),
              (Json{{"available", true}, {"path", "/games/LocalData"}}));
    EXPECT_EQ(ok("py_choose_path", Json::array({Json{{"kind", "save"}}}))["path"], nullptr);
    // Only the folder and save requests reached the chooser; the probe is answered without it.
    ASSERT_EQ(asked.size(), 2u);
    // The request is handed to the chooser with its title, so the dialog can show it.
    EXPECT_EQ(asked[0]["title"], "选择");
}

}  // namespace
}  // namespace morvik::test_support
