// Windows paths as players have them: Chinese names, paths past 260 characters, a rename
// that only changes letter case, another drive letter, the program's own folders.
#include <cstdlib>
#include <fstream>
#include <string>

#include "morvik_core/json_io.hpp"
#include "morvik_core/platform/file_attributes.hpp"
#include "morvik_core/platform/program_folders.hpp"
#include "morvik_core/platform/rename.hpp"
#include "morvik_core/platform/tree_removal.hpp"
#include "morvik_core/text.hpp"
#include "support/temp_folder.hpp"

namespace fs = std::filesystem;

namespace morvik::windows_testing {
namespace {

using PathsTest = TempFolderTest;

// Checks file work on the paths that tend to break on Windows: non-ASCII names, very long paths,
// names differing only in case, links, held files and other drives, and then where the program
// keeps its data. Most tests build a small tree under root_, call one platform function and look
// at what is left on disk. Removal and renaming report through error codes, so a false value means
// success. The listing here is unsorted, which is enough because it is only compared with lists of
// one name or none.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(text::path_to_utf8(entry.path().filename()));
    return names;
}

TEST_F(PathsTest, ChineseNamesRoundTripThroughFilesAndListings) {
    fs::path folder = root_ / text::utf8_to_path("账号 数据（测试）");
    fs::create_directories(folder);
    fs::path file = folder / text::utf8_to_path("设置·配置.json");
    json_io::write_file(file, Json{{"名字", "中文内容"}});
    EXPECT_EQ(json_io::read_file(file)["名字"], "中文内容");
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"设置·配置.json"});
}

TEST_F(PathsTest, FilesPastTwoHundredSixtyCharactersAreWrittenReadAndRemoved) {
    fs::path deep = root_;
    while (deep.native().size() < 300) deep /= L"folder_with_a_long_name_" + std::to_wstring(deep.native().size());
    fs::create_directories(deep);
    fs::path file = deep / L"mods.json";
    // The loop stops at 300 characters or more and the file name adds ten with its separator, so
    // the path is past the classic limit however short root_ is.
    ASSERT_GT(file.native().size(), 260u);
    json_io::write_file(file, Json{{"mods", Json::array()}});
    EXPECT_EQ(json_io::read_file(file)["mods"], Json::array());
    // The first part of the relative path is the topmost folder made here, so a single removal has
    // to take the whole chain.
    fs::path top = root_ / *deep.lexically_relative(root_).begin();
    // A file with a short path sits next to the deep branch, so one removal deals with both kinds.
    write_bytes(top / "beside.txt", "x");
    std::error_code ec;
    platform::remove_tree(top, ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_FALSE(fs::exists(top));
    EXPECT_TRUE(fs::exists(root_));
}

// The overload with an error code reports through it, while the one without throws. A path that is
// already gone counts as removed, not as an error.
TEST_F(PathsTest, TreeRemovalTakesAFileOrNothingAndReportsWhatItCannotRemove) {
    write_bytes(root_ / "single.txt", "x");
    platform::remove_tree(root_ / "single.txt");
    EXPECT_FALSE(fs::exists(root_ / "single.txt"));
    std::error_code ec;
    platform::remove_tree(root_ / "missing" / "deeper", ec);
    EXPECT_FALSE(ec) << ec.message();

    // A file held open without delete sharing cannot go: the error comes back, the rest stays.
    write_bytes(root_ / "busy" / "held.txt", "held");
    HANDLE held = CreateFileW((root_ / "busy" / "held.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    platform::remove_tree(root_ / "busy", ec);
    EXPECT_TRUE(ec);
    EXPECT_THROW(platform::remove_tree(root_ / "busy"), fs::filesystem_error);
    // Until the handle is closed, the file would also keep the temporary folder from being
    // deleted.
    CloseHandle(held);
    EXPECT_EQ(read_bytes(root_ / "busy" / "held.txt"), "held");
}

// The target lies outside the removed tree, so a removal that followed the link would delete
// save.dat there.
TEST_F(PathsTest, TreeRemovalRemovesALinkInsideWithoutEnteringIt) {
    write_bytes(root_ / "Elsewhere" / "save.dat", "the real account");
    fs::create_directories(root_ / "Tree");
    // Making links can need a privilege or a file system that supports them, so a refusal skips
    // the test.
    if (!make_folder_link(root_ / "Tree" / "link", root_ / "Elsewhere")) {
        GTEST_SKIP() << "this system makes no folder links";
    }
    platform::remove_tree(root_ / "Tree");
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "Tree")));
    EXPECT_EQ(read_bytes(root_ / "Elsewhere" / "save.dat"), "the real account");
}

