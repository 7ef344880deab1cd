// Windows' own rules, tested on every system: Wine does not enforce them, so these tests are
// where the program's side of each rule is held.
#include <gtest/gtest.h>

#include <string>

#include "morvik_core/platform/long_path.hpp"
#include "support/manifest_check.hpp"
#include "support/working_folder.hpp"

using namespace morvik::platform;
using namespace morvik::test_support;
namespace fs = std::filesystem;

namespace {

// A path of more than 300 characters below base: the limit of 260 is far behind.
std::wstring deep_below(const std::wstring& base) {
    std::wstring path = base;
    // Adds twelve names of 24 equal letters, from a to l. With its backslash each takes 25
    // characters, so the result is 300 characters longer than base.
    for (int i = 0; i < 12; ++i) path += L"\\" + std::wstring(24, static_cast<wchar_t>(L'a' + i));
    return path;
}

TEST(LongPathTest, LongPathsGetTheFormThatLiftsTheLimit) {
    struct Case {
        const char* name;
        std::wstring full;
        std::wstring expected;
    };
    const std::wstring drive = deep_below(L"C:\\Users\\玩家\\AppData\\Local\\morvik");
    const std::wstring network = deep_below(L"\\\\nas\\games\\LocalData");
    const Case cases[] = {
        {"drive path", drive, L"\\\\?\\" + drive},
        {"network path", network, L"\\\\?\\UNC\\" + network.substr(2)},
        {"forward slashes become backslashes", L"D:/" + drive.substr(3), L"\\\\?\\D:\\" + drive.substr(3)},
        {"already in the long form", L"\\\\?\\" + drive, L"\\\\?\\" + drive},
        {"a device path", L"\\\\.\\" + drive.substr(3), L"\\\\.\\" + drive.substr(3)},
        {"a short path stays for the system's own rules", L"C:\\Games\\LocalData\\abc.", L"C:\\Games\\LocalData\\abc."},
    };
    for (const Case& c : cases) {
        // Keeps each row clearly on one side of the limit, so that a changed base path cannot
        // quietly turn a long case into a short one.
        ASSERT_TRUE(c.full.size() > 300 || c.full.size() < SHORTEST_PATH_LIMIT) << c.name;
        EXPECT_EQ(long_path_form(c.full), c.expected) << c.name;
    }
}

TEST(LongPathTest, TheLimitIsWhereCreatingAFolderStops) {
    std::wstring just_short = L"C:\\" + std::wstring(SHORTEST_PATH_LIMIT - 4, L'x');
    std::wstring just_long = just_short + L"y";
    ASSERT_EQ(just_long.size(), SHORTEST_PATH_LIMIT);
    EXPECT_EQ(long_path_form(just_short), just_short);
    EXPECT_EQ(long_path_form(just_long), L"\\\\?\\" + just_long);
    // A folder walked by appending names needs the form from the start.
    EXPECT_EQ(long_path_form(L"C:\\x", true), L"\\\\?\\C:\\x");
    // The second argument asks for the form whatever the length, and a short network path then
    // gets the UNC spelling too.
    EXPECT_EQ(long_path_form(L"\\\\nas\\games", true), L"\\\\?\\UNC\\nas\\games");
}

TEST(ManifestTest, TheManifestSaysEverythingAWindowsProgramNeeds) {
    std::string manifest = read_file_bytes(fs::path(MORVIK_SOURCE_DIR) / "packaging" / "windows" / "morvik.manifest");
    EXPECT_EQ(missing_manifest_settings(manifest), std::vector<std::string>{});
    // Each setting is looked for on its own: without it, the check names it.
    struct Case {
        const char* line;
        const char* name;
    };
    const Case cases[] = {
        {"<dpiAwareness", "per-monitor DPI awareness (v2)"},
        {"<longPathAware", "long paths"},
        {"<activeCodePage", "the UTF-8 code page"},
        {"<supportedOS", "Windows 10 and 11"},
    };
    // Each round starts from a fresh copy of the manifest, so just one setting is missing at a
    // time and the answer must be exactly that one name.
    for (const Case& c : cases) {
        std::string without = manifest;
        std::size_t start = without.find(c.line);
        ASSERT_NE(start, std::string::npos) << c.line;
        // Erases from the tag to the end of its line and keeps the line break. If no line break
        // follows, the count reaches past the end and erase stops at the end of the text.
        without.erase(start, without.find('\n', start) - start);
        EXPECT_EQ(missing_manifest_settings(without), std::vector<std::string>{c.name}) << c.line;
    }
}

// Checks the manifest inside the finished programs, this test's own among them, where the test
// above reads the source file.
TEST(ManifestTest, EveryBuiltProgramCarriesTheManifest) {
    if (!on_windows()) GTEST_SKIP() << "the manifest is embedded in the Windows programs only";
    const fs::path built(MORVIK_BINARY_DIR);
    for (const fs::path& program : {built / "bin" / "morvik.exe", built / "bin" / "morvik_bridge.exe",
                                     built / "bin" / "windows_rules_test.exe"}) {
        std::optional<std::string> manifest = embedded_manifest(program);
        // Ends the test before the empty optional would be dereferenced below.
        ASSERT_TRUE(manifest) << program.string() << " has no manifest";
        EXPECT_EQ(missing_manifest_settings(*manifest), std::vector<std::string>{}) << program.string();
    }
}

}  // namespace
