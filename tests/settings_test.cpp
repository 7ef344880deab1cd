// The settings file and the three settings calls.
#include <gmock/gmock.h>

#include "morvik_core/errors.hpp"
#include "morvik_core/settings.hpp"
#include "support/working_folder.hpp"
#include "support/expect_throw.hpp"

namespace fs = std::filesystem;
using namespace morvik;
using namespace morvik::test_support;
using ::testing::HasSubstr;

namespace {

// Tests start without a settings file and create a game folder only when they need one.
class SettingsTest : public WorkingFolderTest {
protected:
    // Returns the LocalData folder, not the game folder, because that is the address the save call
    // takes. LocalSave is created beside it, where saving looks for it.
    fs::path make_game(const char* local_data_name = "LocalData", bool with_local_save = true) {
        fs::path game = root_ / "game";
        fs::create_directories(game / local_data_name);
        if (with_local_save) fs::create_directories(game / "LocalSave");
        return game / local_data_name;
    }
    // Raw bytes, so comparisons also fix the key order, the indentation and the missing final
    // newline.
    std::string settings_file() { return read_file_bytes(at("Default address.json")); }
};

TEST_F(SettingsTest, NoFileGivesDefaultsWithAWarningAndCreatesNothing) {
    Json reply = call("py_get_default_address");
    // Comparing the dumped text checks the order of the keys as well as their values.
    EXPECT_EQ(reply.dump(),
              R"({"status":"success","data":{"default_address":"","local_save_address":"","sync_game_settings":false}})");
    EXPECT_EQ(count_lines_containing(log_text(), "WARNING - 默认地址尚未配置"), 1);
    EXPECT_FALSE(fs::exists(at("Default address.json")));
}

TEST_F(SettingsTest, SavingAnAddressRecordsTheResolvedFolderAndItsLocalSaveSibling) {
    fs::path local_data = make_game("LOCALDATA");
    // Outer blanks and the trailing slash must both go: "  <root>/game/LOCALDATA/  " is stored as
    // <root>/game/LOCALDATA. The upper-case name must bring no warning about the last folder, so
    // that check ignores case.
    Json reply = call("py_save_default_address", Json::array({"  " + local_data.string() + "/  "}));
    ASSERT_EQ(reply["status"], "success") << reply.dump();
    EXPECT_EQ(reply["data"]["default_address"], local_data.string());
    EXPECT_EQ(reply["data"]["local_save_address"], (root_ / "game" / "LocalSave").string());
    EXPECT_EQ(count_lines_containing(log_text(), "末级目录不是 LocalData"), 0);
    EXPECT_EQ(settings_file(), "{\n    \"Default address\": \"" + local_data.string() +
                                   "\",\n    \"LocalSave address\": \"" + (root_ / "game" / "LocalSave").string() +
                                   "\",\n    \"sync_game_settings\": false\n}");
    EXPECT_EQ(count_lines_containing(log_text(), "INFO - 默认地址保存成功，LocalSave 路径: "), 1);
}

TEST_F(SettingsTest, TildeIsExpandedAndAnotherLastNameIsOnlyWarned) {
    fs::path local_data = make_game("Saves");
    // HOME points at the game folder, so "~/Saves" has to resolve to the folder made above.
    setenv("HOME", (root_ / "game").c_str(), 1);
    Json reply = call("py_save_default_address", Json::array({"~/Saves"}));
    ASSERT_EQ(reply["status"], "success") << reply.dump();
    EXPECT_EQ(reply["data"]["default_address"], local_data.string());
    EXPECT_EQ(count_lines_containing(log_text(), "WARNING - 提供的默认地址末级目录不是 LocalData: "), 1);
}

TEST_F(SettingsTest, RefusedAddressesLeaveTheFileAsItWas) {
    fs::path local_data = make_game("LocalData");
    ASSERT_EQ(call("py_save_default_address", Json::array({local_data.string()}))["status"], "success");
    // A valid address is saved first, so each refusal has real content it could damage.
    const std::string before = settings_file();
    fs::path no_sibling = root_ / "other" / "LocalData";
    fs::create_directories(no_sibling);
    write_file_bytes(root_ / "a-file", "x");

    struct Case {
        // Json instead of a string, so values of the wrong type can be sent too.
        Json argument;
        std::string message;
    };
    // U+3000, the ideographic space, counts as blank. The NUL case gives its length explicitly to
    // keep the bytes after the NUL; a path cut off there would name the existing folder and be
    // accepted. "/" has no parent in which to look for LocalSave, and 5000 letters exceed usual
    // name limits but must still give the ordinary message.
    const std::vector<Case> cases = {
        {"", "默认地址必须是非空字符串"},
        {" \t\u3000 ", "默认地址必须是非空字符串"},
        {nullptr, "默认地址必须是非空字符串"},
        {42, "默认地址必须是非空字符串"},
        {Json::array({"x"}), "默认地址必须是非空字符串"},
        {Json{{"a", 1}}, "默认地址必须是非空字符串"},
        {(root_ / "missing").string(), "默认地址路径不存在或不是文件夹: " + (root_ / "missing").string()},
        {(root_ / "a-file").string(), "默认地址路径不存在或不是文件夹: " + (root_ / "a-file").string()},
        {local_data.string() + std::string("\0/x", 3), "默认地址路径不存在或不是文件夹: "},
        {no_sibling.string(), "未找到 LocalSave 文件夹: " + (root_ / "other" / "LocalSave").string()},
        {"/", "无法从提供的 LocalData 路径推断 LocalSave 目录"},
        {std::string(5000, 'a'), "默认地址路径不存在或不是文件夹: "},
    };
    for (const auto& c : cases) {
        Json reply = call("py_save_default_address", Json::array({c.argument}));
        EXPECT_EQ(reply["status"], "error") << c.argument.dump();
        // Only the start is compared, because the NUL and overlong rows leave the path out of
        // their expected text.
        EXPECT_THAT(reply["message"].get<std::string>(), ::testing::StartsWith(c.message)) << c.argument.dump();
        EXPECT_EQ(settings_file(), before);
    }
    // The log is not cleared between cases, so this is the total: the first six rows, empty,
    // blank, null, number, array and object. The path errors must not log this line.
    EXPECT_EQ(count_lines_containing(log_text(), "ERROR - 无效的默认地址参数"), 6);
}

TEST_F(SettingsTest, BrokenFilesFallBackToDefaultsAndTheNextSaveRepairsThem) {
    struct Case {
        const char* content;
        const char* warning;
    };
    // Three different failures: text that is not JSON, valid JSON that is not an object, and bytes
    // that are not UTF-8.
    const Case cases[] = {
        {"{not json", "ERROR - Default address.json 无法读取（"},
        {"[1, 2]", "WARNING - 默认地址配置格式异常，已使用默认值"},
        {"{\"Default address\": \"\xff\xfe\"}", "ERROR - Default address.json 无法读取（不是有效的 UTF-8 文本）"},
    };
    fs::path local_data = make_game();
    for (const auto& c : cases) {
        write_file_bytes(at("Default address.json"), c.content);
        // Cleared just before the read, so the count of one covers this read and not the saves of
        // earlier rounds.
        clear_log();
        Json reply = call("py_get_default_address");
        EXPECT_EQ(reply["data"]["default_address"], "");
        EXPECT_EQ(count_lines_containing(log_text(), c.warning), 1) << c.content;
        ASSERT_EQ(call("py_save_default_address", Json::array({local_data.string()}))["status"], "success");
        EXPECT_EQ(call("py_get_default_address")["data"]["default_address"], local_data.string());
    }
}

TEST_F(SettingsTest, OlderKeysAreReadAndRewrittenInTheCurrentForm) {
    // The empty "Default address" must not hide the filled older key. "/a//b/./c/" is cleaned to
    // "/a/b/c" by its text alone, and "yes" reads as true.
    write_file_bytes(at("Default address.json"),
                     R"({"Default address": "", "default_address": "/a//b/./c/", "local_save_address": "/a/b/LocalSave/",
                         "sync_game_settings": "yes", "other": 1})");
    Json reply = call("py_get_default_address");
    EXPECT_EQ(reply["data"].dump(),
              R"({"default_address":"/a/b/c","local_save_address":"/a/b/LocalSave","sync_game_settings":true})");

