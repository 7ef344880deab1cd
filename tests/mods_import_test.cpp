// Importing zip mod packages through the call table.

#include <gtest/gtest.h>

#include "support/crash_fixture.hpp"
#include "support/mod_packages.hpp"
#include "support/working_folder.hpp"

namespace fs = std::filesystem;

namespace morvik::test_support {
namespace {

using Files = std::map<std::string, std::string>;

// Tests here send a package through the call table and then check two things separately: the JSON
// that comes back, and what stands on disk afterwards (mods.json, mod/smod with the unpacked
// package, mod/nmod with the game's own files). The helpers read mods.json and the account cache
// afresh on each call, so a test sees what was really saved.
class ModImportTest : public PrivateTemporaryTest {
protected:
    // Name and overwrite are Json so that a test can pass null or text such as "no" where a string
    // or a bool is expected. The leftover check is an EXPECT, so the result still reaches the
    // caller, and it covers failed imports as well as successful ones.
    Json upload(const Json& name, const std::string& archive, const Json& overwrite = false) {
        Json result = call("py_upload_mod", Json::array({name, base64_encode(archive), overwrite}));
        EXPECT_TRUE(upload_folders(temporary()).empty()) << "temporary folder left after " << result.dump();
        return result;
    }
    Json store() { return json_io::parse(read_file_bytes(at("mod/mods.json"))); }
    // An id that is not in the store gives a null value, which makes the caller's comparison fail.
    Json stored_entry(const std::string& id) {
        Json document = store();
        for (const auto& entry : document["mods"]) {
            if (entry["id"] == id) return entry;
        }
        return nullptr;
    }
    // Backups are taken in the account cache's order.
    static Json backup_order(const Json& entry) {
        // Collecting the keys in an array makes their order count when compared with
        // cached_accounts(). This relies on Json keeping keys in the order they were written.
        Json names = Json::array();
        for (auto it = entry["backups"].begin(); it != entry["backups"].end(); ++it) names.push_back(it.key());
        return names;
    }
    // The expected order comes from the cache file on disk, not from the order of names a test
    // gave to make_game_tree.
    Json cached_accounts() const {
        return json_io::parse(read_file_bytes(at("Account_name_cache.json")))["folder_names"];
    }
    // A result that is not an error becomes "success: ..." with the whole reply, so a comparison
    // with the expected message fails and shows what came back.
    static std::string error_of(const Json& result) {
        return result["status"] == "error" ? result["message"].get<std::string>() : "success: " + result.dump();
    }
};

TEST_F(ModImportTest, ImportsAPackageWithBackupsForEveryAccount) {
    fs::path local_data = make_game_tree({"acc1", "acc2"});
    // Only acc1 owns a file that the mod would overwrite. This one file gives the two accounts
    // different backups below.
    write_file_bytes(local_data / "acc1/0000/data/a.txt", "game");
    // A single top folder with only __MACOSX beside it makes MyMod the base folder. The name and
    // description carry outer white space that must be trimmed in the record, and a resource fork
    // inside 0000 must not be listed as a mod file.
    std::string archive = make_zip({{"MyMod/mod.json", R"({"name": " My Mod ", "txt": "Nice\n"})"},
                                    {"MyMod/0000/data/a.txt", "mod a"},
                                    {"MyMod/0000/new/b.txt", "mod b"},
                                    {"MyMod/cover.png", "png"},
                                    {"MyMod/0000/__MACOSX/._b.txt", "fork"},
                                    {"__MACOSX/MyMod/._mod.json", "fork"}});
    Json result = upload("x/y/pkg.zip", archive);
    ASSERT_EQ(result["status"], "success") << result.dump();
    // "cG5n" is the Base64 text of the three bytes "png". File paths are given relative to 0000,
    // and a fresh import is not enabled and changes no game file, so the three parts of
    // game_changes are empty.
    EXPECT_EQ(result["data"], (Json{{"status", "ok"},
                                    {"mod",
                                     {{"id", "my_mod"},
                                      {"name", "My Mod"},
                                      {"description", "Nice"},
                                      {"enabled", false},
                                      {"preview_data", "data:image/png;base64,cG5n"},
                                      {"files", {"data/a.txt", "new/b.txt"}}}},
                                    {"game_changes",
                                     {{"refreshed", Json::object()}, {"kept", Json::object()}, {"warnings", Json::array()}}}}));
    Json entry = stored_entry("my_mod");
    // Comparing the key list checks that the record has exactly these fields in this order, which
    // looking up single fields would not show.
    std::vector<std::string> keys;
    for (auto it = entry.begin(); it != entry.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "description", "enabled", "files", "preview",
                                              "metadata_file", "uploaded_at", "source_filename", "backups",
                                              "backups_refreshed_at"}));
    // Preview and descriptor paths are relative to the base folder, so the MyMod/ prefix is gone,
    // while the source filename keeps its folders as sent.
    EXPECT_EQ(entry["preview"], "cover.png");
    EXPECT_EQ(entry["metadata_file"], "mod.json");
    EXPECT_EQ(entry["source_filename"], "x/y/pkg.zip");
    EXPECT_EQ(backup_order(entry), cached_accounts());
    // missing_files lists mod paths for which the account had no game file. acc1 had data/a.txt,
    // so only new/b.txt is missing there; acc2 had neither.
    EXPECT_EQ(entry["backups"]["acc1"], (Json{{"missing_files", {"new/b.txt"}}}));
    EXPECT_EQ(entry["backups"]["acc2"], (Json{{"missing_files", {"data/a.txt", "new/b.txt"}}}));
    // The descriptor is stored byte for byte, with its untrimmed name; the trimming shows only in
    // the record.
    EXPECT_EQ(tree_files(at("mod/smod/my_mod")), (Files{{"mod.json", R"({"name": " My Mod ", "txt": "Nice\n"})"},
                                                    {"0000/data/a.txt", "mod a"},
                                                    {"0000/new/b.txt", "mod b"},
                                                    {"cover.png", "png"}}));
    // Only the file that really existed in acc1 is copied; the paths in missing_files have nothing
    // to copy.
    EXPECT_EQ(tree_files(at("mod/nmod/my_mod/acc1")), (Files{{"0000/data/a.txt", "game"}}));
    EXPECT_EQ(read_file_bytes(local_data / "acc1/0000/data/a.txt"), "game");  // not enabled yet
}

