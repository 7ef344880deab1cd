// The primary account folder and quick create: the account book, recycling and the cache.
#include "account_fixture.hpp"
#include "morvik_core/accounts.hpp"

namespace fs = std::filesystem;
using namespace morvik;
using namespace morvik::test_support;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

namespace {

class PrimaryAccountTest : public AccountFixture {
protected:
    void SetUp() override {
        AccountFixture::SetUp();
        local_data_ = make_game_tree({"main", "B", "C"});
        local_save_ = root_ / "game" / "LocalSave";
    }
    // Both arguments are Json rather than typed values, so a test can send what a page might:
    // null, a number, or "yes" for delete_others.
    Json set_primary(const Json& folder, const Json& delete_others = false) {
        return call("py_set_primary_account", Json::array({folder, delete_others}));
    }
    Json quick_create(const Json& folder, const Json& name, const Json& filename = "storehouse.json") {
        return call("py_quick_create_account", Json::array({folder, name, filename}));
    }
    // Directory order is unspecified, so callers compare the result without regard to order.
    static std::vector<std::string> entries_of(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        return names;
    }
    std::string cache_bytes() const { return read_file_bytes(at("Account_name_cache.json")); }
    Json cached_names() const { return json_io::parse(cache_bytes())["folder_names"]; }
    // Replaces the whole cache with a known list. The empty last_update lets a test tell whether
    // the program has stamped the cache since.
    void write_cache(const Json& names) const {
        write_file_bytes(at("Account_name_cache.json"), Json{{"last_update", ""}, {"folder_names", names}}.dump(4));
    }