    // Changing only the flag rewrites the whole file: both addresses move to the current keys, and
    // the unknown "other" is dropped.
    ASSERT_EQ(call("py_set_sync_game_settings", Json::array({"off"}))["status"], "success");
    EXPECT_EQ(settings_file(),
              "{\n    \"Default address\": \"/a/b/c\",\n    \"LocalSave address\": \"/a/b/LocalSave\",\n"
              "    \"sync_game_settings\": false\n}");
}

TEST_F(SettingsTest, SyncFlagReadsEveryKindOfValue) {
    struct Case {
        Json stored;
        bool expected;
    };
    // "TRUE " shows that letter case and outer blanks are ignored.
    const Case cases[] = {{"yes", true}, {"off", false}, {nullptr, false}, {1, true}, {0, false}, {"TRUE ", true}};
    for (const auto& c : cases) {
        write_file_bytes(at("Default address.json"), Json{{"sync_game_settings", c.stored}}.dump());
        EXPECT_EQ(call("py_get_default_address")["data"]["sync_game_settings"], c.expected) << c.stored.dump();
    }
    // The setter follows the same reading: a non-empty array counts as true and null as false, and
    // neither is refused.
    EXPECT_EQ(call("py_set_sync_game_settings", Json::array({Json::array({1})}))["data"]["sync_game_settings"], true);
    EXPECT_EQ(call("py_set_sync_game_settings", Json::array({nullptr}))["data"]["sync_game_settings"], false);
}

TEST_F(SettingsTest, ConfiguredFolderThatWasDeletedIsReported) {
    // Nothing is configured yet, which is a different error type from a configured folder that has
    // since disappeared, checked at the end.
    EXPECT_THROW(settings::get_default_address_value(workspace()), BadValueError);
    fs::path local_data = make_game();
    ASSERT_EQ(call("py_save_default_address", Json::array({local_data.string()}))["status"], "success");
    EXPECT_EQ(settings::get_default_address_value(workspace()), local_data.string());
    fs::remove_all(local_data);
    EXPECT_THROW_MSG(settings::get_default_address_value(workspace()), MissingFileError,
                     "默认地址路径不存在: " + local_data.string());
}

TEST_F(SettingsTest, EmptyAddressLogsTheOperationsLineAndTheWrappersLine) {
    Json reply = call("py_save_default_address", Json::array({""}));
    EXPECT_EQ(reply.dump(), R"({"status":"error","message":"默认地址必须是非空字符串"})");
    // Counts by level, so both lines are included, whereas the refusal test above counts just one
    // of them by its text.
    EXPECT_EQ(count_lines_containing(log_text(), " - ERROR - "), 2);
}

}  // namespace
