// The window shell without a display: what the page may load and where it may go, who may
// call, how calls are checked, queued and answered.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gmock/gmock.h>

#include "morvik_core/handlers.hpp"
#include "morvik_core/text.hpp"
#include "shell/call_channel.hpp"
#include "shell/page_rules.hpp"
#include "support/working_folder.hpp"

using namespace morvik;
using namespace morvik::shell;
using ::testing::HasSubstr;
using Kind = CallOutcome::Kind;

namespace fs = std::filesystem;

namespace {

// ---- navigation -------------------------------------------------------------------------

struct NavigationCase {
    std::string uri;
    NavigationVerdict expected;
};

class NavigationTest : public ::testing::TestWithParam<NavigationCase> {};

TEST_P(NavigationTest, OnlyTheAppsOwnPagesStayAndOnlyWebAddressesGoToTheBrowser) {
    EXPECT_EQ(judge_navigation(GetParam().uri), GetParam().expected) << GetParam().uri;
}

INSTANTIATE_TEST_SUITE_P(
    Table, NavigationTest,
    ::testing::Values(NavigationCase{"morvik://app/index.html", NavigationVerdict::stay},
                      NavigationCase{"morvik://app/views/settings.html?tab=1#top", NavigationVerdict::stay},
                      NavigationCase{"morvik://app/", NavigationVerdict::stay},
                      // Look-alikes of the app's origin are someone else's.
                      NavigationCase{"morvik://app.example.com/index.html", NavigationVerdict::refuse},
                      NavigationCase{"morvik://app@example.com/index.html", NavigationVerdict::refuse},
                      NavigationCase{"morvik://app:8080/index.html", NavigationVerdict::refuse},
                      NavigationCase{"morvik://other/index.html", NavigationVerdict::refuse},
                      NavigationCase{"morvik://app", NavigationVerdict::refuse},
                      NavigationCase{"https://example.com/mod/1", NavigationVerdict::open_in_browser},
                      NavigationCase{"http://example.com/", NavigationVerdict::open_in_browser},
                      NavigationCase{"HTTPS://Example.com/", NavigationVerdict::open_in_browser},
                      NavigationCase{"https://example.com/a?b=%20c", NavigationVerdict::open_in_browser},
                      // Never handed to another program: local files, scripts, odd schemes, odd text.
                      NavigationCase{"file:///etc/passwd", NavigationVerdict::refuse},
                      NavigationCase{"javascript:alert(1)", NavigationVerdict::refuse},
                      NavigationCase{"data:text/html,<b>x</b>", NavigationVerdict::refuse},
                      NavigationCase{"about:blank", NavigationVerdict::refuse},
                      NavigationCase{"mailto:someone@example.com", NavigationVerdict::refuse},
                      NavigationCase{"ftp://example.com/", NavigationVerdict::refuse},
                      NavigationCase{"https:///no-host", NavigationVerdict::refuse},
                      NavigationCase{"https://", NavigationVerdict::refuse},
                      NavigationCase{"https://example.com/a b", NavigationVerdict::refuse},
                      NavigationCase{"https://example.com/\"; rm -rf ~", NavigationVerdict::refuse},
                      NavigationCase{"https://example.com/\n--new-window", NavigationVerdict::refuse},
                      NavigationCase{"https://例え.jp/", NavigationVerdict::refuse},
                      NavigationCase{"", NavigationVerdict::refuse}));

TEST(PageRulesTest, AppOriginIsRecognisedOnlyWithItsPathSlash) {
    EXPECT_TRUE(is_app_address("morvik://app/index.html"));
    EXPECT_FALSE(is_app_address("morvik://apple/index.html"));
    EXPECT_FALSE(is_app_address("https://app/index.html"));
}

TEST(PageRulesTest, PageAddressEncodesWhatIsNotPlainAndKeepsFolders) {
    EXPECT_EQ(page_address("index.html"), "morvik://app/index.html");
    EXPECT_EQ(page_address("views/a b.html"), "morvik://app/views/a%20b.html");
    // The character is three bytes in UTF-8, E9 A1 B5, and each byte becomes one escape. The slash
    // in "views/" above is left alone because it separates folders; escaped as %2F it would be
    // refused by resolve_page_file.
    EXPECT_EQ(page_address("页.html"), "morvik://app/%E9%A1%B5.html");
    // The address built for a page leads back to that page's file.
    EXPECT_EQ(resolve_page_file("/srv/web", page_address("views/页 1.html")), text::utf8_to_path("/srv/web/views/页 1.html"));
}

// ---- serving the page's files --------------------------------------------------------------

struct FileCase {
    std::string uri;
    std::optional<std::string> expected;  // below the root; none: refused
};

class PageFileTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(PageFileTest, AddressesMapIntoTheFrontEndFolderAndNeverOutOfIt) {
    // The test creates nothing under this root. A resolved path therefore says where a file would
    // lie, not that it exists, and the caller still has to cope with a missing one.
    const fs::path root = "/srv/web";
    auto resolved = resolve_page_file(root, GetParam().uri);
    if (GetParam().expected) {
        ASSERT_TRUE(resolved) << GetParam().uri;
        // The expected name is UTF-8 and goes through utf8_to_path, so that a row such as "img/图
        // 1.png" compares correctly even where narrow paths use another encoding.
        EXPECT_EQ(*resolved, root / text::utf8_to_path(*GetParam().expected)) << GetParam().uri;
    } else {
        EXPECT_FALSE(resolved) << GetParam().uri << " -> " << resolved.value_or("");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PageFileTest,
    ::testing::Values(FileCase{"morvik://app/index.html", "index.html"},
                      FileCase{"morvik://app/", "index.html"},
                      FileCase{"morvik://app/css/main.css?v=2#x", "css/main.css"},
                      FileCase{"morvik://app/js//app.js", "js/app.js"},
                      FileCase{"morvik://app/./img/./a.png", "img/a.png"},
                      FileCase{"morvik://app/img/%E5%9B%BE%20%31.png", "img/图 1.png"},
                      FileCase{"morvik://app/../secret.txt", std::nullopt},
                      FileCase{"morvik://app/img/%2e%2e/%2E%2E/secret.txt", std::nullopt},
                      FileCase{"morvik://app/img/..", std::nullopt},
                      FileCase{"morvik://app/%2Fetc%2Fpasswd", std::nullopt},
                      FileCase{"morvik://app/a%5C..%5C..%5Cb", std::nullopt},
                      FileCase{"morvik://app/C:%5Cx", std::nullopt},
                      FileCase{"morvik://app/a%00.html", std::nullopt},
                      FileCase{"morvik://app/a%zz.html", std::nullopt},
                      FileCase{"morvik://app/a%4", std::nullopt},
                      FileCase{"morvik://app/.", std::nullopt},
                      FileCase{"morvik://other/index.html", std::nullopt},
                      FileCase{"file:///srv/web/index.html", std::nullopt}));

TEST(PageRulesTest, ScriptsAndStylesGetTypesBrowsersAcceptForThem) {
    // Module scripts load only with a JavaScript type; nosniff needs the right style type.
    EXPECT_THAT(content_type_for("app.js"), HasSubstr("text/javascript"));
    // Extensions are compared without regard to case, here and for logo.PNG below. A name without
    // an extension falls back to application/octet-stream, which browsers do not show as a page.
    EXPECT_THAT(content_type_for("lib.MJS"), HasSubstr("text/javascript"));
    EXPECT_THAT(content_type_for("main.css"), HasSubstr("text/css"));
    EXPECT_THAT(content_type_for("index.html"), HasSubstr("text/html"));
    EXPECT_EQ(content_type_for("logo.PNG"), "image/png");
    EXPECT_EQ(content_type_for("notes"), "application/octet-stream");
}

TEST(PageRulesTest, PolicyAllowsOnlyOwnScriptsAndNoFramesOrForeignPosts) {
    // The semicolon is part of the match: it proves that 'self' is the whole list, so a further
    // script source added after it would fail here.
    EXPECT_THAT(CONTENT_SECURITY_POLICY, HasSubstr("script-src 'self';"));
    EXPECT_THAT(CONTENT_SECURITY_POLICY, HasSubstr("frame-src 'none'"));
    EXPECT_THAT(CONTENT_SECURITY_POLICY, HasSubstr("form-action 'none'"));
    // One word covers both 'unsafe-inline' and 'unsafe-eval', in whichever directive they might be
    // added.
    EXPECT_THAT(CONTENT_SECURITY_POLICY, ::testing::Not(HasSubstr("unsafe")));
}

// ---- who may call the bridge ---------------------------------------------------------------

struct OriginCase {
    // None means that the request had no Origin header, as with a command-line tool. That is not
    // the same as a header with empty text: the table allows the first and refuses the second.
    std::optional<std::string> origin;
    bool allowed;
};

class BridgeOriginTest : public ::testing::TestWithParam<OriginCase> {};

TEST_P(BridgeOriginTest, OnlyTheBridgesOwnPageOrAToolMayCall) {
    // The view is set only when there is a string, which keeps "absent" and "empty" apart. It
    // points into the test parameter, which lives as long as the test.
    std::optional<std::string_view> origin;
    if (GetParam().origin) origin = *GetParam().origin;
    EXPECT_EQ(loopback_origin_allowed(origin, 8765), GetParam().allowed) << GetParam().origin.value_or("(none)");
}

// The bridge's port is 8765 in each row, and scheme, host and port must all match: https, port
// 8766, a missing port or a longer host name is enough for a refusal. "null" is what browsers send
// for a page without an origin of its own, such as a sandboxed frame.
INSTANTIATE_TEST_SUITE_P(Table, BridgeOriginTest,
                         ::testing::Values(OriginCase{std::nullopt, true},
                                           OriginCase{"http://127.0.0.1:8765", true},
                                           OriginCase{"http://localhost:8765", true},
                                           OriginCase{"http://127.0.0.1:8766", false},
                                           OriginCase{"http://127.0.0.1", false},
                                           OriginCase{"https://127.0.0.1:8765", false},
                                           OriginCase{"http://127.0.0.1.example.com:8765", false},
                                           OriginCase{"http://example.com:8765", false},
                                           OriginCase{"null", false},
                                           OriginCase{"", false}));

// ---- carrying a call -----------------------------------------------------------------------

// A table whose operations count how often they are reached.
struct CountingTable {
    // Atomic because CallQueue runs the operations on its worker thread while the test's thread
    // owns the table.
    std::atomic<int> reached{0};
    std::vector<handlers::CallEntry> entries;

