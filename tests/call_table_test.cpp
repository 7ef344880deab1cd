// CallResult, handle_errors, normalize_bool and the call table's argument handling.
#include <gmock/gmock.h>

#include "morvik_core/decorators.hpp"
#include "morvik_core/errors.hpp"
#include "morvik_core/handlers.hpp"
#include "morvik_core/utils.hpp"
#include "support/working_folder.hpp"

using namespace morvik;
using namespace morvik::test_support;
using ::testing::HasSubstr;

namespace {

// Checks the path of a call from its raw JSON arguments to its reply. normalize_bool reads flags,
// handle_errors runs an operation and turns its result or its exception into a success or error
// reply with log lines, and the call table binds and limits arguments before an operation runs.
// Refusals come in two forms: arguments that do not fit the signature throw ArgumentMismatch out
// of handlers::invoke, while a text past its limit comes back as an ordinary error reply.
struct FlagCase {
    Json value;
    bool expected;
};

// Each FlagCase in the table below runs as a test of its own, so one wrong flag does not hide the
// others.
class NormalizeBoolTest : public ::testing::TestWithParam<FlagCase> {};

TEST_P(NormalizeBoolTest, ReadsFlagsOfEveryKind) {
    EXPECT_EQ(utils::normalize_bool(GetParam().value), GetParam().expected) << GetParam().value.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Table, NormalizeBoolTest,
    ::testing::Values(FlagCase{true, true}, FlagCase{false, false}, FlagCase{" Yes ", true}, FlagCase{"TRUE", true},
                      FlagCase{"on", true}, FlagCase{"1", true}, FlagCase{"\u3000on\t", true},
                      FlagCase{"2", false}, FlagCase{"0", false}, FlagCase{"no", false}, FlagCase{"off", false},
                      FlagCase{"false", false}, FlagCase{"", false}, FlagCase{"yes please", false},
                      FlagCase{2, true}, FlagCase{0, false}, FlagCase{-1, true}, FlagCase{0.0, false},
                      FlagCase{0.5, true}, FlagCase{nullptr, false}, FlagCase{Json::array(), false},
                      FlagCase{Json::array({0}), true}, FlagCase{Json::object(), false},
                      FlagCase{Json{{"a", 1}}, true}));

class HandleErrorsTest : public WorkingFolderTest {};

TEST_F(HandleErrorsTest, SuccessWrapsTheResultAndNothingBecomesNull) {
    auto log = get_logger("demo");
    // A null result still gives a data field, so a success reply has the same shape whatever the
    // operation returns.
    EXPECT_EQ(handle_errors("op", log, Json::array(), [] { return Json(nullptr); }).to_json(),
              Json::parse(R"({"status": "success", "data": null})"));
    // Compared as text, which also fixes that status comes before data.
    EXPECT_EQ(handle_errors("op", log, Json::array(), [] { return Json(true); }).to_json().dump(),
              R"({"status":"success","data":true})");
}

TEST_F(HandleErrorsTest, FailuresOfAnyKindBecomeErrorReplies) {
    auto log = get_logger("demo");
    // A message already in the player's language goes through unchanged; the English one in the
    // next test is replaced.
    Json reply = handle_errors("op", log, Json::array(), []() -> Json { throw std::out_of_range("越界"); }).to_json();
    EXPECT_EQ(reply.dump(), R"({"status":"error","message":"越界"})");
    // Something thrown that is not a std::exception must be caught as well. It carries no message,
    // so only the status is checked.
    reply = handle_errors("op", log, Json::array(), []() -> Json { throw 42; }).to_json();
    EXPECT_EQ(reply["status"], "error");
    // One error line for each of the two failures.
    EXPECT_EQ(count_lines_containing(log_text(), "ERROR - 函数 op 执行出错"), 2);
}

// What the system says (in English, or about bytes) reaches the player in words of the same
// kind; the raw text stays in the log.
TEST_F(HandleErrorsTest, SystemFailuresReachThePlayerInTheirWords) {
    namespace fs = std::filesystem;
    // Builds an operation that fails with the given code. The inner function copies the code,
    // since it runs after this one has returned.
    auto file_error = [](std::errc code) {
        return [code]() -> Json { throw fs::filesystem_error("raw text", fs::path("a/b.json"), std::make_error_code(code)); };
    };
    // File errors name the path after the words, except for the full disk, where the path would
    // not help. An English runtime_error gets general words, while BadValueError carries text
    // meant for the player and keeps it.
    const std::vector<std::pair<std::function<Json()>, std::string>> cases = {
        {file_error(std::errc::permission_denied), "没有权限访问文件，文件可能正被游戏或其他程序占用：a/b.json"},
        {file_error(std::errc::no_such_file_or_directory), "找不到文件或文件夹，它可能已被移动或删除：a/b.json"},
        {file_error(std::errc::no_space_on_device), "磁盘空间不足，请清理磁盘空间后重试"},
        {file_error(std::errc::filename_too_long), "路径或文件名过长：a/b.json"},
        {file_error(std::errc::too_many_symbolic_link_levels), "路径中有链接或不是文件夹的部分，无法处理：a/b.json"},
        {file_error(std::errc::io_error), "文件操作失败，详细原因已写入程序日志：a/b.json"},
        {[]() -> Json { throw std::bad_alloc(); }, "内存不足，无法完成这个操作。请关闭其他程序后重试"},
        {[]() -> Json { return Json::parse("{"); }, "数据格式不正确，无法处理，详细原因已写入程序日志"},
        {[]() -> Json { throw DecodeError("'utf-8' codec can't decode"); }, "文件内容不是有效的 UTF-8 文本，无法读取"},
        {[]() -> Json { throw std::runtime_error("filesystem error: cannot copy"); }, "操作未能完成，详细原因已写入程序日志"},
        {[]() -> Json { throw BadValueError("我们自己的话"); }, "我们自己的话"},
    };
    auto log = get_logger("demo");
    // The log grows from case to case, yet each count is 1 because no two cases share their words.
    for (const auto& [operation, words] : cases) {
        Json reply = handle_errors("op", log, Json::array(), operation).to_json();
        EXPECT_EQ(reply["message"], words);
        EXPECT_EQ(count_lines_containing(log_text(), "ERROR - 函数 op 执行出错: " + words), 1) << log_text();
    }
    // The replaced text is not lost: the log still holds it.
    EXPECT_THAT(log_text(), HasSubstr("filesystem error: cannot copy"));
}

TEST_F(HandleErrorsTest, DebugLinesShowArgumentsAndResultWithCredentialsMasked) {
    // Must come before the call, as the argument and result lines are written at debug level.
    logging_config::set_threshold(spdlog::level::debug);
    auto log = get_logger("demo");
    Json args = Json::array({"name", Json{{"key", "s3cr€t"}}});
    handle_errors("op", log, args, [] { return Json::array({Json{{"id", 1}, {"key", "hunter2"}}}); });
    const std::string text = log_text();
    // The mask has one star per character, not per byte: "s3cr€t" is 6 characters in 8 bytes and
    // gives 6 stars. Fields other than the key stay readable.
    EXPECT_THAT(text, HasSubstr("DEBUG - 调用函数 op，参数: [\"name\",{\"key\":\"******\"}], {}"));
    EXPECT_THAT(text, HasSubstr("DEBUG - 函数 op 执行成功，返回: [{\"id\":1,\"key\":\"*******\"}]"));
    // Searches the whole log, so the value must not turn up in another line either.
    EXPECT_THAT(text, ::testing::Not(HasSubstr("hunter2")));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("s3cr")));
}

