// The account book: ids, credentials at rest and in the log, hand-written books, file names.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>

#include "account_fixture.hpp"
#include "morvik_core/errors.hpp"
#include "morvik_core/logging_config.hpp"
#include "morvik_core/platform/credential_protection.hpp"
#include "morvik_core/storehouse.hpp"

namespace fs = std::filesystem;
using namespace morvik;
using namespace morvik::test_support;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Drives the account calls by name, as a caller would, and compares the reply, the bytes of the
// book and the log after each one. Most tests follow one pattern: write a book by hand, make a
// call, then show that the book changed exactly as meant or not at all. Keys pass through
// credential protection on the way into the book and back on the way out, using a key file kept in
// key_folder_, outside the book. Refusals are checked for their exact text and for leaving files
// untouched. The last test exercises the protection functions directly.
class StorehouseTest : public AccountFixture {
protected:
    // Fills in the arguments a test does not care about: save("first") sends "first",
    // "steam-first", an empty key, "remark" and "A". No file name is sent, so the call uses
    // storehouse.json.
    Json save(const std::string& name, const std::string& key = "", const std::string& folder = "A") {
        return call("py_save_account", Json::array({name, "steam-" + name, key, "remark", folder}));
    }
    unsigned mode_of(const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0);
        // The mask drops the file type bits and leaves the permissions, so the result compares
        // directly with values such as 0600.
        return info.st_mode & 0777;
    }
    // Gives valid arguments for each call, so that a failure in the table-driven tests comes from
    // the book and not from the arguments. py_get_accounts falls through to the empty list.
    static Json arguments_for(const std::string& call) {
        if (call == "py_save_account") return Json::array({"n", "s", "k", "r", "A"});
        if (call == "py_modify_remark") return Json::array({1, "r"});
        if (call == "py_delete_account") return Json::array({1});
        return Json::array();
    }
};

TEST_F(StorehouseTest, MissingBookListsEmptyWithoutCreatingItAndTheFirstSaveGetsIdOne) {
    Json reply = call("py_get_accounts");
    // Comparing the dumped text also fixes the order of the members and rules out extra ones such
    // as notices.
    EXPECT_EQ(reply.dump(), R"({"status":"success","data":[]})");
    EXPECT_EQ(count_lines_containing(log_text(), "WARNING - 存储文件 storehouse.json 不存在，返回空列表"), 1);
    EXPECT_FALSE(fs::exists(at("storehouse.json")));

    reply = save("first");
    EXPECT_EQ(reply.dump(), R"({"status":"success","data":1})");
    Json entry = book()[0];
    std::vector<std::string> keys;
    // Json keeps members in the order they were added. ElementsAre checks that order, which is the
    // order in which a person sees the fields in the book.
    for (auto it = entry.begin(); it != entry.end(); ++it) keys.push_back(it.key());
    EXPECT_THAT(keys, ::testing::ElementsAre("id", "name", "steam", "key", "Remark", "original_file"));
    EXPECT_EQ(entry["key"], "");
    EXPECT_EQ(count_lines_containing(log_text(), "INFO - 成功保存新账号，ID: 1"), 1);
}

// The next id is the largest stored number plus one, and entries without an id are passed over: 1,
// 3 and a missing id give 4. A fraction is cut first, so 2.5 counts as 2 and gives 3.
TEST_F(StorehouseTest, NextIdFollowsTheLargestStoredNumber) {
    struct Case {
        const char* book;
        std::int64_t next;
    };
    const Case cases[] = {
        {R"([])", 1},
        {R"([{"id": 1}, {"id": 3}, {"name": "no id"}])", 4},
        {R"([{"name": "no id"}])", 1},
        {R"([{"id": 3.0}])", 4},
        {R"([{"id": 2.5}])", 3},
        // Ids start at 1 even when a hand-written book holds only negative ones.
        {R"([{"id": -5}])", 1},
    };
    for (const auto& c : cases) {
        // Each round overwrites the whole book, so the entry saved in the round before does not
        // influence the next id.
        write_file_bytes(at("storehouse.json"), c.book);
        Json reply = save("next");
        EXPECT_EQ(reply["data"], c.next) << c.book;
    }
}