    // The operations capture this, so they would count in the wrong object if the table were
    // copied or moved. The atomic member rules that out, as it makes the struct neither copyable
    // nor movable.
    CountingTable() {
        // A parameter without a default is required, so "first" must be sent while "second"
        // becomes "fallback" when left out. The operation reads args[0] and args[1] unchecked: it
        // relies on carry_call to have filled the list to its full length.
        entries.push_back({"py_pair", {{"first", std::nullopt}, {"second", Json("fallback")}},
                           [this](Workspace&, const std::vector<Json>& args) {
                               ++reached;
                               return CallResult::ok(Json::array({args[0], args[1]}));
                           }});
        // The return type is written out because the body only throws; it would otherwise be
        // deduced as void and not fit the entry.
        entries.push_back({"py_broken", {}, [this](Workspace&, const std::vector<Json>&) -> CallResult {
                               ++reached;
                               throw std::logic_error("entry without its wrapper");
                           }});
    }
};

struct RefusalCase {
    std::string name;
    Json arguments;
    Kind kind;
    std::string message_part;
};

// WithParamInterface is used and not TestWithParam, because WorkingFolderTest already brings in
// ::testing::Test, and a second copy of that base would be ambiguous.
class RefusedCallTest : public morvik::test_support::WorkingFolderTest,
                        public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedCallTest, ArgumentsThatDoNotFitNeverReachTheOperation) {
    CountingTable table;
    CallOutcome outcome = carry_call(workspace(), table.entries, GetParam().name, GetParam().arguments);
    EXPECT_EQ(outcome.kind, GetParam().kind);
    EXPECT_THAT(outcome.message, HasSubstr(GetParam().message_part));
    // The refusal has to come before the operation is entered, since a real one may already have
    // changed something by then. It also leaves exactly one warning in the log.
    EXPECT_EQ(table.reached, 0);
    EXPECT_EQ(morvik::test_support::count_lines_containing(log_text(), "WARNING - 拒绝前端调用"), 1);
}

// py_pair takes one or two arguments, so zero and three are both refused. Arguments go by
// position: an object is refused even though its key names the parameter, and the text "1" is not
// parsed as JSON. Call names are compared with their case, so py_PAIR is unknown although its
// single argument would fit.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedCallTest,
    ::testing::Values(RefusalCase{"py_pair", Json::array(), Kind::argument_mismatch, "缺少必需的参数: first"},
                      RefusalCase{"py_pair", Json::array({1, 2, 3}), Kind::argument_mismatch, "最多接受 2 个参数"},
                      RefusalCase{"py_pair", Json{{"first", 1}}, Kind::not_an_array, "JSON 数组"},
                      RefusalCase{"py_pair", "1", Kind::not_an_array, "JSON 数组"},
                      RefusalCase{"py_pair", nullptr, Kind::not_an_array, "JSON 数组"},
                      RefusalCase{"py_missing", Json::array(), Kind::unknown_call, "未知的接口: py_missing"},
                      RefusalCase{"py_PAIR", Json::array({1}), Kind::unknown_call, "未知的接口"}));