class CallTableTest : public WorkingFolderTest {};

// A text past its limit is refused with the player's words before the operation sees it, and
// nothing is written.
TEST_F(CallTableTest, TextsPastTheirLimitNeverReachTheOperation) {
    // The first three are one character past their limits of 200, 5000 and 1000; the path is well
    // past 32768.
    const std::string long_name(201, 'n'), long_remark(5001, 'r'), long_key(1001, 'k'), long_path(40000, 'p');
    struct Case {
        const char* name;
        Json arguments;
        std::string message;
    };
    // The same limit holds for a remark wherever it arrives, as an argument of its own or inside
    // the object given to py_edit_account. The message gives the limit and the length found.
    const Case cases[] = {
        {"py_save_account", Json::array({long_name, "s", "k", "r", "A"}), "名称过长：最多 200 个字符，现在有 201 个"},
        {"py_save_account", Json::array({"n", "s", long_key, "r", "A"}), "密码过长：最多 1000 个字符，现在有 1001 个"},
        {"py_save_account", Json::array({"n", "s", "k", long_remark, "A"}), "备注过长：最多 5000 个字符，现在有 5001 个"},
        {"py_modify_remark", Json::array({1, long_remark}), "备注过长：最多 5000 个字符，现在有 5001 个"},
        {"py_edit_account", Json::array({1, Json{{"remark", long_remark}}}), "备注过长：最多 5000 个字符，现在有 5001 个"},
        {"py_quick_create_account", Json::array({"A", long_name}), "账号名称过长：最多 200 个字符，现在有 201 个"},
        {"py_save_default_address", Json::array({long_path}), "参数 default_address过长：最多 32768 个字符，现在有 40000 个"},
    };
    for (const auto& c : cases) {
        Json reply = call(c.name, c.arguments);
        EXPECT_EQ(reply, (Json{{"status", "error"}, {"message", c.message}})) << c.name;
    }
    // The first save would have created the book, so its absence shows that no refused call got as
    // far as writing.
    EXPECT_FALSE(std::filesystem::exists(at("storehouse.json")));
    // Characters, not bytes: 5000 Chinese characters are a remark of the right length.
    std::string remark;
    // The character takes three bytes in UTF-8, so this remark is 15000 bytes long and still
    // exactly at the limit of 5000 characters.
    for (int i = 0; i < 5000; ++i) remark += "备";
    EXPECT_EQ(call("py_save_account", Json::array({"n", "s", "k", remark, "A"}))["status"], "success");
    // The package's content is limited by the import alone.
    Json upload = call("py_upload_mod", Json::array({"a.zip", std::string(100000, 'A')}));
    // 100000 characters would break even the path limit. Whether the import accepts such a package
    // does not matter here, just that the refusal is not about length.
    EXPECT_THAT(upload.value("message", ""), ::testing::Not(HasSubstr("过长")));
}