// Allocation is stricter than lookup: a text id "7" can be deleted, but it stops a save, because
// guessing a number for it could hand out an id already in use.
TEST_F(StorehouseTest, IdsThatAreNotNumbersStopTheSaveAndLeaveTheBook) {
    for (const char* stored : {R"([{"id": "7"}])", R"([{"id": true}])", R"([{"id": null}])"}) {
        write_file_bytes(at("storehouse.json"), stored);
        expect_error(save("x"), "账号记录中的 ID 不是数字，无法分配新 ID");
        EXPECT_EQ(book_bytes(), stored);
    }
    // This is the largest 64-bit signed value. Adding one would overflow, so the save has to be
    // refused.
    const std::string huge = R"([{"id": 9223372036854775807}])";
    write_file_bytes(at("storehouse.json"), huge);
    expect_error(save("x"), "账号记录中的 ID 超出范围，无法分配新 ID");
    EXPECT_EQ(book_bytes(), huge);
}

// Ids are unique within the book at one time, not over its history. After 2 is deleted the largest
// id left is 1, so 2 is given out again; nothing may treat an old id as a lasting reference.
TEST_F(StorehouseTest, DeletingTheHighestIdHandsItOutAgain) {
    save("a");
    save("b");
    EXPECT_EQ(call("py_delete_account", Json::array({2}))["data"], true);
    EXPECT_EQ(save("c")["data"], 2);
}