class CarryCallTest : public morvik::test_support::WorkingFolderTest {};

TEST_F(CarryCallTest, MissingTrailingArgumentsTakeTheirDefaults) {
    CountingTable table;
    // One argument of two is sent. The empty object must arrive untouched as args[0], and only
    // args[1] is filled in from the entry's default.
    CallOutcome outcome = carry_call(workspace(), table.entries, "py_pair", Json::array({Json::object()}));
    ASSERT_EQ(outcome.kind, Kind::answered);
    EXPECT_EQ(outcome.result, Json::parse(R"({"status": "success", "data": [{}, "fallback"]})"));
    outcome = carry_call(workspace(), table.entries, "py_pair", Json::array({nullptr, nullptr}));
    EXPECT_EQ(outcome.result["data"], Json::parse("[null, null]"));  // an explicit null is not a missing value
    EXPECT_EQ(table.reached, 2);
}

TEST_F(CarryCallTest, ABrokenEntryIsAnsweredAsAFailureOfTheChannelNotACrash) {
    CountingTable table;
    CallOutcome outcome = carry_call(workspace(), table.entries, "py_broken", Json::array());
    EXPECT_EQ(outcome.kind, Kind::internal_failure);
    // The page learns which call failed, while the text of the exception is looked for in the log,
    // where a maintainer needs it.
    EXPECT_THAT(outcome.message, HasSubstr("py_broken"));
    EXPECT_THAT(log_text(), HasSubstr("entry without its wrapper"));
}