TEST_F(CallTableTest, LoggedArgumentsAreCut) {
    // Long enough to be cut: the log line keeps the first 300 bytes and then states the full
    // length, 10000.
    const std::string id(10000, 'x');
    call("py_delete_mod", Json::array({id}));
    EXPECT_EQ(count_lines_containing(log_text(), "INFO - 接收到删除mod请求: " + std::string(300, 'x') + "…（共 10000 字节）"), 1)
        << log_text().substr(0, 2000);
}

// ElementsAre compares number and order too, so a call that is added, removed or moved makes this
// test fail and has to be entered here.
TEST_F(CallTableTest, HoldsTheNineteenCallsInOrder) {
    std::vector<std::string> names;
    for (const auto& entry : handlers::call_table()) names.push_back(entry.name);
    EXPECT_THAT(names, ::testing::ElementsAre(
                           "py_save_account", "py_delete_account", "py_get_accounts", "py_save_default_address",
                           "py_set_sync_game_settings", "py_get_default_address", "py_rename_file",
                           "py_get_folder_names_from_default_address", "py_scan_account_folders",
                           "py_set_primary_account", "py_get_quick_account_folders", "py_quick_create_account",
                           "py_modify_remark", "py_upload_mod", "py_query_online_mods", "py_download_online_mod",
                           "py_get_mods", "py_toggle_mod", "py_delete_mod"));
}

TEST_F(CallTableTest, ArgumentsThatDoNotFitNeverReachTheOperation) {
    struct Case {
        const char* name;
        Json arguments;
        const char* message;
    };
    // One case each for an argument left out at the start, one too many, one left out at the end,
    // and arguments that are not an array.
    const Case cases[] = {
        {"py_save_default_address", Json::array(), "缺少必需的参数: default_address"},
        {"py_get_default_address", Json::array({1}), "最多接受 0 个参数，收到 1 个"},
        {"py_toggle_mod", Json::array({"a"}), "缺少必需的参数: enable"},
        {"py_set_sync_game_settings", Json::object(), "必须是一个 JSON 数组"},
    };
    for (const auto& c : cases) {
        try {
            // Uses invoke directly because the refusal is an exception here, not a reply. Reaching
            // the next line means that nothing was thrown.
            handlers::invoke(workspace(), c.name, c.arguments);
            ADD_FAILURE() << c.name << " was not refused";
        } catch (const handlers::ArgumentMismatch& refused) {
            EXPECT_THAT(refused.what(), HasSubstr(c.message));
        }
    }
    // Operations log the requests they receive at info level, so an empty count shows that none of
    // them ran.
    EXPECT_EQ(count_lines_containing(log_text(), "INFO"), 0) << "no call was made";
    // An unknown name is refused with the same exception type, so a caller can handle both in one
    // place.
    EXPECT_THROW(handlers::invoke(workspace(), "py_unknown", Json::array()), handlers::ArgumentMismatch);
}

TEST_F(CallTableTest, TrailingArgumentsTakeTheirDefaults) {
    const auto* entry = handlers::find_call("py_query_online_mods");
    // Fatal, because the lines below dereference the entry.
    ASSERT_NE(entry, nullptr);
    // Given arguments fill the places from the front and the defaults fill the rest: [] becomes
    // [1, null, "desc"], and [3] changes the page alone.
    EXPECT_EQ(Json(handlers::bind_arguments(*entry, Json::array())), Json::parse(R"([1, null, "desc"])"));
    EXPECT_EQ(Json(handlers::bind_arguments(*entry, Json::array({3}))), Json::parse(R"([3, null, "desc"])"));
    entry = handlers::find_call("py_save_account");
    // Five arguments are given and the sixth, the name of the book file, takes its default at the
    // end.
    EXPECT_EQ(handlers::bind_arguments(*entry, Json::array({"n", "s", "k", "r", "o"})).back(), "storehouse.json");
}

}  // namespace