TEST_F(StorehouseTest, EntryIdConversion) {
    struct Case {
        Json value;
        // Empty both for values that are no number and for numbers beyond the 64-bit range. The
        // calls still tell the two apart in their messages, as the test on ids beyond the range
        // shows.
        std::optional<std::int64_t> id;
    };
    // Text must be a whole decimal number with an optional sign; blanks around it are dropped,
    // including the ideographic space U+3000. JSON numbers may have a fraction, which is cut
    // toward zero: 2.9 gives 2 and -2.9 gives -2, while the text "2.5" is refused. Unsigned values
    // are accepted up to INT64_MAX, and true does not count as 1.
    const Case cases[] = {
        {2, 2},
        {"2", 2},
        {" +2 \t", 2},
        {"\u30002\u3000", 2},
        {"-3", -3},
        {2.0, 2},
        {2.9, 2},
        {-2.9, -2},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {Json(9223372036854775808ULL), std::nullopt},
        {Json(18446744073709551615ULL), std::nullopt},
        {Json(9223372036854775807ULL), INT64_MAX},
        {"99999999999999999999999", std::nullopt},
        {1e300, std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"2.5", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"1 2", std::nullopt},
        {true, std::nullopt},
        {nullptr, std::nullopt},
        {Json::array({2}), std::nullopt},
        {Json{{"id", 2}}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(storehouse::to_entry_id(c.value), c.id) << c.value.dump();
}

TEST_F(StorehouseTest, DeleteAcceptsNumbersAndTextButRefusesOtherKindsWithoutWriting) {
    for (const Json& id : {Json(2), Json("2"), Json(2.0), Json(" 2 ")}) {
        // Every round deletes entry 2, so the book has to be written anew for the next form of the
        // id.
        write_book(Json::parse(R"([{"id": 1}, {"id": 2}, {"id": 3}])"));
        EXPECT_EQ(call("py_delete_account", Json::array({id}))["data"], true) << id.dump();
        EXPECT_EQ(book(), Json::parse(R"([{"id": 1}, {"id": 3}])"));
    }
    for (const Json& id : {Json("abc"), Json::array({2}), Json::object({{"id", 2}}), Json(nullptr), Json(true)}) {
        write_book(Json::parse(R"([{"id": 2}])"));
        const std::string before = book_bytes();
        // The count of one below is meant per id, so the lines of earlier rounds must go.
        clear_log();
        Json reply = call("py_delete_account", Json::array({id}));
        expect_error(reply, "entry_id 必须是整数，收到: " + json_io::display(id));
        EXPECT_EQ(count_lines_containing(log_text(), "ERROR - entry_id 类型错误: "), 1);
        EXPECT_EQ(book_bytes(), before);
    }
}

// The two calls match differently. A remark goes to the first entry with a numeric id equal to the
// one given, while a deletion takes every entry that matches, text ids included.
TEST_F(StorehouseTest, DeleteAndRemarkOnSharedAndTextIds) {
    write_book(Json::parse(R"([{"id": 5, "Remark": "a"}, {"id": 5, "Remark": "b"}, {"id": "7"}, {"id": 8}])"));
    EXPECT_EQ(call("py_modify_remark", Json::array({5, "new"}))["data"].dump(), R"({"success":true})");
    EXPECT_EQ(book()[0]["Remark"], "new");
    EXPECT_EQ(book()[1]["Remark"], "b");
    EXPECT_EQ(count_lines_containing(log_text(), "INFO - 成功修改账号 ID: 5 的备注"), 1);

    // The stored id is the text "7". The remark call does not find it, yet the deletion on the
    // next line does.
    expect_error(call("py_modify_remark", Json::array({7, "x"})), "未找到ID为 7 的账号");
    EXPECT_EQ(call("py_delete_account", Json::array({7}))["data"], true);
    // The argument "5" is converted to 5 and removes both entries that share the id, hence the 2
    // in the log line.
    EXPECT_EQ(call("py_delete_account", Json::array({"5"}))["data"], true);
    EXPECT_EQ(count_lines_containing(log_text(), "INFO - 成功删除 2 条记录"), 1);
    EXPECT_EQ(book(), Json::parse(R"([{"id": 8}])"));

    expect_error(call("py_delete_account", Json::array({99})), "未找到ID为 99 的账号");
    EXPECT_EQ(count_lines_containing(log_text(), "WARNING - 未找到ID为 99 的账号"), 1);
}

TEST_F(StorehouseTest, RemarkIsAddedAtTheEndAndMustBeText) {
    write_book(Json::parse(R"([{"id": 1, "name": "n"}])"));
    call("py_modify_remark", Json::array({"1", "note"}));
    // Fixes the saved form as well: four-space indentation, and a Remark that was missing is
    // appended after the existing members rather than put at its usual place.
    EXPECT_EQ(book_bytes(), Json::parse(R"([{"id": 1, "name": "n", "Remark": "note"}])").dump(4));
    const std::string before = book_bytes();
    expect_error(call("py_modify_remark", Json::array({1, Json::array({"x"})})), "new_remark 必须是字符串");
    // The id is converted before any lookup, so a bad one is reported as such. A text value
    // appears in the message without quotes.
    expect_error(call("py_modify_remark", Json::array({"abc", "x"})), "entry_id 必须是整数，收到: abc");
    EXPECT_EQ(book_bytes(), before);
}

TEST_F(StorehouseTest, OperationsOnAMissingBook) {
    expect_error(call("py_delete_account", Json::array({1})), "存储文件 storehouse.json 不存在");
    // Counted before the remark call, so that the line can only stem from the deletion.
    EXPECT_EQ(count_lines_containing(log_text(), "WARNING - 存储文件 storehouse.json 不存在"), 1);
    expect_error(call("py_modify_remark", Json::array({1, "x"})), "存储文件 storehouse.json 不存在");
    // A failed change must not leave an empty book behind, since later calls would then no longer
    // report the book as missing.
    EXPECT_FALSE(fs::exists(at("storehouse.json")));
}

TEST_F(StorehouseTest, KeysAreProtectedAtRestAndClearForTheCaller) {
    save("a", "abc123");
    const std::string stored = book_bytes();
    EXPECT_THAT(stored, Not(HasSubstr("abc123")));
    // Taken from the book itself, not from a reply, because replies carry the clear key.
    const std::string protected_key = book()[0]["key"];
    EXPECT_TRUE(platform::is_protected_credential(protected_key));
    Json accounts = call("py_get_accounts")["data"];
    EXPECT_EQ(accounts[0]["key"], "abc123");
    // Reading never rewrites the book.
    EXPECT_EQ(book_bytes(), stored);
    // The same key twice gives two different protected forms.
    save("b", "abc123");
    // Protection takes fresh random input each time, so equal keys cannot be recognised by
    // comparing entries in the book.
    EXPECT_NE(book()[1]["key"], protected_key);
}

TEST_F(StorehouseTest, KeyFileIsMadeOnFirstUseForTheUserAlone) {
    EXPECT_FALSE(fs::exists(key_folder_));
    save("none", "");
    EXPECT_FALSE(fs::exists(key_folder_)) << "an empty key needs no protection";
    save("a", "secret");
    fs::path key_file = key_folder_ / "credential.key";
    // The key is 32 raw bytes, the key length of AES-256. The file holds nothing else, so its size
    // alone shows whether it is complete.
    EXPECT_EQ(fs::file_size(key_file), 32u);
    // Reading and writing for the owner and nothing for anyone else; the folder also needs the
    // search bit, hence 0700.
    EXPECT_EQ(mode_of(key_file), 0600u);
    EXPECT_EQ(mode_of(key_folder_), 0700u);
    // The second save must reuse the key. A new one would make the key stored for "a" unreadable.
    const std::string key_bytes = read_file_bytes(key_file);
    save("b", "other");
    EXPECT_EQ(read_file_bytes(key_file), key_bytes);
    EXPECT_EQ(fs::directory_iterator(key_folder_)->path(), key_file) << "no temporary file left behind";
}

TEST_F(StorehouseTest, KeyFolderFollowsTheUsersDataFolderAtEachCall) {
    // An empty path removes the folder set for the tests, so the workspace works it out from the
    // environment again.
    workspace().set_credential_key_folder({});
    const char* previous = std::getenv("XDG_DATA_HOME");
    // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
    std::string saved = previous ? previous : "";
    ::setenv("XDG_DATA_HOME", (root_ / "xdg").c_str(), 1);
    // The variable changed after the workspace was made, so this holds only if the folder is
    // looked up per call and not remembered.
    EXPECT_EQ(workspace().credential_key_folder(), root_ / "xdg" / "morvik");
    save("a", "secret");
    EXPECT_TRUE(fs::exists(root_ / "xdg" / "morvik" / "credential.key"));
    EXPECT_EQ(call("py_get_accounts")["data"][0]["key"], "secret");
    // An unset variable and an empty one are different states, so the old pointer decides which of
    // them is put back for the tests that follow.
    if (previous) {
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
}

TEST_F(StorehouseTest, KeysThatCannotBeUnprotectedComeBackEmptyWithAWarning) {
    save("mine", "secret");
    // Sealed with the key file that is deleted on the next line. The result is well formed, but
    // the key to open it is gone.
    const std::string foreign = platform::protect_credential("stolen", key_folder_);  // same key for now
    fs::remove_all(key_folder_);
    // A new folder means a new key file, so "theirs" can be opened while "mine" and foreign
    // cannot.
    workspace().set_credential_key_folder(root_ / "another-user");
    save("theirs", "fresh");
    Json book_now = book();
    // Each added entry fails for its own reason: a form made by the Windows data protection
    // interface, a payload that is not base64, and a key that no longer exists.
    book_now.push_back(Json{{"id", 9}, {"key", "morvik-protected:dpapi:AAAA"}});
    book_now.push_back(Json{{"id", 10}, {"key", "morvik-protected:aes-256-gcm:%%%%"}});
    book_now.push_back(Json{{"id", 11}, {"key", foreign}});
    write_book(book_now);
    const std::string before = book_bytes();
    clear_log();
    Json reply = call("py_get_accounts");
    ASSERT_EQ(reply["status"], "success");
    std::vector<std::string> keys;
    for (const auto& entry : reply["data"]) keys.push_back(entry["key"]);
    // In book order: mine, theirs, 9, 10, 11. One key that cannot be opened empties its own field
    // and does not fail the listing.
    EXPECT_THAT(keys, ::testing::ElementsAre("", "fresh", "", "", ""));
    EXPECT_EQ(count_lines_containing(log_text(), "WARNING - 账号 ID: "), 4);
    for (const auto& entry : book_now) {
        // Skips the first 20 characters, which are part of the fixed prefix and may appear in a
        // log line. Each stored key here is longer than that; substr throws when the start lies
        // past the end.
        EXPECT_THAT(log_text(), Not(HasSubstr(entry["key"].get<std::string>().substr(20)))) << "stored value logged";
    }
    // The stored forms stay although they could not be opened, so the user who holds the right key
    // can still read them.
    EXPECT_EQ(book_bytes(), before);
}

TEST_F(StorehouseTest, ClearKeysExtraFieldsAndProtectedKeysSurviveEveryRewrite) {
    save("protected", "p4ss");
    const Json protected_entry = book()[0];
    // One protected entry, one written by hand with unknown members and a clear key, and one to
    // delete. The three calls below each rewrite the book, so whatever a rewrite drops or converts
    // shows up here.
    write_book(Json::array({protected_entry,
                            Json::parse(R"({"zeta": 1, "id": 2, "name": "hand", "key": "plain-key", "more": [1]})"),
                            Json::parse(R"({"id": 3, "name": "gone"})")}));
    call("py_delete_account", Json::array({3}));
    call("py_modify_remark", Json::array({1, "r"}));
    save("new", "k");
    Json now = book();
    // The protected text is carried over as it is. Sealing it again would give a different text
    // even for the same key.
    EXPECT_EQ(now[0]["key"], protected_entry["key"]);
    // Member order, unknown members and the clear key all stay. A rewrite does not turn a
    // hand-written key into a protected one.
    EXPECT_EQ(now[1].dump(), R"({"zeta":1,"id":2,"name":"hand","key":"plain-key","more":[1]})");
    // Deleting 3 left 1 and 2, so the new entry gets 3 again.
    EXPECT_EQ(now[2]["id"], 3);
    EXPECT_EQ(call("py_get_accounts")["data"][1]["key"], "plain-key");
}

TEST_F(StorehouseTest, NoCredentialInAnyLogLineAtDebug) {
    // Debug is where calls log their arguments and results, so the masking has to hold there.
    logging_config::set_threshold(spdlog::level::debug);
    const std::string secret = "Zq9-secret-密码";
    save("a", secret);
    save("b", "plainkey77");
    call("py_get_accounts");
    call("py_modify_remark", Json::array({1, "r"}));
    call("py_delete_account", Json::array({2}));
    // The second key is a number. Masking must not depend on the stored value being text.
    write_book(Json::parse(R"([{"id": 1, "key": "handwritten-clear"}, {"id": 2, "key": 24681357}])"));
    call("py_get_accounts");
    call("py_delete_account", Json::array({1}));
    // A key of the wrong kind is refused, and not shown either.
    call("py_save_account", Json::array({"n", "s", 987654321, "r", "A"}));
    const std::string log = log_text();
    for (const char* clear : {"Zq9-secret-密码", "plainkey77", "handwritten-clear", "987654321", "24681357"}) {
        EXPECT_THAT(log, Not(HasSubstr(clear))) << clear;
    }
    // The secret has 13 characters but 17 bytes in UTF-8, because each of the two Chinese
    // characters takes three. Thirteen stars show that characters are counted.
    EXPECT_EQ(count_lines_containing(log, "key: *************, remark"), 1) << "one * per character";
    // The ten stars stand for "plainkey77" in a logged result, where the key is a JSON member and
    // not an argument.
    EXPECT_GE(count_lines_containing(log, "\"key\":\"**********\""), 1) << "results masked too";
}

// These books are valid JSON of the wrong shape, either no list at all or a list whose items are
// not objects. They are reported and stay in place, unlike books that do not parse, which are set
// aside.
TEST_F(StorehouseTest, BooksOfTheWrongShapeAreReportedAndLeftAsTheyAre) {
    struct Case {
        const char* content;
        const char* call;
    };
    const std::string not_a_list = "存储文件 storehouse.json 格式错误：内容必须是账号记录的列表";
    const Case cases[] = {
        {"{\"id\": 1}", "py_get_accounts"},
        {"{\"id\": 1}", "py_save_account"},
        {"[1, 2]", "py_delete_account"},
        {"[[]]", "py_modify_remark"},
    };
    for (const auto& c : cases) {
        write_file_bytes(at("storehouse.json"), c.content);
        Json reply = call(c.call, arguments_for(c.call));
        // Only the start of the message is compared; the text after it is left open.
        expect_error_starting(reply, not_a_list);
        EXPECT_EQ(book_bytes(), c.content) << c.call;
    }
}

// A book that does not read is set aside whole (its credentials never quoted in the log), and
// each call goes on as without a book.
TEST_F(StorehouseTest, UnreadableBooksAreSetAsideWhole) {
    struct Case {
        const char* call;
        const char* error;  // empty: the call succeeds
    };
    // Once the book is set aside, listing and saving go on with an empty one, while deleting and
    // changing a remark have nothing to work on and report the book as missing.
    const Case cases[] = {
        {"py_get_accounts", ""},
        {"py_save_account", ""},
        {"py_delete_account", "存储文件 storehouse.json 不存在"},
        {"py_modify_remark", "存储文件 storehouse.json 不存在"},
    };
    // Cut off in the middle of the key, so that a parser message quoting the text near the error
    // would reveal it.
    const std::string broken = "[{\"id\": 1, \"key\": \"hunter2";
    for (const auto& c : cases) {
        // Removes the book, its backup and the copies set aside in the round before. A leftover
        // backup would be restored and change the outcome.
        for (const auto& entry : fs::directory_iterator(root_)) {
            if (entry.path().filename().string().rfind("storehouse.json", 0) == 0) fs::remove(entry.path());
        }
        write_file_bytes(at("storehouse.json"), broken);
        clear_log();
        Json reply = call(c.call, arguments_for(c.call));
        if (std::string(c.error).empty()) {
            EXPECT_EQ(reply["status"], "success") << c.call << reply.dump();
        } else {
            expect_error(reply, c.error);
        }
        // The notice comes with failed replies as well, so the player also learns of the damage
        // from a call that could not do its work.
        EXPECT_THAT(reply["notices"][0]["message"].get<std::string>(), HasSubstr("storehouse.json.damaged-")) << c.call;
        int aside = 0;
        for (const auto& entry : fs::directory_iterator(root_)) {
            if (entry.path().filename().string().rfind("storehouse.json.damaged-", 0) != 0) continue;
            EXPECT_EQ(read_file_bytes(entry.path()), broken);
            ++aside;
        }
        EXPECT_EQ(aside, 1) << c.call;
        EXPECT_THAT(log_text(), Not(HasSubstr("hunter2"))) << c.call;
    }
}

// On Windows these names are devices, not files: refused on every system, so that a working
// folder moves between them.
TEST_F(StorehouseTest, NamesWindowsReservesAreRefusedAsBookNames) {
    // The part before the extension decides, without regard to case and with trailing blanks
    // ignored: "prn .json" still means PRN.
    for (const char* name : {"CON", "nul.json", "aux.txt", "COM1.json", "Lpt3", "prn .json", "conout$"}) {
        expect_error(call("py_get_accounts", Json::array({name})),
                     std::string("账号数据文件名是 Windows 保留的名称，不能使用: ") + name);
        expect_error(call("py_save_account", Json::array({"n", "s", "k", "r", "A", name})),
                     std::string("账号数据文件名是 Windows 保留的名称，不能使用: ") + name);
    }
    // These merely begin with a reserved name. COM is reserved with a single digit, so com10 is an
    // ordinary name.
    for (const char* allowed : {"console.json", "com10.json", "nullable.json", "aux_book.json"}) {
        EXPECT_EQ(call("py_save_account", Json::array({"n", "s", "k", "r", "A", allowed}))["status"], "success") << allowed;
    }
}

TEST_F(StorehouseTest, FileNamesOtherThanASingleNameAreRefusedBeforeAnythingIsTouched) {
    // Covers paths, dot names, the empty name, a drive prefix, a backslash and values that are not
    // text. The explicit length 10 keeps the zero character inside the string; built from the
    // literal alone it would end at "book". The name of 300 characters is longer than common file
    // systems allow.
    const Json names[] = {"../book.json", "sub/book.json", "..", ".", "", "C:book.json", "a\\b.json",
                          std::string("book\0.json", 10), std::string(300, 'b'), 5, nullptr,
                          Json::array({"storehouse.json"})};
    // A real book at the end of one of the refused paths, so a call that followed the path would
    // find it and change it.
    write_file_bytes(at("sub/book.json"), "[]");
    for (const auto& name : names) {
        // The file name is the last, optional argument of each call and sits at a different
        // position in each: sixth, second, first and third.
        for (auto [call_name, args] : {std::pair{"py_save_account", Json::array({"n", "s", "k", "r", "A", name})},
                                       std::pair{"py_delete_account", Json::array({1, name})},
                                       std::pair{"py_get_accounts", Json::array({name})},
                                       std::pair{"py_modify_remark", Json::array({1, "r", name})}}) {
            Json reply = call(call_name, args);
            // The name is shown as JSON text, with quotes and escapes, so an empty name or a zero
            // character stays visible in the message.
            expect_error(reply, "账号数据文件名无效，只能是工作目录中的单个文件名: " + name.dump());
        }
    }
    EXPECT_EQ(read_file_bytes(at("sub/book.json")), "[]");
    EXPECT_FALSE(fs::exists(at("storehouse.json")));
    // This is where "../book.json" would have ended up.
    EXPECT_FALSE(fs::exists(root_.parent_path() / "book.json"));
    // The save carried the key "k", so a missing key folder proves that the name is checked before
    // the key is protected.
    EXPECT_FALSE(fs::exists(key_folder_));
}

TEST_F(StorehouseTest, TheProgramsOwnFilesAreNeverABook) {
    fs::create_directories(at("mod/smod"));
    write_file_bytes(at("deployment.json"), R"({"website_url": "https://example.invalid/"})");
    const std::string settings_before = read_file_bytes(at("Default address.json"));
    // Windows ignores case and trailing dots and blanks in names, so "deployment.json. " would
    // open deployment.json there. The list also has the program's folders, its journal, log and
    // lock files, and the names made for backups and damaged stores.
    for (const std::string name : {"deployment.json", "Default address.json", "Account_name_cache.json",
                                   "DEPLOYMENT.JSON", "deployment.json. ", "default ADDRESS.json", "mod", "Cache", "operation_journal.json",
                                   "morvik.log", "morvik.lock", "storehouse.json.bak", "Default address.json.damaged-20250101_000000"}) {
        for (auto [call_name, args] : {std::pair{"py_save_account", Json::array({"n", "s", "k", "r", "A", name})},
                                       std::pair{"py_delete_account", Json::array({1, name})},
                                       std::pair{"py_get_accounts", Json::array({name})},
                                       std::pair{"py_modify_remark", Json::array({1, "r", name})}}) {
            expect_error(call(call_name, args), "账号数据文件名不能使用程序自身的文件: " + name);
        }
    }
    EXPECT_EQ(read_file_bytes(at("deployment.json")), R"({"website_url": "https://example.invalid/"})");
    EXPECT_EQ(read_file_bytes(at("Default address.json")), settings_before);
    EXPECT_TRUE(fs::is_directory(at("mod")));
    // The refused name must not leave an empty book where the log would be.
    EXPECT_FALSE(fs::exists(at("morvik.log")));
    // Names that only look alike are books of their own.
    EXPECT_EQ(call("py_save_account", Json::array({"n", "s", "k", "r", "A", "deployment.json.old"}))["data"], 1);
}

TEST_F(StorehouseTest, IdsBeyondTheRangeMatchNoEntryAndAreReportedAsGiven) {
    // The ids are chosen to catch careless conversion. Wrapped to a signed value,
    // 9223372036854775808 becomes the smallest id, which is the second entry; cut to the nearest
    // limit, it becomes the third.
    const Json book_content = Json::parse(
        R"([{"id": 0, "Remark": "a"}, {"id": -9223372036854775808, "Remark": "b"}, {"id": 9223372036854775807}])");
    write_book(book_content);
    const std::string before = book_bytes();
    struct Case {
        Json id;
        // Text is repeated exactly as sent, with its leading blank or plus sign, and numbers in
        // their JSON form, such as 1e+19.
        std::string shown;
    };
    const Case cases[] = {
        {Json(9223372036854775808ULL), "9223372036854775808"},
        {Json(18446744073709551615ULL), "18446744073709551615"},
        {"18446744073709551616", "18446744073709551616"},
        {" -9223372036854775809", " -9223372036854775809"},
        {"+99999999999999999999999999", "+99999999999999999999999999"},
        {Json(1e19), "1e+19"},
        {Json(-1e300), "-1e+300"},
    };
    for (const auto& c : cases) {
        clear_log();
        // A number that is too large is still a number, so the answer is "not found" and not the
        // type error.
        expect_error(call("py_delete_account", Json::array({c.id})), "未找到ID为 " + c.shown + " 的账号");
        // Counted right after the deletion, before the remark call is made with the same id.
        EXPECT_EQ(count_lines_containing(log_text(), "WARNING - 未找到ID为 " + c.shown + " 的账号"), 1);
        expect_error(call("py_modify_remark", Json::array({c.id, "x"})), "未找到ID为 " + c.shown + " 的账号");
        EXPECT_EQ(book_bytes(), before) << c.shown;
    }
    // The ends of the range still match, and a fraction is still cut toward zero.
    EXPECT_EQ(call("py_modify_remark", Json::array({"-9223372036854775808", "min"}))["status"], "success");
    EXPECT_EQ(book()[1]["Remark"], "min");
    // Cutting -0.9 toward zero gives 0, so this reaches the first entry.
    EXPECT_EQ(call("py_modify_remark", Json::array({-0.9, "zero"}))["status"], "success");
    EXPECT_EQ(book()[0]["Remark"], "zero");
    EXPECT_EQ(call("py_delete_account", Json::array({"9223372036854775807"}))["data"], true);
    EXPECT_EQ(book().size(), 2u);
}

// Each book numbers its entries by itself and starts at 1, while keys in every book are protected
// and opened the same way.
TEST_F(StorehouseTest, AnotherSingleFileNameIsABookOfItsOwn) {
    EXPECT_EQ(call("py_save_account", Json::array({"n", "s", "k", "r", "A", "other.json"}))["data"], 1);
    EXPECT_EQ(call("py_get_accounts", Json::array({"other.json"}))["data"][0]["key"], "k");
    EXPECT_FALSE(fs::exists(at("storehouse.json")));
}

TEST_F(StorehouseTest, SaveRefusesArgumentsOfTheWrongKind) {
    write_book(Json::array());
    struct Case {
        Json args;
        const char* message;
    };
    // Nothing is converted: a number is refused as a key even though it could be written as text.
    // The messages for wrong kinds name the argument without its value, so a mistyped key is not
    // shown; the folder name is repeated because it is no secret.
    const Case cases[] = {
        {Json::array({"n", "s", nullptr, "r", "A"}), "key 必须是字符串"},
        {Json::array({"n", "s", 123456, "r", "A"}), "key 必须是字符串"},
        {Json::array({Json::array({"n"}), "s", "k", "r", "A"}), "name 必须是字符串"},
        {Json::array({"n", Json::object(), "k", "r", "A"}), "steam 必须是字符串"},
        {Json::array({"n", "s", "k", 5, "A"}), "remark 必须是字符串"},
        {Json::array({"n", "s", "k", "r", nullptr}), "original_file 必须是字符串"},
        {Json::array({"n", "s", "k", "r", "../A"}), "original_file 必须是单个账号文件夹名称，不能包含路径: ../A"},
        {Json::array({"n", "s", "k", "r", "C:\\A"}), "original_file 必须是单个账号文件夹名称，不能包含路径: C:\\A"},
    };
    for (const auto& c : cases) expect_error(call("py_save_account", c.args), c.message);
    // The refused saves, several of them with a valid key, left the book's bytes alone.
    EXPECT_EQ(book_bytes(), "[]");
    // An empty folder name is allowed: the account need not have a folder yet.
    EXPECT_EQ(call("py_save_account", Json::array({"n", "s", "", "", ""}))["status"], "success");
}

TEST_F(StorehouseTest, TheBookIsReplacedInOneStep) {
    save("a");
    struct stat before {};
    ::stat(at("storehouse.json").c_str(), &before);
    // This save replaces the file from the first one, which gives both the change of inode and the
    // backup checked below.
    save("b");
    struct stat after {};
    ::stat(at("storehouse.json").c_str(), &after);
    // A new file renamed over the old one, never the old one rewritten in place.
    EXPECT_NE(before.st_ino, after.st_ino);
    // The version replaced stays as the book's backup, and nothing else is left.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(root_)) left.push_back(entry.path().filename().string());
    EXPECT_THAT(left, ::testing::UnorderedElementsAre("storehouse.json", "storehouse.json.bak"));
    // The backup holds the state after the first save, so one entry and not two.
    EXPECT_EQ(json_io::read_file(at("storehouse.json.bak")).size(), 1u);
}

TEST_F(StorehouseTest, AKeyThatCannotBeProtectedStopsTheSave) {
    write_book(Json::array());
    // A plain file now stands where the key folder's parent belongs, so the folder cannot be
    // created and no key file can be made.
    write_file_bytes(key_folder_.parent_path(), "a file where the folder should be");
    Json reply = call("py_save_account", Json::array({"n", "s", "topsecret", "r", "A"}));
    EXPECT_EQ(reply["status"], "error");
    EXPECT_THAT(reply.dump(), Not(HasSubstr("topsecret")));
    // Protection comes before the write, so a failure there leaves no entry with an empty or clear
    // key.
    EXPECT_EQ(book_bytes(), "[]");
}

TEST_F(StorehouseTest, CredentialFormsRoundTripAndRefuseTampering) {
    for (const std::string& clear : {std::string("a"), std::string("pass word"), std::string("密码🔑"),
                                     std::string(5000, 'x')}) {
        std::string sealed = platform::protect_credential(clear, key_folder_);
        EXPECT_TRUE(platform::is_protected_credential(sealed));
        // A single "a" also occurs in the fixed prefix of the protected form, so the search says
        // something only for longer texts.
        if (clear.size() > 4) {
            EXPECT_THAT(sealed, Not(HasSubstr(clear)));
        }
        EXPECT_EQ(platform::unprotect_credential(sealed, key_folder_), clear);
        // A character in the middle: the last ones may carry padding bits the decoder drops.
        std::string tampered = sealed;
        char& middle = tampered[tampered.size() / 2];
        // Swapping A and B guarantees a real change whatever the character was. The form is
        // authenticated, so one altered character has to give an error and not a different clear
        // text.
        middle = middle == 'A' ? 'B' : 'A';
        EXPECT_THROW(platform::unprotect_credential(tampered, key_folder_), RuntimeFailure);
    }
    // Without the complete prefix, colon included, a value counts as clear and comes back
    // unchanged. "morvik-protectedX" has an X where the colon belongs. This is what lets
    // hand-written books keep clear keys.
    for (const char* clear_key : {"", "plain", "morvik-protectedX", "enc:abc"}) {
        EXPECT_FALSE(platform::is_protected_credential(clear_key));
        EXPECT_EQ(platform::unprotect_credential(clear_key, key_folder_), clear_key);
    }
    // A damaged key file is reported, never replaced: that would lose every stored key.
    write_file_bytes(key_folder_ / "credential.key", "short");
    // Five bytes cannot be a key, so even protecting a new value fails here instead of making a
    // fresh key file.
    EXPECT_THROW(platform::protect_credential("x", key_folder_), RuntimeFailure);
    EXPECT_EQ(read_file_bytes(key_folder_ / "credential.key"), "short");
}

}  // namespace