// These calls skip upload() because some contents are null or deliberately not Base64, and
// upload() would encode them. They also leave out the overwrite argument.
TEST_F(ModImportTest, RefusedArguments) {
    make_game_tree({"acc1"});
    std::string good = base64_encode(make_mod_zip("M", {{"0000/a.txt", "a"}}));
    struct Case {
        Json name, content;
        std::string message;
    };
    // The name is checked with its dot, so plain "zip" is refused. Dropping the last character of
    // good text, or sending "YWJ", leaves an incomplete group of four, and non-ASCII text is
    // refused too. "not a zip" is correct Base64, so it gets as far as the archive reader and
    // returns that reader's message.
    for (const Case& c : std::vector<Case>{
             {"pkg.rar", good, "仅支持上传zip格式的mod文件"},
             {"", good, "仅支持上传zip格式的mod文件"},
             {nullptr, good, "仅支持上传zip格式的mod文件"},
             {"zip", good, "仅支持上传zip格式的mod文件"},
             {"pkg.zip", "", "未接收到有效的文件内容"},
             {"pkg.zip", nullptr, "未接收到有效的文件内容"},
             {"pkg.zip", good.substr(0, good.size() - 1) + "", "文件内容解析失败，请重试"},
             {"pkg.zip", "YWJ", "文件内容解析失败，请重试"},
             {"pkg.zip", "数据", "文件内容解析失败，请重试"},
             {"pkg.zip", base64_encode("not a zip"), "Not a zip archive"},
         }) {
        Json result = call("py_upload_mod", Json::array({c.name, c.content}));
        EXPECT_EQ(error_of(result), c.message) << c.name << " " << c.content.dump().substr(0, 40);
    }
    // After the refusals the store must still be readable and hold an empty list.
    EXPECT_EQ(store()["mods"], Json::array());
    EXPECT_TRUE(upload_folders(temporary()).empty());
}