// The comparison is about the entry on disk, not the spelling: a trailing backslash, another case
// or a detour through Inner and back still name Temp. A missing path gives false and does not
// throw.
TEST_F(PathsTest, OneFolderNamedInTwoWaysIsTheSameEntry) {
    fs::create_directories(root_ / "Temp" / "Inner");
    write_bytes(root_ / "file.txt", "x");
    fs::path folder = root_ / "Temp";
    struct Case {
        fs::path a, b;
        bool same;
    } cases[] = {
        {folder, fs::path(folder.native() + L"\\"), true},
        {folder, root_ / "TEMP", true},
        {folder, folder / "Inner" / "..", true},
        {root_ / "file.txt", root_ / "FILE.TXT", true},
        {folder, folder / "Inner", false},
        {folder, root_ / "file.txt", false},
        {folder, root_ / "missing", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::same_entry(c.a, c.b), c.same) << c.a.string() << " / " << c.b.string();
    }
}

// On a file system that ignores case the new name already seems to exist, so a bare existence
// check would wrongly refuse this rename.
TEST_F(PathsTest, ARenameThatOnlyChangesLetterCaseIsARenameNotAClash) {
    fs::create_directories(root_ / "Alpha" / "0000");
    EXPECT_FALSE(platform::rename_no_replace(root_ / "Alpha", root_ / "ALPHA"));
    // Wine 8 on a case-sensitive Linux folder finds "ALPHA" as "Alpha" and keeps the old case.
    if (!running_under_wine()) EXPECT_EQ(names_in(root_), std::vector<std::string>{"ALPHA"});
    EXPECT_TRUE(fs::exists(root_ / "alpha" / "0000"));  // the file system ignores case
}

TEST_F(PathsTest, ARenameOntoAnotherEntryFailsAndKeepsBoth) {
    fs::create_directories(root_ / "Alpha");
    fs::create_directories(root_ / "Beta");
    write_bytes(root_ / "Beta" / "keep.txt", "beta");
    // The target is spelled beta while the folder is Beta, so the clash has to be found whatever
    // the case.
    std::error_code error = platform::rename_no_replace(root_ / "Alpha", root_ / "beta");
    EXPECT_TRUE(error);
    EXPECT_EQ(read_bytes(root_ / "Beta" / "keep.txt"), "beta");
    EXPECT_TRUE(fs::exists(root_ / "Alpha"));
}

TEST_F(PathsTest, AFolderOnAnotherDriveLetterIsUsedAsIs) {
    // scripts/test-windows maps a second drive letter to a folder of its own.
    const char* drive = std::getenv("MORVIK_TEST_SECOND_DRIVE");
    // The test needs a drive set up from outside, so it is skipped on machines without one.
    if (!drive) GTEST_SKIP() << "no second drive letter given (MORVIK_TEST_SECOND_DRIVE)";
    // A bare drive such as X: means the current folder on that drive; the added backslash makes it
    // the root. The process id keeps simultaneous runs apart.
    fs::path folder = fs::path(drive) / L"\\" / text::utf8_to_path("游戏 LocalData " + std::to_string(GetCurrentProcessId()));
    fs::create_directories(folder / "Alpha");
    json_io::write_file(folder / "Alpha" / "a.json", Json{{"drive", drive}});
    EXPECT_EQ(json_io::read_file(folder / "Alpha" / "a.json")["drive"], drive);
    EXPECT_FALSE(platform::rename_no_replace(folder / "Alpha", folder / "Beta"));
    EXPECT_TRUE(fs::exists(folder / "Beta" / "a.json"));
    // This folder lies outside root_, so the test has to remove it itself.
    fs::remove_all(folder);
}

TEST_F(PathsTest, AProgramFolderMarkedPortableKeepsItsDataBesideTheProgram) {
    fs::path home = root_ / text::utf8_to_path("便携 morvik");
    fs::create_directories(home);
    // The marker counts by its presence; its content is empty.
    write_bytes(home / "portable", "");
    // morvik.exe is never created here: the folders are worked out from its path and the markers
    // beside it.
    auto folders = platform::program_folders_for(home / "morvik.exe");
    EXPECT_EQ(folders.working_folder, home);
    EXPECT_EQ(folders.frontend_folder, home / "web");
}

TEST_F(PathsTest, AnInstalledProgramKeepsItsDataInLocalAppData) {
    fs::path home = root_ / "Programs" / "morvik";
    fs::create_directories(home);
    write_bytes(home / "installed", "");
    auto folders = platform::program_folders_for(home / "morvik.exe");
    // The full location depends on the user's profile, so only the last name is checked, and that
    // it is not the install folder.
    EXPECT_EQ(folders.working_folder.filename(), "morvik");
    EXPECT_NE(folders.working_folder, home);
    // The data folder has to exist on return, so that callers can write into it at once.
    EXPECT_TRUE(fs::is_directory(folders.working_folder));
    // The page comes from the install folder; nothing of the player's goes there.
    EXPECT_EQ(folders.frontend_folder, home / "web");
}

// With no marker, the choice rests on whether the folder can be written to.
TEST_F(PathsTest, AWritableProgramFolderWithoutMarkersIsPortable) {
    fs::path home = root_ / "unpacked";
    fs::create_directories(home);
    EXPECT_EQ(platform::program_folders_for(home / "morvik.exe").working_folder, home);
    EXPECT_EQ(names_in(home), std::vector<std::string>{});  // the write check leaves nothing behind
}

}  // namespace
}  // namespace morvik::windows_testing