    fs::path local_data_;
    fs::path local_save_;
};

TEST_F(PrimaryAccountTest, TheExampleRecordIsReusedAndNothingElseChanges) {
    write_book(Json::parse(R"([
        {"id": 1, "name": "示例账号", "original_file": "old", "steam": "kept"},
        {"id": 2, "name": "other", "key": "plain-clear-key", "extra": true}])"));
    // The second record holds a clear key and a field the program does not write itself; comparing
    // it whole shows that updating record 1 neither rewrites that key nor drops the field.
    const Json other = book()[1];
    const std::string cache_before = cache_bytes();
    Json reply = set_primary(" main ");
    ASSERT_EQ(reply["status"], "success") << reply.dump();
    EXPECT_EQ(reply["data"].dump(),
              R"({"folder":"main","created":false,"deleted_folders":[],"deleted_local_save":[]})");
    // The dump pins the key order as well: original_file is overwritten where it stood, and the
    // missing key and Remark are added at the end.
    EXPECT_EQ(book()[0].dump(),
              R"({"id":1,"name":"示例账号","original_file":"main","steam":"kept","key":"","Remark":""})");
    EXPECT_EQ(book()[1], other);
    EXPECT_EQ(book().size(), 2u);
    EXPECT_THAT(entries_of(local_data_), UnorderedElementsAre("main", "B", "C"));
    EXPECT_EQ(cache_bytes(), cache_before);
}

TEST_F(PrimaryAccountTest, TheLaterOfTwoExampleRecordsIsUpdated) {
    write_book(Json::parse(R"([{"id": 1, "name": "示例账号"}, {"id": 2, "name": "示例账号"}])"));
    set_primary("B");
    // When two records carry the example name, the one further down the book takes the folder; the
    // first does not even gain the field.
    EXPECT_FALSE(book()[0].contains("original_file"));
    EXPECT_EQ(book()[1]["original_file"], "B");
}

TEST_F(PrimaryAccountTest, ANewPrimaryEntryTakesTheNextId) {
    struct Case {
        const char* book;  // nullptr: no book file
        std::int64_t id;
    };
    // The next id is one above the highest id in the book and never below 1. Text that reads as a
    // number counts, so "5" gives 6; other text and missing ids are passed over, so 3 beside "not
    // a number" gives 4; a lone -2 still gives 1.
    const Case cases[] = {
        {nullptr, 1},
        {R"([])", 1},
        {R"([{"id": 3}, {"id": "not a number"}])", 4},
        {R"([{"id": "5"}, {"name": "no id"}])", 6},
        {R"([{"id": -2}])", 1},
    };
    for (const auto& c : cases) {
        // Clears the book of the previous case; without this the next id would build on what that
        // case left behind.
        fs::remove(at("storehouse.json"));
        if (c.book) write_file_bytes(at("storehouse.json"), c.book);
        Json reply = set_primary("main");
        ASSERT_EQ(reply["status"], "success") << reply.dump();
        EXPECT_TRUE(reply["data"]["created"].get<bool>());
        Json expected{{"id", c.id}, {"name", "主账号"}, {"steam", ""}, {"key", ""}, {"Remark", ""},
                      {"original_file", "main"}};
        // With no example record to reuse, the entry is appended, so it is looked for at the back
        // of the book.
        EXPECT_EQ(book().back().dump(), expected.dump()) << (c.book ? c.book : "no book");
    }
}

TEST_F(PrimaryAccountTest, DeletingOthersRecyclesEveryOtherFolderAndRefreshesTheCache) {
    if (on_windows()) GTEST_SKIP() << "\"MAIN\" and \"main\" are one folder on Windows";
    fs::create_directories(local_data_ / "MAIN");  // another folder where letter case counts
    // Loose files lie beside the account folders on both sides; recycling takes folders and must
    // leave these where they are.
    write_file_bytes(local_data_ / "notes.txt", "stay");
    write_file_bytes(local_save_ / "settings.ini", "stay");
    fs::create_directories(local_save_ / "only-in-save");
    write_file_bytes(local_data_ / "B" / "0000" / "data", "x");
    Json reply = set_primary("main", true);
    ASSERT_EQ(reply["status"], "success") << reply.dump();
    std::vector<std::string> deleted = reply["data"]["deleted_folders"];
    std::vector<std::string> deleted_save = reply["data"]["deleted_local_save"];
    // MAIN was made in LocalData alone and only-in-save in LocalSave alone, so each turns up in
    // one list: the two sides are scanned separately, not paired by name.
    EXPECT_THAT(deleted, UnorderedElementsAre("B", "C", "MAIN"));
    EXPECT_THAT(deleted_save, UnorderedElementsAre("B", "C", "only-in-save"));
    EXPECT_THAT(entries_of(local_data_), UnorderedElementsAre("main", "notes.txt"));
    EXPECT_THAT(entries_of(local_save_), UnorderedElementsAre("main", "settings.ini"));
    // The refreshed cache holds the folders still in LocalData, so notes.txt is not taken for an
    // account.
    EXPECT_EQ(cached_names(), Json::array({"main"}));
}

TEST_F(PrimaryAccountTest, AFolderThatCannotBeRecycledStaysListedAndIsNotReported) {
    write_file_bytes(local_data_ / "B" / "held-open", "x");
    // One file that cannot be removed is enough to keep all of B from being recycled. The guard
    // stays in scope until the checks are done.
    Immutable held(local_data_ / "B" / "held-open");
    if (!held.set()) GTEST_SKIP() << "the immutable attribute is not available here";
    // The text "yes" counts as true here: C is recycled below.
    Json reply = set_primary("main", "yes");
    ASSERT_EQ(reply["status"], "success") << reply.dump();
    EXPECT_EQ(reply["data"]["deleted_folders"], Json::array({"C"}));
    EXPECT_EQ(count_lines_containing(log_text(), "WARNING - 移除文件夹失败 " + (local_data_ / "B").string()), 1);
    // The cache is rebuilt from what is really on disk, so B stays listed although its removal was
    // asked for.
    std::vector<std::string> cached = cached_names();
    EXPECT_THAT(cached, UnorderedElementsAre("main", "B"));
}

TEST_F(PrimaryAccountTest, BadFolderNamesAreRefusedBeforeAnythingIsWritten) {
    if (on_windows()) GTEST_SKIP() << "the expected messages join paths with \"/\"";
    struct Case {
        Json folder;
        std::string message;
    };
    const std::string not_found = "未找到文件夹: " + local_data_.string() + "/";
    // Three stages of checking show in the messages. Values that are not text, and "", fail first;
    // text that is blank once trimmed, the wide space U+3000 included, fails next; the rest must
    // name one folder directly in LocalData. "../LocalSave" does exist but is still answered as
    // not found. The 300 characters exceed the 255 bytes common Linux file systems allow in a
    // name, so the lookup itself fails there and must still end in the plain message.
    const Case cases[] = {
        {"", "folder_name 必须为非空字符串"},
        {nullptr, "folder_name 必须为非空字符串"},
        {5, "folder_name 必须为非空字符串"},
        {Json::array({"main"}), "folder_name 必须为非空字符串"},
        {" \t\u3000", "folder_name 不能为空"},
        {".", not_found + "."},
        {"..", not_found + ".."},
        {"../LocalSave", not_found + "../LocalSave"},
        {"main/0000", not_found + "main/0000"},
        {"C:main", not_found + "C:main"},
        {"missing", not_found + "missing"},
        {std::string(300, 'x'), not_found + std::string(300, 'x')},
    };
    const std::string cache_before = cache_bytes();
    for (const auto& c : cases) {
        // delete_others is on, so a refusal that came too late would show as missing folders in
        // the last check.
        expect_error(set_primary(c.folder, true), c.message);
        expect_error(quick_create(c.folder, "name"), c.message);
    }
    EXPECT_FALSE(fs::exists(at("storehouse.json")));
    EXPECT_EQ(cache_bytes(), cache_before);
    EXPECT_THAT(entries_of(local_data_), UnorderedElementsAre("main", "B", "C"));
}

// A book that does not read is set aside whole; the primary account goes into a new one.
TEST_F(PrimaryAccountTest, ABrokenBookIsSetAsideAndKept) {
    write_file_bytes(at("storehouse.json"), "[{\"id\": 1,");
    Json reply = set_primary("main", false);
    ASSERT_EQ(reply["status"], "success") << reply.dump();
    EXPECT_THAT(reply["notices"][0]["message"].get<std::string>(), HasSubstr("storehouse.json.damaged-"));
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(root_)) {
        // rfind with position 0 tests for a prefix; what follows "damaged-" in the name is left
        // open.
        if (entry.path().filename().string().rfind("storehouse.json.damaged-", 0) == 0) aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read_file_bytes(aside[0]), "[{\"id\": 1,");
    EXPECT_EQ(json_io::parse(book_bytes())[0]["original_file"], "main");
}