TEST_F(ModImportTest, DataUrlLineBreaksAndCapitalSuffixAreAccepted) {
    make_game_tree({"acc1"});
    std::string text = base64_encode(make_mod_zip("Url Mod", {{"0000/a.txt", "a"}}));
    std::string wrapped;
    // Lines of 76 characters ending in CRLF are the usual MIME wrapping. The decoder has to skip
    // the line ends.
    for (std::size_t i = 0; i < text.size(); i += 76) wrapped += text.substr(i, 76) + "\r\n";
    // The letters of the "data:" prefix belong to the Base64 alphabet themselves, so the prefix
    // must be cut off before decoding or it would be read as data.
    Json result = call("py_upload_mod", Json::array({"PKG.ZIP", "data:application/zip;base64," + wrapped}));
    ASSERT_EQ(result["status"], "success") << result.dump();
    EXPECT_EQ(result["data"]["mod"]["id"], "url_mod");
}

TEST_F(ModImportTest, PackageProblemsLeaveNothingBehind) {
    make_game_tree({"acc1"});
    // The loop reads mods.json before its first upload, so this call goes first to have the store
    // in place.
    ASSERT_EQ(call("py_get_mods")["status"], "success");
    struct Case {
        std::string archive, message;
    };
    // In order: a descriptor that lies only inside 0000 does not count; broken JSON; no 0000
    // folder; a 0000 folder holding only an empty folder; a 0000 folder one level too deep, whose
    // path the message names; and an encrypted entry, marked by the last true.
    for (const Case& c : std::vector<Case>{
             {make_zip({{"0000/mod.json", "{}"}, {"0000/a.txt", "a"}}), "未在压缩包中找到描述 JSON 文件"},
             {make_zip({{"mod.json", "{"}, {"0000/a.txt", "a"}}), "描述文件不是合法的 JSON 格式"},
             {make_mod_zip("M", {{"data/a.txt", "a"}}), "未在压缩包中找到 0000 文件夹"},
             {make_mod_zip("M", {{"0000/empty/", ""}}), "0000 文件夹内没有可用的文件"},
             {make_mod_zip("M", {{"data/0000/a.txt", "a"}}), "0000 文件夹必须直接位于mod根目录下: data/0000"},
             {make_zip({{"mod.json", R"({"name": "M", "txt": "t"})"},
                        {"0000/a.txt", "a", ZipItem::Encoding::guess, false, true}}),
              "No password provided"},
         }) {
        // Taking the text again for each case ties a change to the package that caused it.
        std::string before = read_file_bytes(at("mod/mods.json"));
        EXPECT_EQ(error_of(upload("pkg.zip", c.archive)), c.message);
        EXPECT_EQ(read_file_bytes(at("mod/mods.json")), before);
        // fs::is_empty throws when the folder does not exist, so these lines also require that
        // both folders are still there.
        EXPECT_TRUE(fs::is_empty(at("mod/smod")));
        EXPECT_TRUE(fs::is_empty(at("mod/nmod")));
    }
}

