// The log line format, the threshold and traces on the following lines.
#include <regex>

#include <gmock/gmock.h>

#include "morvik_core/decorators.hpp"
#include "morvik_core/errors.hpp"
#include "support/working_folder.hpp"

using namespace morvik;
using namespace morvik::test_support;

namespace {

class LoggingTest : public WorkingFolderTest {};

TEST_F(LoggingTest, LinesHaveTheTimestampLevelAndMessage) {
    auto log = get_logger("some_module");
    log->debug("hidden below the threshold");
    log->info("信息 {}", 1);
    log->warn("警告");
    log->error("错误");
    log->critical("严重");

    // Expects a comma before the milliseconds and the spelling WARNING. The logger's name has no
    // place in the pattern.
    const std::regex line(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} - (INFO|WARNING|ERROR|CRITICAL) - .+)");
    std::istringstream lines(log_text());
    std::vector<std::string> levels;
    for (std::string each; std::getline(lines, each);) {
        std::smatch match;
        // The whole line must match, so a stray or continued line in the log fails here.
        ASSERT_TRUE(std::regex_match(each, match, line)) << each;
        levels.push_back(match[1]);
    }
    EXPECT_THAT(levels, ::testing::ElementsAre("INFO", "WARNING", "ERROR", "CRITICAL"));
    EXPECT_THAT(log_text(), ::testing::Not(::testing::HasSubstr("hidden")));
    EXPECT_THAT(log_text(), ::testing::Not(::testing::HasSubstr("some_module")));
}

TEST_F(LoggingTest, DefaultLoggerAndNamedLoggersShareOneConfiguration) {
    EXPECT_EQ(get_logger()->name(), "morvik");
    EXPECT_EQ(get_logger("")->name(), "morvik");
    // The same object comes back for the same name, so asking again does not build a second
    // logger.
    EXPECT_EQ(get_logger("x").get(), get_logger("x").get());
    // Set before "later" is first requested, so this shows that a logger asked for afterwards
    // obeys the current threshold.
    logging_config::set_threshold(spdlog::level::debug);
    get_logger("later")->debug("now shown");
    EXPECT_EQ(count_lines_containing(log_text(), " - DEBUG - now shown"), 1);
}

TEST_F(LoggingTest, ErrorTraceFollowsOnTheNextLinesWithItsCauses) {
    auto failing = [] () -> Json {
        try {
            throw MissingFileError("底层原因");
        } catch (...) {
            // Called inside the catch block, where it attaches the exception being handled to the
            // new one as its cause.
            std::throw_with_nested(RuntimeFailure("外层错误"));
        }
    };
    CallResult result = handle_errors("demo_operation", get_logger("demo"), Json::array(), failing);
    EXPECT_FALSE(result.success);
    // The caller gets the outer message alone; the cause is looked for in the log.
    EXPECT_EQ(result.message, "外层错误");
    const std::string log = log_text();
    // The newline directly after the message shows that the trace starts on the next line and is
    // not appended to this one.
    EXPECT_THAT(log, ::testing::HasSubstr(" - ERROR - 函数 demo_operation 执行出错: 外层错误\n"));
    EXPECT_THAT(log, ::testing::HasSubstr("RuntimeFailure: 外层错误"));
    EXPECT_THAT(log, ::testing::HasSubstr("caused by MissingFileError: 底层原因"));
}

}  // namespace