TEST_F(CarryCallTest, TheRealTableAnswersThroughTheChannelWithItsDefaults) {
    // The empty list works for this call because none of its parameters is required.
    CallOutcome outcome = carry_call(workspace(), handlers::call_table(), "py_get_accounts", Json::array());
    ASSERT_EQ(outcome.kind, Kind::answered) << outcome.message;
    EXPECT_EQ(outcome.result["status"], "success");
    EXPECT_THAT(log_text(), HasSubstr("通过py_get_accounts接口接收获取账号列表请求"));

    outcome = carry_call(workspace(), handlers::call_table(), "py_get_default_address", Json::array({"extra"}));
    EXPECT_EQ(outcome.kind, Kind::argument_mismatch);
    // The operation logs a line of this form on receipt, as the first call above shows. A count of
    // zero therefore means that the surplus argument was refused before the operation began.
    EXPECT_EQ(morvik::test_support::count_lines_containing(log_text(), "通过py_get_default_address"), 0);
}

// ---- messages from the page and answers to it -----------------------------------------------

TEST(PageMessageTest, ReadsTheClientScriptsMessage) {
    // The id may be a whole number or a text and is kept as it came, because the reply has to
    // carry the same value for the page to match it. A message without "args" counts as a call
    // with an empty list.
    PageCall call = read_page_call(R"({"id": 7, "name": "py_toggle_mod", "args": ["m1", true]})");
    EXPECT_EQ(call.id, 7);
    EXPECT_EQ(call.name, "py_toggle_mod");
    EXPECT_EQ(call.arguments, Json::parse(R"(["m1", true])"));
    EXPECT_EQ(read_page_call(R"({"id": "a", "name": "py_get_mods"})").arguments, Json::array());
    // A list that is not a list is carried, so that carry_call refuses it with its reason.
    EXPECT_EQ(read_page_call(R"({"id": 1, "name": "py_get_mods", "args": 5})").arguments, 5);
}

