// Folder clean-up, parent folders, recycling off Windows, single-component names.
#include <gmock/gmock.h>

#include "morvik_core/platform/file_attributes.hpp"
#include "morvik_core/platform/recycle_bin.hpp"
#include "morvik_core/utils.hpp"
#include "support/working_folder.hpp"

namespace fs = std::filesystem;
using namespace morvik;
using namespace morvik::test_support;

namespace {

class UtilsTest : public WorkingFolderTest {};

TEST_F(UtilsTest, CleanupDirectoryRemovesTreesAndRefusesFilesAndLinks) {
    // A missing folder is accepted: an exception here would fail the test.
    utils::cleanup_directory(at("missing"));
    write_file_bytes(at("tree/a/b/c.txt"), "x");
    write_file_bytes(at("outside/keep.txt"), "keep");
    // The link sits inside the tree to be removed and leads out of it, so following it would
    // delete keep.txt.
    if (!make_folder_link(root_ / "outside", at("tree/a/link"))) GTEST_SKIP() << "this system makes no folder links";
    utils::cleanup_directory(at("tree"));
    EXPECT_FALSE(fs::exists(at("tree")));
    EXPECT_TRUE(fs::exists(at("outside/keep.txt")));

    write_file_bytes(at("file.txt"), "x");
    EXPECT_THROW(utils::cleanup_directory(at("file.txt")), fs::filesystem_error);
    // The throwing overload will do here, as the test has already skipped where links cannot be
    // made.
    fs::create_directory_symlink(root_ / "outside", at("top-link"));
    // A link given as the folder itself is refused, unlike one met inside the tree, which is
    // removed without touching its target.
    EXPECT_THROW(utils::cleanup_directory(at("top-link")), fs::filesystem_error);
    EXPECT_TRUE(fs::exists(at("outside/keep.txt")));
}

TEST_F(UtilsTest, EnsureParentDirCreatesAncestorsAndFailsOnAFileInTheWay) {
    utils::ensure_parent_dir(at("x/y/z.json"));
    EXPECT_TRUE(fs::is_directory(at("x/y")));
    // Repeating the call with the folders in place must not throw.
    utils::ensure_parent_dir(at("x/y/z.json"));
    write_file_bytes(at("blocker"), "");
    // "blocker" is a file, so it cannot serve as the parent folder of z.json.
    EXPECT_THROW(utils::ensure_parent_dir(at("blocker/z.json")), fs::filesystem_error);
}

TEST_F(UtilsTest, CleanupEmptyDirsStopsAtTheBoundaryOrAtContent) {
    fs::create_directories(at("stop/a/b/c"));
    // Works upwards: c goes, which empties b, then a, and the walk ends at "stop" although that is
    // now empty as well.
    utils::cleanup_empty_dirs(at("stop/a/b/c"), at("stop"));
    EXPECT_TRUE(fs::is_directory(at("stop")));
    EXPECT_FALSE(fs::exists(at("stop/a")));

    fs::create_directories(at("stop/a/b"));
    write_file_bytes(at("stop/a/keep"), "");
    // The boundary is spelled differently on purpose and must still be honoured. Here b is removed
    // and the walk ends at a, which holds a file.
    utils::cleanup_empty_dirs(at("stop/a/b"), at("stop/./"));
    EXPECT_FALSE(fs::exists(at("stop/a/b")));
    EXPECT_TRUE(fs::exists(at("stop/a/keep")));

    // Starting at the boundary itself, or in a folder below it that is already gone, is no error.
    utils::cleanup_empty_dirs(at("stop"), at("stop"));
    utils::cleanup_empty_dirs(at("stop/gone/already"), at("stop"));
    EXPECT_TRUE(fs::is_directory(at("stop")));
    write_file_bytes(at("afile"), "");
    // A start that is a file is an error, not something to delete.
    EXPECT_THROW(utils::cleanup_empty_dirs(at("afile"), at("stop")), fs::filesystem_error);
}

TEST_F(UtilsTest, RecyclingOffWindowsDeletesButNeverFollowsLinks) {
    if (on_windows()) GTEST_SKIP() << "Windows has a recycle bin (tests/windows)";
    write_file_bytes(at("target/keep.txt"), "keep");
    write_file_bytes(at("victim/sub/file.txt"), "x");
    // One link lies inside the deleted folder and one is passed directly. Both lead to "target",
    // whose file shows whether either was followed.
    fs::create_directory_symlink(root_ / "target", at("victim/sub/link"));
    fs::create_directory_symlink(root_ / "target", at("top-link"));

    utils::send_to_recycle_bin(at("missing"));
    utils::send_to_recycle_bin(at("victim"));
    utils::send_to_recycle_bin(at("top-link"));
    EXPECT_FALSE(fs::exists(at("victim")));
    EXPECT_TRUE(fs::exists(at("target/keep.txt")));
    EXPECT_TRUE(fs::is_symlink(at("top-link")));  // a link at the top stays, and so does its target
    write_file_bytes(at("single.txt"), "x");
    utils::send_to_recycle_bin(at("single.txt"));
    EXPECT_FALSE(fs::exists(at("single.txt")));
    // None of the calls above may log anything, not even those for the missing path and the
    // top-level link.
    EXPECT_EQ(log_text(), "");
}

// Passes its own callable in place of the system's bin, so the refusal can be tested on any
// system. A bin that fails must not lead to deletion as a fallback.
TEST_F(UtilsTest, ABinThatRefusesOrIsDeclinedLeavesEverythingInPlace) {
    using Kind = platform::RecycleOutcome::Kind;
    for (Kind kind : {Kind::refused, Kind::declined}) {
        // Written anew for each kind, so the second round does not depend on what the first one
        // left.
        write_file_bytes(at("account/0000/held.dat"), "held");
        write_file_bytes(at("account/0000/free.dat"), "free");
        platform::RecycleOutcome outcome = utils::send_to_recycle_bin(at("account"), [&](const fs::path&) {
            platform::RecycleOutcome refusal;
            refusal.kind = kind;
            refusal.warning = "refused";
            return refusal;
        });
        EXPECT_EQ(outcome.kind, kind);
        EXPECT_EQ(read_file_bytes(at("account/0000/held.dat")), "held");
        EXPECT_EQ(read_file_bytes(at("account/0000/free.dat")), "free");
    }
    // The log is not cleared between the rounds, so two lines mean one warning for each kind.
    EXPECT_EQ(count_lines_containing(log_text(), "WARNING - refused"), 2);
}

// Feeds result codes straight to shell_outcome, so no shell operation takes place. Success needs
// both a zero result and no abort: {0, true} is declined although the code is 0.
TEST(RecycleShellAnswerTest, OnlyAPlainSuccessCountsAsRecycled) {
    using Kind = platform::RecycleOutcome::Kind;
    struct Case {
        int result;
        bool aborted;
        Kind kind;
    };
    const Case cases[] = {
        {0, false, Kind::recycled},
        {0, true, Kind::declined},      // the player said no to deleting for good
        {1223, false, Kind::declined},  // ERROR_CANCELLED
        {32, false, Kind::refused},     // a sharing violation: the game holds a file
        {5, false, Kind::refused},
        {0x7C, false, Kind::refused},
    };
    for (const Case& c : cases) {
        platform::RecycleOutcome outcome = platform::shell_outcome(c.result, c.aborted, "D:/LocalData/123");
        EXPECT_EQ(outcome.kind, c.kind) << c.result << " " << c.aborted;
        // A warning must be there exactly when the item was not recycled, so declining also yields
        // one.
        EXPECT_EQ(outcome.warning.empty(), c.kind == Kind::recycled) << c.result;
    }
    // Fixes the whole text, with the code in decimal and the path at the end.
    EXPECT_EQ(platform::shell_outcome(32, false, "D:/LocalData/123").warning,
              "SHFileOperationW 返回错误代码 32，未移入回收站，也未删除: D:/LocalData/123");
}

TEST_F(UtilsTest, EnsureWritableDoesNothingOffWindows) {
    if (on_windows()) GTEST_SKIP() << "Windows clears the attributes (tests/windows)";
    write_file_bytes(at("ro.txt"), "x");
    // Leaves the owner read permission only, so a write bit that appears later can only come from
    // the call under test.
    fs::permissions(at("ro.txt"), fs::perms::owner_read);
    utils::detail::_ensure_writable(at("ro.txt"));
    // A path that does not exist must not throw.
    utils::detail::_ensure_writable(at("missing"));
    EXPECT_EQ(fs::status(at("ro.txt")).permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST(AttributeWordTest, ClearsOnlyReadOnlyAndSystem) {
    using namespace morvik::platform;
    // Clearing the only bit would leave 0, and the result is then FILE_ATTRIBUTE_NORMAL.
    EXPECT_EQ(attributes_without_readonly_and_system(0x1), FILE_ATTRIBUTE_NORMAL);
    // 0x7 without 0x1 and 0x4 leaves 0x2.
    EXPECT_EQ(attributes_without_readonly_and_system(0x1 | 0x2 | 0x4), 0x2u);       // hidden stays
    EXPECT_EQ(attributes_without_readonly_and_system(0x1 | 0x20), 0x20u);           // archive stays
    EXPECT_EQ(attributes_without_readonly_and_system(0x20), 0x20u);                 // unchanged
}

// The attribute word must contain 0x400 and the tag must be one of the two link tags. The last
// case has a junction's tag but lacks 0x400, so it is no link.
TEST(AttributeWordTest, OnlySymbolicLinksAndJunctionsAreLinks) {
    using namespace morvik::platform;
    EXPECT_TRUE(is_link_reparse_point(0x400 | 0x10, 0xA0000003));   // junction
    EXPECT_TRUE(is_link_reparse_point(0x400, 0xA000000C));          // symbolic link
    EXPECT_FALSE(is_link_reparse_point(0x400, 0x9000001A));         // cloud placeholder
    EXPECT_FALSE(is_link_reparse_point(0x400, 0x80000013));         // deduplicated file
    EXPECT_FALSE(is_link_reparse_point(0x10, 0xA0000003));          // a tag without the attribute
}

TEST(SingleComponentTest, AcceptsOnlyOneName) {
    // "..a" is a good name: only exactly "." and ".." are special, not a leading dot.
    for (const char* good : {"A", "账号 1", "a.b", "..a"}) EXPECT_TRUE(utils::is_single_path_component(good)) << good;
    // Backslashes and colons are rejected on each system, not just on Windows, so the test needs
    // no branch.
    for (std::string bad : {"", ".", "..", "a/b", "a\\b", "C:", "C:x", "/abs"}) {
        EXPECT_FALSE(utils::is_single_path_component(bad)) << bad;
    }
    // The length of 3 keeps the null character in the string; without it the string would end
    // after "a", which is a good name.
    EXPECT_FALSE(utils::is_single_path_component(std::string("a\0b", 3)));
}

TEST_F(UtilsTest, CopiesKeepTimesAndPermissionBits) {
    if (on_windows()) GTEST_SKIP() << "Windows keeps attributes, not permission bits (tests/windows)";
    write_file_bytes(at("src.bin"), std::string(200000, 'z'));
    // Two days back, so the time of a fresh copy cannot match by chance.
    auto when = fs::file_time_type::clock::now() - std::chrono::hours(48);
    fs::last_write_time(at("src.bin"), when);
    // Comes after the content is written, since this takes away the owner's right to write. The
    // time is likewise set after the write, which would have changed it.
    fs::permissions(at("src.bin"), fs::perms::owner_read | fs::perms::group_read);
    utils::copy_file_with_times(at("src.bin"), at("dst.bin"));
    EXPECT_EQ(read_file_bytes(at("dst.bin")), std::string(200000, 'z'));
    EXPECT_EQ(fs::last_write_time(at("dst.bin")), when);
    EXPECT_EQ(fs::status(at("dst.bin")).permissions(), fs::perms::owner_read | fs::perms::group_read);
}

TEST_F(UtilsTest, ACopyOverAnExistingFileLeavesExactlyTheSource) {
    // The target is written over in place: nothing of a longer old file may outlive the copy.
    struct Case {
        std::size_t old_size, new_size;
    };
    // Covers shrinking, growing, equal size, and an empty file on either side. In the first case a
    // copy that did not cut the target would leave 5 bytes of "n" followed by 299995 of "o".
    for (Case c : {Case{300000, 5}, Case{5, 300000}, Case{4096, 4096}, Case{70000, 0}, Case{0, 70000}}) {
        write_file_bytes(at("old.bin"), std::string(c.old_size, 'o'));
        write_file_bytes(at("new.bin"), std::string(c.new_size, 'n'));
        utils::copy_file_with_times(at("new.bin"), at("old.bin"));
        EXPECT_EQ(read_file_bytes(at("old.bin")), std::string(c.new_size, 'n')) << c.old_size << " -> " << c.new_size;
    }
}

TEST_F(UtilsTest, ACopyOntoALinkIsRefusedAndNothingIsWrittenWhereItLeads) {
    if (on_windows()) GTEST_SKIP() << "making links needs a privilege on Windows";
    write_file_bytes(at("src.bin"), "mod");
    fs::create_directories(at("outside"));
    write_file_bytes(at("outside/game.bin"), "game");
    fs::create_symlink(at("outside/game.bin"), at("live.bin"));
    // The target of this link does not exist, so writing through the link would create it; an
    // existence check that follows links would see nothing there.
    fs::create_symlink(at("outside/nothing.bin"), at("dangling.bin"));
    for (const char* link : {"live.bin", "dangling.bin"}) {
        EXPECT_THROW(utils::copy_file_with_times(at("src.bin"), at(link)), fs::filesystem_error) << link;
    }
    EXPECT_EQ(read_file_bytes(at("outside/game.bin")), "game");
    EXPECT_FALSE(fs::exists(at("outside/nothing.bin")));
}

TEST_F(UtilsTest, AFileCopiedOntoItselfKeepsItsContent) {
    write_file_bytes(at("same.bin"), std::string(100000, 's'));
    // Both success and a filesystem_error are accepted; another type of exception fails the test.
    try {
        utils::copy_file_with_times(at("same.bin"), at("same.bin"));
    } catch (const fs::filesystem_error&) {
        // Windows refuses it; either way the content stays.
    }
    // Source and target are one file, so emptying the target before reading would lose the
    // content.
    EXPECT_EQ(read_file_bytes(at("same.bin")), std::string(100000, 's'));
}

}  // namespace
