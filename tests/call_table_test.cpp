// CallResult, handle_errors, normalize_bool and the call table's argument handling.
#include <gmock/gmock.h>

#include "morvik_core/decorators.hpp"
#include "morvik_core/handlers.hpp"
#include "morvik_core/utils.hpp"
#include "support/working_folder.hpp"

using namespace morvik;
using namespace morvik::test_support;
using ::testing::HasSubstr;

namespace {

struct FlagCase {
    Json value;
    bool expected;
};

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
    EXPECT_EQ(handle_errors("op", log, Json::array(), [] { return Json(nullptr); }).to_json(),
              Json::parse(R"({"status": "success", "data": null})"));
    EXPECT_EQ(handle_errors("op", log, Json::array(), [] { return Json(true); }).to_json().dump(),
              R"({"status":"success","data":true})");
}

TEST_F(HandleErrorsTest, FailuresOfAnyKindBecomeErrorReplies) {
    auto log = get_logger("demo");
    Json reply = handle_errors("op", log, Json::array(), []() -> Json { throw std::out_of_range("越界"); }).to_json();
    EXPECT_EQ(reply.dump(), R"({"status":"error","message":"越界"})");
    reply = handle_errors("op", log, Json::array(), []() -> Json { throw 42; }).to_json();
    EXPECT_EQ(reply["status"], "error");
    EXPECT_EQ(count_lines_containing(log_text(), "ERROR - 函数 op 执行出错"), 2);
}

TEST_F(HandleErrorsTest, DebugLinesShowArgumentsAndResultWithCredentialsMasked) {
    logging_config::set_threshold(spdlog::level::debug);
    auto log = get_logger("demo");
    Json args = Json::array({"name", Json{{"key", "s3cr€t"}}});
    handle_errors("op", log, args, [] { return Json::array({Json{{"id", 1}, {"key", "hunter2"}}}); });
    const std::string text = log_text();
    EXPECT_THAT(text, HasSubstr("DEBUG - 调用函数 op，参数: [\"name\",{\"key\":\"******\"}], {}"));
    EXPECT_THAT(text, HasSubstr("DEBUG - 函数 op 执行成功，返回: [{\"id\":1,\"key\":\"*******\"}]"));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("hunter2")));
    EXPECT_THAT(text, ::testing::Not(HasSubstr("s3cr")));
}

class CallTableTest : public WorkingFolderTest {};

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
    const Case cases[] = {
        {"py_save_default_address", Json::array(), "缺少必需的参数: default_address"},
        {"py_get_default_address", Json::array({1}), "最多接受 0 个参数，收到 1 个"},
        {"py_toggle_mod", Json::array({"a"}), "缺少必需的参数: enable"},
        {"py_set_sync_game_settings", Json::object(), "必须是一个 JSON 数组"},
    };
    for (const auto& c : cases) {
        try {
            handlers::invoke(workspace(), c.name, c.arguments);
            ADD_FAILURE() << c.name << " was not refused";
        } catch (const handlers::ArgumentMismatch& refused) {
            EXPECT_THAT(refused.what(), HasSubstr(c.message));
        }
    }
    EXPECT_EQ(count_lines_containing(log_text(), "INFO"), 0) << "no call was made";
    EXPECT_THROW(handlers::invoke(workspace(), "py_unknown", Json::array()), handlers::ArgumentMismatch);
}

TEST_F(CallTableTest, TrailingArgumentsTakeTheirDefaults) {
    const auto* entry = handlers::find_call("py_query_online_mods");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(Json(handlers::bind_arguments(*entry, Json::array())), Json::parse(R"([1, null, "desc"])"));
    EXPECT_EQ(Json(handlers::bind_arguments(*entry, Json::array({3}))), Json::parse(R"([3, null, "desc"])"));
    entry = handlers::find_call("py_save_account");
    EXPECT_EQ(handlers::bind_arguments(*entry, Json::array({"n", "s", "k", "r", "o"})).back(), "storehouse.json");
}

}  // namespace