TEST(PageMessageTest, MessagesThatAreNotCallsAreRefusedWithAReason) {
    // The first three are no JSON object at all. The others lack an id or a name or have one of
    // the wrong type: an object or 1.5 will not do as an id, nor 3 as a name. All of them end in
    // the same exception type, so a caller has one thing to catch.
    for (const char* message : {"", "not json", "[1, 2]", R"({"name": "py_get_mods"})", R"({"id": {}, "name": "x"})",
                                R"({"id": 1.5, "name": "x"})", R"({"id": 1})", R"({"id": 1, "name": 3})"}) {
        EXPECT_THROW(read_page_call(message), std::invalid_argument) << message;
    }
}

// The JSON handed to window.morvik._reply by a reply script.
Json reply_of(const std::string& script) {
    // The guard before && makes the script do nothing in a page that has no window.morvik, where
    // the call would otherwise throw.
    const std::string head = "window.morvik && window.morvik._reply(";
    // rfind with position 0 can match only at the very start, so this is a "starts with" check.
    EXPECT_EQ(script.rfind(head, 0), 0u) << script;
    EXPECT_EQ(script.substr(script.size() - 2), ");") << script;
    // What lies between the head and the closing ");" must be one complete JSON value. Parsing it
    // proves that quotes and line separators in the data did not break the script apart.
    return Json::parse(script.substr(head.size(), script.size() - head.size() - 2));
}

TEST(PageMessageTest, RepliesCarryTheResultOrTheRefusalUnderTheCallsId) {
    Json result = {{"status", "success"}, {"data", "</script> \u2028 引号\"'"}};
    // An answered call is sent under "result" and any other kind here under "error" with its
    // message, so the page can tell them apart by the key alone.
    EXPECT_EQ(reply_of(reply_script(3, {Kind::answered, result, {}})), Json({{"id", 3}, {"result", result}}));
    EXPECT_EQ(reply_of(reply_script("x", {Kind::argument_mismatch, nullptr, "缺少参数"})),
              Json({{"id", "x"}, {"error", "缺少参数"}}));
    // Bytes that are not UTF-8 (a file name from disk) still make a valid script.
    Json broken = {{"status", "success"}, {"data", std::string("a\xff")}};
    // The lone byte FF comes back as EF BF BD, the replacement character U+FFFD. The JSON
    // library's default dump throws on such bytes, and the page would then wait for a reply that
    // never comes.
    EXPECT_EQ(reply_of(reply_script(1, {Kind::answered, broken, {}}))["result"]["data"], "a\xef\xbf\xbd");
}

TEST(PageMessageTest, ProgressGoesToTheClientsEventHandlers) {
    Json event = {{"task", "import"}, {"subject", std::string("名\xff\"</script>.zip")}, {"done", 1}, {"total", 2}};
    std::string script = progress_script(event);
    const std::string head = "window.morvik && window.morvik._emit(\"progress\", ";
    // This is an ASSERT because the next line cuts by the length of head; with another beginning
    // it would parse a meaningless piece.
    ASSERT_EQ(script.rfind(head, 0), 0u) << script;
    Json sent = Json::parse(script.substr(head.size(), script.size() - head.size() - 2));
    EXPECT_EQ(sent["subject"], "名\xef\xbf\xbd\"</script>.zip");
    EXPECT_EQ(sent["done"], 1);
}

