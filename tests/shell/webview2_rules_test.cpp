// The Windows window's rules without Windows: its page address, the calls it accepts and
// where it finds the WebView2 runtime (against a registry of the test's own).
#include <map>
#include <set>
#include <tuple>

#include <gmock/gmock.h>

#include "shell/webview2_rules.hpp"
#include "shell/window_placement.hpp"

using namespace morvik::shell;
using namespace morvik::shell::webview2;
namespace fs = std::filesystem;

namespace {

struct AddressCase {
    std::string uri;
    // None means that the address is not the app's and must not be translated.
    std::optional<std::string> app;
};

class VirtualHostTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(VirtualHostTest, OnlyTheVirtualHostMapsOntoTheAppsOrigin) {
    EXPECT_EQ(as_app_address(GetParam().uri), GetParam().app) << GetParam().uri;
}

// Scheme and host are compared without regard to case, but the path, query and fragment are
// carried over as written. A bare host gets the slash that the app's origin needs. The host must
// end right there: a further label, an "@" or a port makes it someone else's, and so does plain
// http.
INSTANTIATE_TEST_SUITE_P(
    Addresses, VirtualHostTest,
    ::testing::Values(AddressCase{"https://morvik.example/index.html", "morvik://app/index.html"},
                      AddressCase{"HTTPS://Morvik.Example/css/a.css?x#y", "morvik://app/css/a.css?x#y"},
                      AddressCase{"https://morvik.example", "morvik://app/"},
                      AddressCase{"https://morvik.example.evil.test/index.html", std::nullopt},
                      AddressCase{"https://morvik.example@evil.test/index.html", std::nullopt},
                      AddressCase{"https://morvik.example:8443/index.html", std::nullopt},
                      AddressCase{"http://morvik.example/index.html", std::nullopt},
                      AddressCase{"morvik://app/index.html", std::nullopt}, AddressCase{"", std::nullopt}));

TEST(VirtualHostTest, PageAddressIsUnderTheVirtualHostAndEncoded) {
    EXPECT_EQ(webview2::page_address("index.html"), "https://morvik.example/index.html");
    EXPECT_EQ(webview2::page_address("页 面.html"), "https://morvik.example/%E9%A1%B5%20%E9%9D%A2.html");
}

TEST(WindowNavigationTest, StaysOnTheVirtualHostAndSendsTheWebToTheBrowser) {
    // The app's page is itself an https address in this window, so it has to be told apart from
    // the web addresses, which are sent to the browser.
    EXPECT_EQ(judge("https://morvik.example/index.html"), NavigationVerdict::stay);
    EXPECT_EQ(judge("https://example.com/mod?id=3"), NavigationVerdict::open_in_browser);
    // The app's own scheme means nothing in this window: never loaded, never sent out.
    EXPECT_EQ(judge("morvik://app/index.html"), NavigationVerdict::refuse);
    EXPECT_EQ(judge("file:///C:/Windows/win.ini"), NavigationVerdict::refuse);
    EXPECT_EQ(judge("javascript:alert(1)"), NavigationVerdict::refuse);
}

TEST(MessageRoutingTest, ACallFromTheAppsPageGoesToTheQueueWithItsPageLoad) {
    // The last argument is the number of the page load the message came from. It is not part of
    // the message; route_message adds it to the call, which is why page_load is 3 below.
    auto routed = route_message("https://morvik.example/index.html",
                                std::string(R"({"id": 7, "name": "py_get_mods", "args": []})"), 3);
    ASSERT_TRUE(routed.call.has_value()) << routed.refusal;
    EXPECT_EQ(routed.call->name, "py_get_mods");
    EXPECT_EQ(routed.call->id, 7);
    EXPECT_EQ(routed.call->page_load, 3u);
}

TEST(MessageRoutingTest, MessagesThatAreNotCallsOfTheAppsPageAreDropped) {
    const std::string call = R"({"id": 1, "name": "py_delete_mod", "args": ["x"]})";
    struct Case {
        std::string source;
        // None stands for a message that was not text.
        std::optional<std::string> message;
        std::string reason;
    };
    // Each row has a single fault, so the reason shows which check refused it. The first three
    // carry a valid call from a foreign page; the last three come from the right page with no
    // text, broken JSON, or JSON without a name.
    for (const Case& c : {Case{"https://evil.test/", call, "非应用页面"},
                          Case{"https://morvik.example.evil.test/", call, "非应用页面"},
                          Case{"about:blank", call, "非应用页面"},
                          Case{"https://morvik.example/index.html", std::nullopt, "必须是文本"},
                          Case{"https://morvik.example/index.html", std::string("{not json"), "无法识别"},
                          Case{"https://morvik.example/index.html", std::string(R"({"id": 1})"), "无法识别"}}) {
        auto routed = route_message(c.source, c.message, 1);
        EXPECT_FALSE(routed.call.has_value()) << c.source;
        EXPECT_THAT(routed.refusal, ::testing::HasSubstr(c.reason)) << c.source;
    }
}

// ---- runtime lookup ---------------------------------------------------------------------

const std::wstring KEY = L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

struct FakeMachine {
    // Keyed by root, key path and value name, as a registry lookup is.
    std::map<std::tuple<RegistryRoot, std::wstring, std::wstring>, std::wstring> values;
    std::set<fs::path> files;