TEST_F(PrimaryAccountTest, QuickCreateRecordsTheFolderAndRecyclesItWithItsTwin) {
    // The cache from set-up would not do here, because a folder that is listed in it is refused.
    write_cache(Json::array({"main"}));
    // Folder and name are both trimmed, the wide space included: "Bob" and "B" are what the reply
    // and the book hold.
    Json reply = quick_create(" B ", "\u3000Bob ");
    ASSERT_EQ(reply["status"], "success") << reply.dump();
    EXPECT_EQ(reply["data"].dump(),
              R"({"id":1,"name":"Bob","folder":"B","localdata_removed":true,"local_save_removed":true})");
    EXPECT_EQ(book()[0].dump(), R"({"id":1,"name":"Bob","steam":"","key":"","Remark":"","original_file":"B"})");
    EXPECT_FALSE(fs::exists(local_data_ / "B"));
    EXPECT_FALSE(fs::exists(local_save_ / "B"));
    // B joins the cache although its folder is gone, which marks it as used for later quick
    // creates.
    EXPECT_EQ(cached_names(), Json::parse(R"(["main", "B"])"));
    EXPECT_NE(json_io::parse(cache_bytes())["last_update"], "");
}

TEST_F(PrimaryAccountTest, QuickCreateRefusesACachedFolderAndChangesNothing) {
    write_book(Json::array());
    const std::string cache_before = cache_bytes();
    // main comes from the cache made in set-up. The refusal must come before the book is written
    // and before either folder is recycled.
    expect_error(quick_create("main", "Bob"), "该文件夹已被标记为当前账号文件，请选择其他文件夹");
    EXPECT_EQ(book_bytes(), "[]");
    EXPECT_EQ(cache_bytes(), cache_before);
    EXPECT_TRUE(fs::exists(local_data_ / "main"));
    EXPECT_TRUE(fs::exists(local_save_ / "main"));
}

TEST_F(PrimaryAccountTest, QuickCreateFindsLocalSaveBesideLocalDataWhenTheSettingIsEmpty) {
    write_cache(Json::array());
    write_file_bytes(at("Default address.json"),
                     Json{{"Default address", local_data_.string()},
                          {"LocalSave address", ""},
                          {"sync_game_settings", false}}
                         .dump());
    // With the LocalSave setting empty, the folder named LocalSave next to LocalData is used, so C
    // goes from both sides.
    Json reply = quick_create("C", "Carol");
    ASSERT_EQ(reply["status"], "success") << reply.dump();
    EXPECT_TRUE(reply["data"]["local_save_removed"].get<bool>());
    EXPECT_FALSE(fs::exists(local_save_ / "C"));

    // With no LocalSave anywhere the call still does its LocalData half and reports the other half
    // as false.
    fs::remove_all(local_save_);
    reply = quick_create("B", "Bob");
    EXPECT_FALSE(reply["data"]["local_save_removed"].get<bool>());
    EXPECT_TRUE(reply["data"]["localdata_removed"].get<bool>());
}

TEST_F(PrimaryAccountTest, QuickCreateRefusesBadNamesAndFileNames) {
    // The empty cache keeps B from being refused as already used, so the name check is what
    // answers.
    write_cache(Json::array());
    write_book(Json::array());
    for (const Json& name : {Json(""), Json(" \t"), Json(nullptr), Json(5), Json::array()}) {
        expect_error(quick_create("B", name), "账号名称不能为空");
    }
    // The book's file name must be a bare name in the working folder; a path that climbs out is
    // refused before a record is written.
    expect_error(quick_create("B", "Bob", "../storehouse.json"),
                 "账号数据文件名无效，只能是工作目录中的单个文件名: \"../storehouse.json\"");
    EXPECT_EQ(book_bytes(), "[]");
    EXPECT_TRUE(fs::exists(local_data_ / "B"));
    EXPECT_EQ(cached_names(), Json::array());
}

TEST_F(PrimaryAccountTest, QuickCreateReportsAFolderThatCouldNotBeRecycled) {
    write_cache(Json::array());
    write_file_bytes(local_data_ / "B" / "held-open", "x");
    Immutable held(local_data_ / "B" / "held-open");
    if (!held.set()) GTEST_SKIP() << "the immutable attribute is not available here";
    Json reply = quick_create("B", "Bob");
    ASSERT_EQ(reply["status"], "success") << reply.dump();
    // Each side has its own flag: a held LocalData folder does not stop its LocalSave twin from
    // being recycled. The call still succeeds, with the record kept and B cached.
    EXPECT_FALSE(reply["data"]["localdata_removed"].get<bool>());
    EXPECT_TRUE(reply["data"]["local_save_removed"].get<bool>());
    EXPECT_EQ(book().size(), 1u);
    EXPECT_EQ(cached_names(), Json::array({"B"}));
}

}  // namespace
