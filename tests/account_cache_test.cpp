// The account cache: its refresh, its two readers and the update after a rename.
#include <gmock/gmock.h>

#include "morvik_core/accounts.hpp"
#include "morvik_core/errors.hpp"
#include "support/working_folder.hpp"
#include "support/expect_throw.hpp"

namespace fs = std::filesystem;
using namespace morvik;
using namespace morvik::test_support;

namespace {

// Checks how the account cache file is written, read and changed, each test working on real files
// in its own working folder. A refresh goes through the named call and rewrites the file; the
// strict reader throws on an unusable cache, while the tolerant one returns an empty list. The
// table of renames at the end compares whole files, so that an update which changes nothing must
// also write nothing.
class AccountCacheTest : public WorkingFolderTest {
protected:
    // The fixed time and the additional key let the rename tests see whether an update touches
    // anything besides the names.
    void write_cache(const Json& names) {
        write_file_bytes(at("Account_name_cache.json"),
                         Json{{"last_update", "2025-01-01T00:00:00"}, {"folder_names", names}, {"extra", 1}}.dump(4));
    }
    std::string cache() { return read_file_bytes(at("Account_name_cache.json")); }
};

TEST_F(AccountCacheTest, RefreshListsOnlyFoldersAndWritesTheCache) {
    fs::path local_data = make_game_tree({"A", "B"});
    write_file_bytes(local_data / "notes.txt", "x");
    // A link to a folder must be listed like a folder, while notes.txt must not be. Systems that
    // can't make such links skip the test.
    if (!make_folder_link(local_data / "A", local_data / "LinkToA")) GTEST_SKIP() << "this system makes no folder links";
    Json reply = call("py_get_folder_names_from_default_address");
    ASSERT_EQ(reply["status"], "success");
    std::vector<std::string> names = reply["data"];
    // The order of the folders is left open, but the check below still requires the file to hold
    // the same order as the reply.
    EXPECT_THAT(names, ::testing::UnorderedElementsAre("A", "B", "LinkToA"));
    Json written = json_io::parse(cache());
    EXPECT_EQ(written["folder_names"], reply["data"]);
    // Just last_update and folder_names: a refresh writes no other key.
    EXPECT_EQ(written.size(), 2u);
    // The fraction of a second may be missing, but when present it has exactly six digits.
    EXPECT_THAT(written["last_update"].get<std::string>(), ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}([.][0-9]{6})?"));
}

TEST_F(AccountCacheTest, RefreshWithoutAnAddressOrWithAMissingFolderLeavesTheCache) {
    write_cache(Json::array({"old"}));
    // The raw bytes are compared, so even rewriting the same content in another layout would fail.
    const std::string before = cache();
    Json reply = call("py_get_folder_names_from_default_address");
    EXPECT_EQ(reply.dump(), R"({"status":"success","data":[]})");
    EXPECT_EQ(count_lines_containing(log_text(), "WARNING - 默认地址为空，无法获取文件夹"), 1);
    EXPECT_EQ(cache(), before);

    // The second half sets an address that leads nowhere. Unlike the empty address, which succeeds
    // with an empty list and a warning, this one must come back with an error message.
    write_file_bytes(at("Default address.json"), Json{{"Default address", (root_ / "gone").string()}}.dump());
    reply = call("py_get_folder_names_from_default_address");
    EXPECT_EQ(reply["message"], "路径不存在: " + (root_ / "gone").string());
    EXPECT_EQ(cache(), before);
}

TEST_F(AccountCacheTest, StrictReaderRefusesMissingBrokenOrEmptyCaches) {
    struct Case {
        const char* content;  // nullptr: no file
        const char* message;
    };
    // Two kinds of failure: text that doesn't parse or isn't an object counts as damaged, while an
    // empty list, an empty string, null or an absent key counts as having no cached accounts.
    const Case cases[] = {
        {nullptr, "Account_name_cache.json 不存在，请先刷新账号缓存"},
        {"{broken", "Account_name_cache.json 数据格式损坏"},
        {"[\"A\"]", "Account_name_cache.json 数据格式损坏"},
        {"{\"last_update\": \"\", \"folder_names\": []}", "Account_name_cache.json 中没有缓存的账号文件夹，请先刷新"},
        {"{\"folder_names\": \"\"}", "Account_name_cache.json 中没有缓存的账号文件夹，请先刷新"},
        {"{\"folder_names\": null}", "Account_name_cache.json 中没有缓存的账号文件夹，请先刷新"},
        {"{}", "Account_name_cache.json 中没有缓存的账号文件夹，请先刷新"},
    };
    for (const auto& c : cases) {
        // Removes the file of the previous case, so that the nullptr case really runs without one.
        // Removing a file that isn't there is not an error.
        fs::remove(at("Account_name_cache.json"));
        if (c.content) write_file_bytes(at("Account_name_cache.json"), c.content);
        EXPECT_THROW_MSG(accounts::load_account_folder_names(workspace()), MorvikError, c.message)
            << (c.content ? c.content : "no file");
    }
}

// The strict reader returns the stored list untouched, number and duplicates included. The
// tolerant one trims " A " to "A", drops 5 and the empty string, and keeps the first of each
// repeated name, which leaves A and B.
TEST_F(AccountCacheTest, ReadersDifferOnTheSameNames) {
    Json stored = Json::parse(R"([" A ", "A", 5, "", "B", "A"])");
    write_cache(stored);
    EXPECT_EQ(accounts::load_account_folder_names(workspace()), stored);
    EXPECT_THAT(accounts::detail::_safe_load_cached_folder_names(workspace()), ::testing::ElementsAre("A", "B"));
}

TEST_F(AccountCacheTest, TolerantReaderGivesEmptyListsForBadFiles) {
    EXPECT_TRUE(accounts::detail::_safe_load_cached_folder_names(workspace()).empty());
    for (const char* content : {"{broken", "[\"A\"]", "{\"folder_names\": \"A\"}", "\xff\xfe"}) {
        write_file_bytes(at("Account_name_cache.json"), content);
        EXPECT_TRUE(accounts::detail::_safe_load_cached_folder_names(workspace()).empty()) << content;
    }
    // Five reads but three warnings, so two of the empty results come back without one.
    EXPECT_EQ(count_lines_containing(log_text(), "WARNING - 读取账号缓存失败: "), 3);
}

// One row of the rename table. after is read only when changed is true, so the rows without a
// change leave it empty.
struct UpdateCase {
    std::vector<std::string> before;
    std::string old_name, new_name;
    std::vector<std::string> after;
    bool changed;
};

class CacheUpdateTest : public AccountCacheTest, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(CacheUpdateTest, ReplacesTheOldNameAndKeepsEverythingElse) {
    const auto& c = GetParam();
    write_cache(c.before);
    const std::string before = cache();
    // The return value tells whether the list was changed, not merely whether the file could be
    // read.
    EXPECT_EQ(accounts::detail::_update_cached_folder_name(workspace(), c.old_name, c.new_name), c.changed);
    if (!c.changed) {
        EXPECT_EQ(cache(), before);
        return;
    }
    Json written = json_io::parse(cache());
    EXPECT_EQ(written["folder_names"], Json(c.after));
    EXPECT_EQ(written["last_update"], "2025-01-01T00:00:00");
    EXPECT_EQ(written["extra"], 1);
    // The first key must still be last_update. Writing the keys in sorted order would put extra
    // first.
    EXPECT_EQ(written.begin().key(), "last_update");
}

// Going from left to right, the old name becomes the new one unless the new one is already in the
// result, in which case it is dropped. So D,B gives D, and B,A,B gives D,A. Other entries are
// copied unchecked, which is why B,D gives D,D. Case counts: b is not B. Renaming B to itself is
// no change.
INSTANTIATE_TEST_SUITE_P(Table, CacheUpdateTest,
                         ::testing::Values(UpdateCase{{"A", "B", "C"}, "B", "D", {"A", "D", "C"}, true},
                                           UpdateCase{{"D", "B"}, "B", "D", {"D"}, true},
                                           UpdateCase{{"B", "D"}, "B", "D", {"D", "D"}, true},
                                           UpdateCase{{"B", "A", "B"}, "B", "D", {"D", "A"}, true},
                                           UpdateCase{{"A", "C"}, "B", "D", {}, false},
                                           UpdateCase{{"b"}, "B", "D", {}, false},
                                           UpdateCase{{"B"}, "B", "B", {}, false}));

TEST_F(AccountCacheTest, UpdateSkipsMissingBrokenOrUnwritableCaches) {
    EXPECT_FALSE(accounts::detail::_update_cached_folder_name(workspace(), "A", "B"));
    write_file_bytes(at("Account_name_cache.json"), "{broken");
    EXPECT_FALSE(accounts::detail::_update_cached_folder_name(workspace(), "A", "B"));
    // Two updates have run by now and only the damaged file has logged a warning; the missing file
    // is passed over silently.
    EXPECT_EQ(count_lines_containing(log_text(), "WARNING - 读取账号缓存失败，跳过更新: "), 1);
    // This file parses, but its folder_names is an object and not a list, so there is nothing to
    // rename.
    write_file_bytes(at("Account_name_cache.json"), "{\"folder_names\": {}}");
    EXPECT_FALSE(accounts::detail::_update_cached_folder_name(workspace(), "A", "B"));
}

}  // namespace