    // Registers a runtime the way find_runtime looks for it. With library set to false the
    // registration stays but its file is missing, as after an incomplete removal.
    void install(RegistryRoot root, const std::wstring& version, const std::wstring& location, bool library = true) {
        values[{root, KEY, L"pv"}] = version;
        values[{root, KEY, L"location"}] = location;
        // The version is a folder name inside the path, so whatever text the registry holds ends
        // up in the path of the library to be loaded.
        if (library) files.insert(fs::path(location) / version / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll");
    }
    // find_runtime gets the registry and the file check as two functions, so neither the real
    // registry nor the disk is touched and the test runs on any platform.
    std::optional<Runtime> find() const {
        return find_runtime(
            [this](RegistryRoot root, const std::wstring& key, const std::wstring& name) -> std::optional<std::wstring> {
                auto found = values.find({root, key, name});
                if (found == values.end()) return std::nullopt;
                return found->second;
            },
            [this](const fs::path& file) { return files.count(file) > 0; });
    }
};

const std::wstring MACHINE = L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application";
const std::wstring USER = L"C:\\Users\\p\\AppData\\Local\\Microsoft\\EdgeWebView\\Application";

TEST(RuntimeLookupTest, NothingRegisteredMeansNoRuntime) { EXPECT_FALSE(FakeMachine{}.find()); }

TEST(RuntimeLookupTest, AMachineWideRuntimeGivesItsClientLibrary) {
    FakeMachine machine;
    machine.install(RegistryRoot::local_machine_32, L"130.0.2849.80", MACHINE);
    auto runtime = machine.find();
    ASSERT_TRUE(runtime);
    EXPECT_EQ(runtime->version, L"130.0.2849.80");
    EXPECT_EQ(runtime->client_library,
              fs::path(MACHINE) / L"130.0.2849.80" / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll");
}

TEST(RuntimeLookupTest, TheNewestUsableRegistrationWinsByNumberNotByText) {
    FakeMachine machine;
    // As text "99" sorts after "130", because 9 is greater than 1; as numbers 130 is newer. The
    // older one is machine-wide and registered first, so neither the place nor the order can
    // decide the result.
    machine.install(RegistryRoot::local_machine_32, L"99.0.1150.55", MACHINE);
    machine.install(RegistryRoot::current_user, L"130.0.2849.80", USER);
    EXPECT_EQ(machine.find()->version, L"130.0.2849.80");
}

TEST(RuntimeLookupTest, RegistrationsThatCannotBeUsedAreSkipped) {
    // A version must be four numbers with dots between them. "130.0" is too short, and
    // "130.0.2849.x" and the one with backslashes are not numbers. In those rows the library does
    // exist, so the version text alone is the reason for skipping; in the row with library set to
    // false it is the missing file.
    struct Case {
        std::wstring version;
        bool library;
    };
    // A removed runtime leaves "0.0.0.0"; a broken one a version without its files.
    for (const Case& c : {Case{L"0.0.0.0", true}, Case{L"130.0.2849.80", false}, Case{L"130.0", true},
                          Case{L"130.0.2849.x", true}, Case{L"", true}, Case{L"..\\..\\evil.0.0.1", true}}) {
        FakeMachine machine;
        machine.install(RegistryRoot::local_machine_64, c.version, MACHINE, c.library);
        // The version is narrowed character by character for the message, which works because the
        // texts here are plain ASCII.
        EXPECT_FALSE(machine.find()) << std::string(c.version.begin(), c.version.end());
        // A usable one elsewhere is still found.
        machine.install(RegistryRoot::current_user, L"120.0.2210.91", USER);
        // The unusable entry is still registered, so the search has to go on past it. In the row
        // without a library this means that the older 120 wins over the newer 130.
        ASSERT_TRUE(machine.find());
        EXPECT_EQ(machine.find()->version, L"120.0.2210.91");
    }
}

}  // namespace

namespace {

// Ends in a backslash because the name of the program is appended to it.
const std::wstring APP_PATHS = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

TEST(AppBrowserTest, EdgeBeforeChromeAndOnlyWhereTheProgramIsThere) {
    const std::wstring edge = L"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe";
    const std::wstring chrome = L"C:\\Users\\p\\AppData\\Local\\Google\\Chrome\\Application\\chrome.exe";
    struct Case {
        std::map<std::pair<RegistryRoot, std::wstring>, std::wstring> registered;
        std::set<fs::path> files;
        std::optional<fs::path> expected;
    };
    // Edge wins when both are there, although each is registered under a different root. A
    // registered path may stand in quotes, which are taken off before the file is looked up. The
    // bare "msedge.exe" is refused even though the file check would find it, because a full path
    // is required.
    const Case cases[] = {
        {{}, {}, std::nullopt},
        {{{{RegistryRoot::local_machine_32, APP_PATHS + L"msedge.exe"}, edge},
          {{RegistryRoot::current_user, APP_PATHS + L"chrome.exe"}, chrome}},
         {edge, chrome},
         fs::path(edge)},
        // Edge registered but removed: Chrome.
        {{{{RegistryRoot::local_machine_64, APP_PATHS + L"msedge.exe"}, edge},
          {{RegistryRoot::current_user, APP_PATHS + L"chrome.exe"}, L"\"" + chrome + L"\""}},
         {chrome},
         fs::path(chrome)},
        // A bare name would run whatever lies in the current folder.
        {{{{RegistryRoot::current_user, APP_PATHS + L"msedge.exe"}, L"msedge.exe"}}, {fs::path(L"msedge.exe")},
         std::nullopt},
    };
    for (const Case& c : cases) {
        auto found = find_app_browser(
            [&](RegistryRoot root, const std::wstring& key, const std::wstring& name) -> std::optional<std::wstring> {
                auto value = c.registered.find({root, key});
                // App Paths keeps the program's path in the key's default value, which is read
                // with an empty name; a request for a named value finds nothing here.
                if (!name.empty() || value == c.registered.end()) return std::nullopt;
                return value->second;
            },
            [&](const fs::path& file) { return c.files.count(file) > 0; });
        EXPECT_EQ(found, c.expected);
    }
}

TEST(AppBrowserTest, CommandQuotesTheBrowserAndPlacesTheWindow) {
    // The folder is passed with a trailing backslash and comes out without it. On a Windows
    // command line a backslash before a closing quote escapes that quote, and the switches that
    // follow would become part of the folder's name.
    EXPECT_EQ(app_window_command(fs::path(L"C:\\Program Files\\Edge\\msedge.exe"), "http://127.0.0.1:5123/?key=ab12", 100,
                                 100, 1300, 700, fs::path(L"C:\\Users\\player\\AppData\\Local\\morvik\\cache\\browser\\")),
              L"\"C:\\Program Files\\Edge\\msedge.exe\" \"--app=http://127.0.0.1:5123/?key=ab12\" "
              L"--window-position=100,100 --window-size=1300,700 "
              L"\"--user-data-dir=C:\\Users\\player\\AppData\\Local\\morvik\\cache\\browser\" "
              L"--no-first-run --no-default-browser-check");
}

}  // namespace

namespace window_placement_testing {

using morvik::shell::centred_window;
using morvik::shell::opening_window;
using morvik::shell::placement_from_json;
using morvik::shell::SavedPlacement;
using morvik::shell::WindowRect;

TEST(WindowPlacementTest, TheWindowFitsTheWorkAreaAndIsCentredOnIt) {
    struct Case {
        const char* name;
        // 96 is 100%, so the wanted size is multiplied by dpi / 96; 0 is treated as 96.
        unsigned dpi;
        WindowRect work_area;
        WindowRect expected;
    };
    // Rectangles are left, top, width, height. At 144 DPI, 1300 x 700 becomes 1950 x 1050; on the
    // 4K work area that leaves (3840 - 1950) / 2 = 945 on the left and (2100 - 1050) / 2 = 525
    // above. On full HD the same size is too large both ways and is cut to 1920 x 1032 at the
    // corner. The offset of the work area is added: 1980 + (1860 - 1300) / 2 = 2260.
    const Case cases[] = {
        {"full HD at 100%", 96, {0, 0, 1920, 1040}, {310, 170, 1300, 700}},
        {"1366 x 768 at 100%: the width is cut", 96, {0, 0, 1366, 728}, {33, 14, 1300, 700}},
        {"1366 x 768 at 125%", 120, {0, 0, 1366, 728}, {0, 0, 1366, 728}},
        {"full HD at 150%", 144, {0, 0, 1920, 1032}, {0, 0, 1920, 1032}},
        {"4K at 150%", 144, {0, 0, 3840, 2100}, {945, 525, 1950, 1050}},
        {"a taskbar on the left, a screen to the right", 96, {1980, 0, 1860, 1080}, {2260, 190, 1300, 700}},
        {"no DPI known counts as 100%", 0, {0, 0, 1920, 1040}, {310, 170, 1300, 700}},
    };
    for (const Case& c : cases) EXPECT_EQ(centred_window(1300, 700, c.dpi, c.work_area), c.expected) << c.name;
}

TEST(WindowPlacementTest, TheLastPlaceIsKeptWhileItIsOnAScreen) {
    const WindowRect work_area{0, 0, 1920, 1040};
    SavedPlacement saved{{50, 60, 900, 600}, false};
    // A place that is still visible comes back exactly as saved, neither scaled nor centred.
    EXPECT_EQ(opening_window(saved, true, 1300, 700, 96, work_area), saved.rect);
    // Its screen was unplugged: back to the middle of this one.
    EXPECT_EQ(opening_window(saved, false, 1300, 700, 96, work_area), (WindowRect{310, 170, 1300, 700}));
    // With nothing saved the flag has no effect, and the default size is centred.
    EXPECT_EQ(opening_window(std::nullopt, true, 1300, 700, 96, work_area), (WindowRect{310, 170, 1300, 700}));
}

TEST(WindowPlacementTest, TheSavedFileIsReadBackOrIgnored) {
    // The left edge is negative on a screen to the left of the main one, so such values have to
    // survive the round trip and must not count as broken.
    SavedPlacement saved{{-1900, 20, 1000, 700}, true};
    auto read = placement_from_json(morvik::shell::placement_to_json(saved));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->rect, saved.rect);
    EXPECT_TRUE(read->maximised);
    // Each text is valid JSON, so it is the content that is refused: a list, a missing height, a
    // number given as text, a width of 50 that is too small for a window, and a height of 1e12,
    // which does not fit a 32-bit integer. The answer is an empty optional and not an exception,
    // so a damaged file only costs the remembered place.
    for (const char* broken : {R"([])", R"({"left": 0, "top": 0, "width": 900})",
                               R"({"left": "0", "top": 0, "width": 900, "height": 600})",
                               R"({"left": 0, "top": 0, "width": 50, "height": 600})",
                               R"({"left": 0, "top": 0, "width": 900, "height": 1e12})"}) {
        EXPECT_FALSE(placement_from_json(morvik::Json::parse(broken))) << broken;
    }
}

}  // namespace window_placement_testing