TEST_F(ModImportTest, ArchiveLimitsRefuseBeforeUnpackingAndLeaveNothingBehind) {
    make_game_tree({"acc1"});
    ASSERT_EQ(call("py_get_mods")["status"], "success");
    const std::string store_before = read_file_bytes(at("mod/mods.json"));
    const std::string payload(200000, 'p');  // about 200 KB unpacked
    std::map<fs::path, std::uintmax_t> free_space;
    // The lambda holds free_space by reference, so assigning a new map changes the answer for the
    // next upload without installing the function again. Folders not in the map report unlimited
    // room, which limits each case to the one folder it names.
    workspace().set_free_space_function([&](const fs::path& folder) {
        // A folder named here, or one directly inside it (the import's own temporary folder).
        auto found = free_space.find(folder);
        if (found == free_space.end()) found = free_space.find(folder.parent_path());
        return found == free_space.end() ? UINTMAX_MAX : found->second;
    });
    auto bomb = make_mod_zip("M", {{"0000/a.txt", "a"}, {"0000/b.bin", "b"}});
    set_declared_size(bomb, "0000/b.bin", 0xC0000000u);  // 3 GiB from a few hundred bytes
    auto lying = make_mod_zip("M", {{"0000/a.txt", payload}});
    // The entry claims 5 bytes but yields 200000, so it passes the checks made on declared sizes
    // and is caught only while it unpacks.
    set_declared_size(lying, "0000/a.txt", 5);
    const auto plain = make_mod_zip("M", {{"0000/a.txt", payload}});
    // Room for the payload plus the margin is 200000 + 67108864 = 67308864 bytes. The package also
    // holds mod.json, so this is too small by just the size of the descriptor.
    const std::uintmax_t just_short = payload.size() + (64u << 20);  // the margin is 64 MB
    struct Case {
        std::string archive;
        std::map<fs::path, std::uintmax_t> space;
        std::string message_start;
    };
    // An empty map means unlimited room, so the first case is refused for its declared size alone.
    // In the second, 200000 bytes plus the small descriptor, divided by 1024, gives the 195.3 KB
    // in the message.
    const Case cases[] = {
        {bomb, {}, "压缩包异常："},
        {plain, {{at("mod/smod"), 10000}}, "磁盘空间不足：压缩包解压后约 195.3 KB，而 " + at("mod/smod").string()},
        {plain, {{at("mod/smod"), just_short}}, "磁盘空间不足："},
        {lying, {}, "压缩包已损坏：文件 0000/a.txt 解压出的数据多于其声明的大小"},
    };
    for (const auto& c : cases) {
        free_space = c.space;
        const std::string error = error_of(upload("pkg.zip", c.archive));
        // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
        // The rest of the message may vary.
        EXPECT_EQ(error.rfind(c.message_start, 0), 0u) << error;
        EXPECT_EQ(read_file_bytes(at("mod/mods.json")), store_before);
        EXPECT_TRUE(fs::is_empty(at("mod/smod")));
        EXPECT_TRUE(fs::is_empty(at("mod/nmod")));
    }
    // The temporary folder where it unpacks must have the room too.
    free_space = {{temporary(), 10000}};
    const std::string error = error_of(upload("pkg.zip", plain));
    EXPECT_EQ(error.rfind("磁盘空间不足：", 0), 0u) << error;
    EXPECT_NE(error.find("mod_upload_"), std::string::npos) << error;

    // One MB above the margin covers the descriptor as well, so the package refused above now goes
    // in. Together with just_short this pins the limit from both sides.
    free_space = {{at("mod/smod"), payload.size() + (65u << 20)}};
    EXPECT_EQ(upload("pkg.zip", plain)["data"]["status"], "ok");
}

// No game tree exists at first, so the first three calls show which check answers while the game
// folder is not configured.
TEST_F(ModImportTest, GameEnvironmentIsCheckedFirst) {
    Json result = upload("pkg.zip", make_mod_zip("M", {{"0000/a.txt", "a"}}));
    EXPECT_EQ(error_of(result), "默认地址为空，请先在设置中配置");
    // Text that is not Base64 is refused before the game folder is looked at; a bad archive after.
    EXPECT_EQ(error_of(call("py_upload_mod", Json::array({"pkg.zip", "YWJ"}))), "文件内容解析失败，请重试");
    // This content decodes but is no archive. Getting the settings message instead of "Not a zip
    // archive" shows that the archive is opened later than the environment check.
    EXPECT_EQ(error_of(call("py_upload_mod", Json::array({"pkg.zip", base64_encode("not a zip")}))),
              "默认地址为空，请先在设置中配置");
    // The account stays known after its folder is removed, so the import must stop and name the
    // missing path instead of passing over that account.
    fs::path local_data = make_game_tree({"acc1", "gone"});
    fs::remove_all(local_data / "gone");
    result = upload("pkg.zip", make_mod_zip("M", {{"0000/a.txt", "a"}}));
    EXPECT_EQ(error_of(result), "账号文件夹不存在: " + (local_data / "gone").string());
}