// ---- the worker ----------------------------------------------------------------------------

class CallQueueTest : public morvik::test_support::WorkingFolderTest {
protected:
    // Each call sleeps a little and notes how many calls were running at its start.
    std::vector<handlers::CallEntry> slow_table() {
        return {{"py_slow", {{"n", std::nullopt}}, [this](Workspace&, const std::vector<Json>& args) {
                     // Counted on entry and taken back before returning: if a second call started
                     // during the 5 ms sleep of the first, it would see 2 here and max_running_
                     // would keep that. The sleep is there to give such an overlap time to happen.
                     int running = ++running_;
                     max_running_ = std::max(max_running_.load(), running);
                     std::this_thread::sleep_for(std::chrono::milliseconds(5));
                     --running_;
                     // The argument is returned so that the test can match each answer to its
                     // call.
                     return CallResult::ok(args[0]);
                 }}};
    }

    std::atomic<int> running_{0};
    std::atomic<int> max_running_{0};
};

TEST_F(CallQueueTest, CallsRunOneAtATimeInArrivalOrderAndAllReceivedOnesFinish) {
    auto table = slow_table();
    std::mutex mutex;
    std::vector<Json> answered;
    std::vector<std::thread::id> threads;
    // The queue hands over each outcome together with the call it belongs to. Each call is
    // submitted with its own id as the argument, so data must equal id; a mix-up between two calls
    // would show here.
    CallQueue queue(workspace(), table, [&](const PageCall& call, CallOutcome outcome) {
        std::lock_guard lock(mutex);
        EXPECT_EQ(outcome.result["data"], call.id);
        answered.push_back(call.id);
        threads.push_back(std::this_thread::get_id());
    });
    // Two pages' worth of callers posting at once, as clicks do.
    std::thread other([&] {
        for (int i = 0; i < 20; ++i) queue.submit({i, "py_slow", Json::array({i}), 0});
    });
    // Joining first puts all 20 calls in the queue before "late", which makes the expected order
    // definite: 0 to 19, then "late".
    other.join();
    queue.submit({"late", "py_slow", Json::array({"late"}), 0});
    queue.finish();  // returns only when every received call has run

    // Read without the lock, which is fine because finish() has returned and no further answer can
    // come.
    ASSERT_EQ(answered.size(), 21u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(answered[i], i);
    EXPECT_EQ(answered.back(), "late");
    EXPECT_EQ(max_running_, 1);
    // Answers arrive on the worker's thread, not on the one that submitted or finished. A window
    // that may be touched only from its own thread has to pass them on itself.
    EXPECT_NE(threads.front(), std::this_thread::get_id());
    // After finish() a call is turned away with false, so the caller knows that no answer will
    // follow.
    EXPECT_FALSE(queue.submit({99, "py_slow", Json::array({99}), 0}));
}

TEST_F(CallQueueTest, RefusedAndBrokenCallsAreAnsweredAndTheNextCallStillRuns) {
    CountingTable table;
    std::vector<CallOutcome> outcomes;
    // No lock is needed: calls are answered one at a time, and outcomes is read only after
    // finish().
    CallQueue queue(workspace(), table.entries, [&](const PageCall&, CallOutcome outcome) {
        outcomes.push_back(std::move(outcome));
        // Thrown after the outcome was stored, on the answer to py_broken. The third call then
        // shows that the worker outlives both an operation that throws and an answer that cannot
        // be delivered.
        if (outcomes.size() == 2) throw std::runtime_error("the window went away");
    });
    queue.submit({1, "py_pair", Json::array(), 0});
    queue.submit({2, "py_broken", Json::array(), 0});
    queue.submit({3, "py_pair", Json::array({"x"}), 0});
    queue.finish();
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_EQ(outcomes[0].kind, Kind::argument_mismatch);
    EXPECT_EQ(outcomes[1].kind, Kind::internal_failure);
    EXPECT_EQ(outcomes[2].kind, Kind::answered);
    EXPECT_THAT(log_text(), HasSubstr("the window went away"));
}

}  // namespace
