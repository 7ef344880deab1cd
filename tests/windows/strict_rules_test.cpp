// Windows' rules where Wine is kinder: letter case in renames, read-only entries in removals,
// and every platform call past 260 characters through the long-path form.
#include "morvik_core/filesystem.hpp"
#include "morvik_core/json_io.hpp"
#include "morvik_core/platform/file_attributes.hpp"
#include "morvik_core/platform/file_io.hpp"
#include "morvik_core/platform/long_path.hpp"
#include "morvik_core/platform/rename.hpp"
#include "morvik_core/platform/tree_removal.hpp"
#include "morvik_core/settings.hpp"
#include "morvik_core/text.hpp"
#include "morvik_core/workspace.hpp"
#include "support/temp_folder.hpp"

namespace fs = std::filesystem;

namespace morvik::windows_testing {
namespace {

using StrictRules = TempFolderTest;

// On a file system that ignores letter case, the target ABC exists as soon as abc does, so an
// existence check on the target alone would refuse this rename.
TEST_F(StrictRules, ARenameThatOnlyChangesLetterCaseIsNoClashForTheFolderOrItsTwin) {
    fs::path local_data = root_ / "game" / "LocalData";
    fs::create_directories(local_data / "abc" / "0000");
    fs::create_directories(root_ / "game" / "LocalSave" / "abc");
    fs::create_directories(local_data / "other");
    Workspace workspace(root_);
    // Both settings are stored before the rename because the test expects the folder of the same
    // name in LocalSave, beside the stored LocalData address, to be renamed along with it. If
    // either cannot be stored, the test ends here.
    ASSERT_TRUE(settings::store_default_address(workspace, text::path_to_utf8(local_data)).success);
    ASSERT_TRUE(settings::set_sync_game_settings(workspace, true).success);

    CallResult renamed = filesystem::rename_file(workspace, text::path_to_utf8(local_data), "abc", "ABC");
    ASSERT_TRUE(renamed.success) << renamed.message;
    EXPECT_TRUE(fs::exists(local_data / "ABC" / "0000"));
    EXPECT_TRUE(fs::exists(root_ / "game" / "LocalSave" / "ABC"));
    // Another folder of the same name in another case is still a clash.
    CallResult clash = filesystem::rename_file(workspace, text::path_to_utf8(local_data), "ABC", "OTHER");
    EXPECT_FALSE(clash.success);
    // The message spells the target as the caller asked for it, OTHER, although the folder on disk
    // is named other.
    EXPECT_EQ(clash.message, "目标文件已存在: " + text::path_to_utf8(local_data / "OTHER"));
}

TEST_F(StrictRules, ReadOnlyFilesAndFoldersAreClearedBeforeTheyAreRemoved) {
    fs::path tree = root_ / "mod" / "nmod" / "abc";
    write_bytes(tree / "0000" / "deep" / "game.dat", "a game file kept read-only");
    for (const fs::path& entry : {tree / "0000" / "deep" / "game.dat", tree / "0000" / "deep", tree / "0000", tree}) {
        // SetFileAttributesW replaces the whole set of attributes, so the read-only bit is added
        // to the ones already there. The file and the three folders above it all get it, which
        // makes remove_tree meet a read-only entry at each level.
        set_attributes(entry, attributes_of(entry) | FILE_ATTRIBUTE_READONLY);
    }
    std::error_code ec;
    platform::remove_tree(tree, ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_FALSE(fs::exists(tree));
}

// A folder more than 300 characters deep, made one level at a time in the long form, as
// Windows requires past 260.
fs::path deep_folder(const fs::path& root) {
    fs::path deep = root;
    // Each name ends in the length of the path so far, so no two levels share a name. A level adds
    // 27 or 28 characters: a root of 40 characters grows to 67, then 94. The loop stops between
    // 320 and 347, with each single name far below the 255 characters a name may have.
    while (deep.native().size() < 320) {
        deep /= L"folder_with_a_long_name_" + std::to_wstring(deep.native().size());
        CreateDirectoryW(platform::long_system_path(deep).c_str(), nullptr);
    }
    return deep;
}

// The steps build on one another: the write makes mods.json, the copy makes copy.json from it, and
// the rename turns that into moved.json, whose attributes are then changed.
TEST_F(StrictRules, EveryPlatformFileCallWorksPastTwoHundredSixtyCharacters) {
    fs::path deep = deep_folder(root_);
    // On a shorter path the calls below could succeed without the long form, and the test would
    // prove nothing.
    ASSERT_GT(deep.native().size(), 300u);
    fs::path file = deep / L"mods.json";
    platform::write_and_replace(deep / L"mods.json.tmp", file, "{}");
    std::FILE* read = platform::open_for_reading(file);
    ASSERT_NE(read, nullptr);
    std::fclose(read);
    platform::copy_file_keeping_times(file, deep / L"copy.json");
    EXPECT_EQ(platform::rename_no_replace(deep / L"copy.json", deep / L"moved.json"), std::error_code());
    // The test helper hands its path straight to Windows, so the long form is made here. The
    // platform call on the next line gets the plain path and has to make the form itself.
    set_attributes(platform::long_system_path(deep / L"moved.json"), FILE_ATTRIBUTE_READONLY);
    platform::clear_readonly_and_system(deep / L"moved.json");
    // For a missing file GetFileAttributesW returns a value with all bits set, so this check also
    // fails if moved.json is not there.
    EXPECT_FALSE(GetFileAttributesW(platform::long_system_path(deep / L"moved.json").c_str()) & FILE_ATTRIBUTE_READONLY);
    // Windows does not resolve dots in a path that starts with \\?\, so the extra dot has to be
    // gone before the prefix is added.
    EXPECT_TRUE(platform::same_entry(file, deep / L"." / L"mods.json"));
    EXPECT_FALSE(platform::is_link_or_junction(file));
    // The first name below root_ is the topmost folder of the chain, so one call has to remove all
    // the levels under it.
    fs::path top = root_ / *deep.lexically_relative(root_).begin();
    platform::remove_tree(top);
    EXPECT_FALSE(fs::exists(top));
}

TEST_F(StrictRules, TheLongFormIsFullAndResolvesDotsByTheSystemsRules) {
    fs::path deep = deep_folder(root_);
    // Going up from deep and back into its own name cancels out, and so does the single dot, which
    // leaves deep\x.txt as the expected path behind the prefix.
    fs::path spelled = deep / L".." / deep.filename() / L"." / L"x.txt";
    std::wstring form = platform::system_path(spelled).native();
    EXPECT_EQ(form, L"\\\\?\\" + (deep / L"x.txt").native());
    // Relative paths are taken against the current folder (the test's root).
    fs::path relative = deep.lexically_relative(root_) / L"x.txt";
    EXPECT_EQ(platform::system_path(relative).native(), L"\\\\?\\" + (deep / L"x.txt").native());
    // A short path is left to the system's own rules.
    EXPECT_EQ(platform::system_path(L"C:\\Games\\x.txt").native(), L"C:\\Games\\x.txt");
    EXPECT_EQ(platform::long_system_path(L"C:\\Games\\").native(), L"\\\\?\\C:\\Games");
}

}  // namespace
}  // namespace morvik::windows_testing