TEST_F(ModImportTest, ExistingIdWithoutOverwriteChangesNothing) {
    make_game_tree({"acc1"});
    ASSERT_EQ(upload("a.zip", make_mod_zip("Same", {{"0000/a.txt", "1"}}))["status"], "success");
    std::string before = read_file_bytes(at("mod/mods.json"));
    Files stored = tree_files(at("mod"));
    // "Same" and "SAME!" lead to the same id, and the text "no" counts as not overwriting. The
    // call itself succeeds, with "exists" as the status inside data, so the caller can tell this
    // from an error.
    Json result = upload("b.zip", make_mod_zip("SAME!", {{"0000/b.txt", "2"}}), "no");
    ASSERT_EQ(result["status"], "success");
    EXPECT_EQ(result["data"]["status"], "exists");
    // The mod returned is the stored one, with a.txt, not the package just sent, with b.txt.
    EXPECT_EQ(result["data"]["mod"]["files"], Json::array({"a.txt"}));
    EXPECT_EQ(read_file_bytes(at("mod/mods.json")), before);
    EXPECT_EQ(tree_files(at("mod")), stored);
}

TEST_F(ModImportTest, ReplacingAnEnabledModPutsItsFilesBackFirst) {
    fs::path local_data = make_game_tree({"acc1", "acc2"});
    // acc1 has a game file at the shared path and acc2 has none, so putting files back means
    // restoring in one account and deleting in the other.
    write_file_bytes(local_data / "acc1/0000/shared.txt", "game");
    ASSERT_EQ(upload("v1.zip", make_mod_zip("Mod", {{"0000/shared.txt", "v1"}, {"0000/old/only.txt", "v1"}}))["status"],
              "success");
    // A second mod makes the position of the replaced one visible in the list below.
    ASSERT_EQ(upload("other.zip", make_mod_zip("Other", {{"0000/other.txt", "o"}}))["status"], "success");
    ASSERT_EQ(call("py_toggle_mod", Json::array({"mod", true}))["data"]["status"], "ok");
    ASSERT_EQ(read_file_bytes(local_data / "acc2/0000/old/only.txt"), "v1");

    // The text "true" asks for overwriting just as the value true does.
    Json result = upload("v2.zip", make_mod_zip("Mod", {{"0000/shared.txt", "v2"}}), "true");
    ASSERT_EQ(result["status"], "success") << result.dump();
    EXPECT_EQ(result["data"]["status"], "ok");
    EXPECT_EQ(result["data"]["mod"]["enabled"], false);
    // The earlier version must be out before the new backup is taken. Otherwise "v1" would be
    // saved as the game's content and come back when the mod is later disabled.
    EXPECT_EQ(read_file_bytes(local_data / "acc1/0000/shared.txt"), "game");
    EXPECT_FALSE(fs::exists(local_data / "acc2/0000/shared.txt"));
    // The folder that v1 brought along goes too, not just the file in it.
    EXPECT_FALSE(fs::exists(local_data / "acc2/0000/old"));
    Json mods = store()["mods"];
    ASSERT_EQ(mods.size(), 2u);
    // The replaced mod's record now stands at the end, after Other, though it was imported first.
    EXPECT_EQ(mods[1]["id"], "mod");
    EXPECT_EQ(mods[1]["source_filename"], "v2.zip");
    EXPECT_EQ(backup_order(mods[1]), cached_accounts());
    EXPECT_EQ(mods[1]["backups"]["acc1"], (Json{{"missing_files", Json::array()}}));
    EXPECT_EQ(mods[1]["backups"]["acc2"], (Json{{"missing_files", {"shared.txt"}}}));
    // old/only.txt from v1 is gone, so the stored folder was replaced, not merged.
    EXPECT_EQ(tree_files(at("mod/smod/mod")), (Files{{"mod.json", R"({"name":"Mod","txt":"desc"})"},
                                                 {"0000/shared.txt", "v2"}}));
    EXPECT_EQ(tree_files(at("mod/nmod/mod/acc1")), (Files{{"0000/shared.txt", "game"}}));
}

