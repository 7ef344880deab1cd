// Folder clean-up, parent folders, recycling off Windows, single-component names.
#include <gmock/gmock.h>

#include "morvik_core/platform/file_attributes.hpp"
#include "morvik_core/utils.hpp"
#include "support/working_folder.hpp"

namespace fs = std::filesystem;
using namespace morvik;
using namespace morvik::testing;

namespace {

class UtilsTest : public WorkingFolderTest {};

TEST_F(UtilsTest, CleanupDirectoryRemovesTreesAndRefusesFilesAndLinks) {
    utils::cleanup_directory("missing");
    write_file_bytes("tree/a/b/c.txt", "x");
    write_file_bytes("outside/keep.txt", "keep");
    fs::create_directory_symlink(root_ / "outside", "tree/a/link");
    utils::cleanup_directory("tree");
    EXPECT_FALSE(fs::exists("tree"));
    EXPECT_TRUE(fs::exists("outside/keep.txt"));

    write_file_bytes("file.txt", "x");
    EXPECT_THROW(utils::cleanup_directory("file.txt"), fs::filesystem_error);
    fs::create_directory_symlink(root_ / "outside", "top-link");
    EXPECT_THROW(utils::cleanup_directory("top-link"), fs::filesystem_error);
    EXPECT_TRUE(fs::exists("outside/keep.txt"));
}

TEST_F(UtilsTest, EnsureParentDirCreatesAncestorsAndFailsOnAFileInTheWay) {
    utils::ensure_parent_dir("x/y/z.json");
    EXPECT_TRUE(fs::is_directory("x/y"));
    utils::ensure_parent_dir("x/y/z.json");
    write_file_bytes("blocker", "");
    EXPECT_THROW(utils::ensure_parent_dir("blocker/z.json"), fs::filesystem_error);
}

TEST_F(UtilsTest, CleanupEmptyDirsStopsAtTheBoundaryOrAtContent) {
    fs::create_directories("stop/a/b/c");
    utils::cleanup_empty_dirs("stop/a/b/c", "stop");
    EXPECT_TRUE(fs::is_directory("stop"));
    EXPECT_FALSE(fs::exists("stop/a"));

    fs::create_directories("stop/a/b");
    write_file_bytes("stop/a/keep", "");
    utils::cleanup_empty_dirs("stop/a/b", "stop/./");
    EXPECT_FALSE(fs::exists("stop/a/b"));
    EXPECT_TRUE(fs::exists("stop/a/keep"));

    utils::cleanup_empty_dirs("stop", "stop");
    utils::cleanup_empty_dirs("stop/gone/already", "stop");
    EXPECT_TRUE(fs::is_directory("stop"));
    write_file_bytes("afile", "");
    EXPECT_THROW(utils::cleanup_empty_dirs("afile", "stop"), fs::filesystem_error);
}

TEST_F(UtilsTest, RecyclingOffWindowsDeletesButNeverFollowsLinks) {
    write_file_bytes("target/keep.txt", "keep");
    write_file_bytes("victim/sub/file.txt", "x");
    fs::create_directory_symlink(root_ / "target", "victim/sub/link");
    fs::create_directory_symlink(root_ / "target", "top-link");

    utils::send_to_recycle_bin("missing");
    utils::send_to_recycle_bin("victim");
    utils::send_to_recycle_bin("top-link");
    EXPECT_FALSE(fs::exists("victim"));
    EXPECT_TRUE(fs::exists("target/keep.txt"));
    EXPECT_TRUE(fs::is_symlink("top-link"));  // a link at the top stays, and so does its target
    write_file_bytes("single.txt", "x");
    utils::send_to_recycle_bin("single.txt");
    EXPECT_FALSE(fs::exists("single.txt"));
    EXPECT_EQ(log_text(), "");
}

TEST_F(UtilsTest, EnsureWritableDoesNothingOffWindows) {
    write_file_bytes("ro.txt", "x");
    fs::permissions("ro.txt", fs::perms::owner_read);
    utils::_ensure_writable("ro.txt");
    utils::_ensure_writable("missing");
    EXPECT_EQ(fs::status("ro.txt").permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST(AttributeWordTest, ClearsOnlyReadOnlyAndSystem) {
    using namespace morvik::platform;
    EXPECT_EQ(attributes_without_readonly_and_system(0x1), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(attributes_without_readonly_and_system(0x1 | 0x2 | 0x4), 0x2u);       // hidden stays
    EXPECT_EQ(attributes_without_readonly_and_system(0x1 | 0x20), 0x20u);           // archive stays
    EXPECT_EQ(attributes_without_readonly_and_system(0x20), 0x20u);                 // unchanged
}

TEST(AttributeWordTest, OnlySymbolicLinksAndJunctionsAreLinks) {
    using namespace morvik::platform;
    EXPECT_TRUE(is_link_reparse_point(0x400 | 0x10, 0xA0000003));   // junction
    EXPECT_TRUE(is_link_reparse_point(0x400, 0xA000000C));          // symbolic link
    EXPECT_FALSE(is_link_reparse_point(0x400, 0x9000001A));         // cloud placeholder
    EXPECT_FALSE(is_link_reparse_point(0x400, 0x80000013));         // deduplicated file
    EXPECT_FALSE(is_link_reparse_point(0x10, 0xA0000003));          // a tag without the attribute
}

TEST(SingleComponentTest, AcceptsOnlyOneName) {
    for (const char* good : {"A", "账号 1", "a.b", "..a"}) EXPECT_TRUE(utils::is_single_path_component(good)) << good;
    for (std::string bad : {"", ".", "..", "a/b", "a\\b", "C:", "C:x", "/abs"}) {
        EXPECT_FALSE(utils::is_single_path_component(bad)) << bad;
    }
    EXPECT_FALSE(utils::is_single_path_component(std::string("a\0b", 3)));
}

TEST_F(UtilsTest, CopiesKeepTimesAndPermissionBits) {
    write_file_bytes("src.bin", std::string(200000, 'z'));
    auto when = fs::file_time_type::clock::now() - std::chrono::hours(48);
    fs::last_write_time("src.bin", when);
    fs::permissions("src.bin", fs::perms::owner_read | fs::perms::group_read);
    utils::copy_file_with_times("src.bin", "dst.bin");
    EXPECT_EQ(read_file_bytes("dst.bin"), std::string(200000, 'z'));
    EXPECT_EQ(fs::last_write_time("dst.bin"), when);
    EXPECT_EQ(fs::status("dst.bin").permissions(), fs::perms::owner_read | fs::perms::group_read);
}

}  // namespace