TEST_F(ModImportTest, FailedReplacementChecksKeepTheEarlierVersion) {
    make_game_tree({"acc1"});
    ASSERT_EQ(upload("v1.zip", make_mod_zip("Mod", {{"0000/a.txt", "v1"}}))["status"], "success");
    ASSERT_EQ(call("py_toggle_mod", Json::array({"mod", true}))["data"]["status"], "ok");
    // Both snapshots are taken after enabling, so they would also show a mod that was switched off
    // before the package was checked.
    std::string before = read_file_bytes(at("mod/mods.json"));
    Files folders = tree_files(at("mod"));
    // This package has a descriptor but no 0000 folder, so it fails while the package is examined,
    // before anything of the earlier version may be touched.
    EXPECT_EQ(error_of(upload("v2.zip", make_mod_zip("Mod", {{"data/a.txt", "v2"}}), true)),
              "未在压缩包中找到 0000 文件夹");
    EXPECT_EQ(read_file_bytes(at("mod/mods.json")), before);
    EXPECT_EQ(tree_files(at("mod")), folders);
}

TEST_F(ModImportTest, FailureAfterTheEarlierVersionIsOutLeavesNoRecordOfIt) {
    fs::path local_data = make_game_tree({"acc1"});
    ASSERT_EQ(upload("v1.zip", make_mod_zip("Mod", {{"0000/a.txt", "v1"}}))["status"], "success");
    ASSERT_EQ(call("py_toggle_mod", Json::array({"mod", true}))["data"]["status"], "ok");
    // The new version's backup cannot copy a folder that stands at one of its paths.
    fs::create_directories(local_data / "acc1/0000/b.txt/inside");
    Json result = upload("v2.zip", make_mod_zip("Mod", {{"0000/a.txt", "v2"}, {"0000/b.txt", "v2"}}), true);
    EXPECT_EQ(result["status"], "error");
    // By the time the backup fails, v1 is already out of the game. A record of it would point to
    // folders that no longer match, so the record, the stored copy and the backup must all be
    // gone.
    EXPECT_EQ(store()["mods"], Json::array());
    EXPECT_FALSE(fs::exists(at("mod/smod/mod")));
    EXPECT_FALSE(fs::exists(at("mod/nmod/mod")));
    EXPECT_FALSE(fs::exists(local_data / "acc1/0000/a.txt"));  // the earlier version was put back out
}

TEST_F(ModImportTest, BackupsWaitWhileAnotherEnabledModSharesFiles) {
    fs::path local_data = make_game_tree({"acc1", "acc2"});
    write_file_bytes(local_data / "acc1/0000/shared.txt", "game");
    ASSERT_EQ(upload("a.zip", make_mod_zip("A", {{"0000/shared.txt", "A"}}))["status"], "success");
    ASSERT_EQ(call("py_toggle_mod", Json::array({"a", true}))["data"]["status"], "ok");
    // While A is enabled, shared.txt holds "A". A backup for B taken now would save A's text as
    // the game's own, so the record starts with no backups.
    ASSERT_EQ(upload("b.zip", make_mod_zip("B", {{"0000/shared.txt", "B"}, {"0000/b.txt", "B"}}))["status"],
              "success");
    EXPECT_EQ(stored_entry("b")["backups"], Json::object());
    // A has to be disabled before B is enabled: that puts "game" back, so the backup B still lacks
    // can be taken from the real file.
    EXPECT_EQ(call("py_toggle_mod", Json::array({"a", false}))["data"]["status"], "ok");
    EXPECT_EQ(call("py_toggle_mod", Json::array({"b", true}))["data"]["status"], "ok");
    EXPECT_EQ(read_file_bytes(local_data / "acc1/0000/shared.txt"), "B");
    EXPECT_EQ(call("py_toggle_mod", Json::array({"b", false}))["data"]["status"], "ok");
    // Getting "game" here and not "A" shows that B's backup was taken after A had gone.
    EXPECT_EQ(read_file_bytes(local_data / "acc1/0000/shared.txt"), "game");
    // Neither path had a game file before, so disabling B deletes them.
    EXPECT_FALSE(fs::exists(local_data / "acc2/0000/shared.txt"));
    EXPECT_FALSE(fs::exists(local_data / "acc1/0000/b.txt"));
}

TEST_F(ModImportTest, ArchiveMadeByTheZipCommandKeepsChineseNames) {
    if (on_windows()) GTEST_SKIP() << "needs the zip command";
    make_game_tree({"acc1"});
    fs::path package = root_ / "made";
    write_file_bytes(package / "mod.json", R"({"name": "Zip Tool", "txt": "t"})");
    write_file_bytes(package / "0000" / "中文 文件.txt", "x");
    // Changing into the folder keeps the entry names relative, and the archive is written one
    // level up so that it does not pack itself. The quotes allow spaces in the path.
    std::string command = "cd '" + package.string() + "' && LC_ALL=C.UTF-8 zip -q -r ../made.zip . >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "the zip command is needed for this test";
    std::string archive = read_file_bytes(root_ / "made.zip");
    // The tool writes the UTF-8 name without the language-encoding flag (bit 11).
    std::size_t central = archive.find("PK\x01\x02");
    // The name also stands in the entry's local header, so the search starts at the central
    // directory.
    std::size_t name_at = archive.find("0000/中文 文件.txt", central);
    ASSERT_NE(name_at, std::string::npos);
    // A central directory header has 46 fixed bytes before the name, so its signature must stand
    // exactly there. The flags are at offset 8 with the low byte first, which puts bit 11 at 0x08
    // of the byte at offset 9.
    ASSERT_EQ(archive.compare(name_at - 46, 4, "PK\x01\x02"), 0);
    EXPECT_EQ(archive[name_at - 46 + 9] & 0x08, 0);
    Json result = upload("made.zip", archive);
    ASSERT_EQ(result["status"], "success") << result.dump();
    EXPECT_EQ(result["data"]["mod"]["files"], Json::array({"中文 文件.txt"}));
    EXPECT_TRUE(fs::exists(at(fs::u8path("mod/smod/zip_tool/0000/中文 文件.txt"))));
}

TEST_F(ModImportTest, StoredCopyKeepsTheBaseFolderLayout) {
    make_game_tree({"acc1"});
    // Several entries at the top mean there is no wrapping folder, so the archive's root is the
    // base folder. The descriptor lies in a subfolder, and the only image is one of the mod's own
    // files.
    std::string archive = make_zip({{"readme.txt", "r"},
                                    {"meta/info.json", R"({"name": "Flat", "txt": ""})"},
                                    {"0000/img/shot.webp", "w"},
                                    {"docs/__MACOSX/x", "fork"},
                                    {"empty/", ""}});
    Json result = upload("flat.zip", archive);
    ASSERT_EQ(result["status"], "success") << result.dump();
    Json entry = stored_entry("flat");
    EXPECT_EQ(entry["metadata_file"], "meta/info.json");
    // The same image appears with two bases: the preview is relative to the base folder, the file
    // list to 0000.
    EXPECT_EQ(entry["preview"], "0000/img/shot.webp");
    EXPECT_EQ(entry["files"], Json::array({"img/shot.webp"}));
    EXPECT_TRUE(fs::is_directory(at("mod/smod/flat/empty")));
    // docs held nothing but a resource fork folder, yet it is kept as an empty folder when that
    // content is left out.
    EXPECT_TRUE(fs::is_directory(at("mod/smod/flat/docs")));
    EXPECT_FALSE(fs::exists(at("mod/smod/flat/docs/__MACOSX")));
    // "dw==" is the Base64 text of the single byte "w".
    EXPECT_EQ(result["data"]["mod"]["preview_data"], "data:image/webp;base64,dw==");
}

}  // namespace
}  // namespace morvik::test_support
