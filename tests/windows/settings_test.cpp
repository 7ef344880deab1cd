// Addresses in Windows' normal form: backslashes, drive roots, network paths, "~".
#include <cstdlib>
#include <vector>

#include "morvik_core/paths.hpp"
#include "morvik_core/settings.hpp"
#include "morvik_core/text.hpp"
#include "support/temp_folder.hpp"

namespace fs = std::filesystem;

namespace morvik::windows_testing {
namespace {

// Checks how addresses typed by a player are brought to one Windows spelling, how that spelling is
// stored, and how "~" becomes the profile folder. Normalising is tested on plain text first, then
// through the settings file, where old entries are corrected on reading and written back
// corrected. Storing a LocalData address also derives the LocalSave folder beside it, so an
// address without a parent folder has to be refused.
TEST(NormalizeAddress, WindowsNormalForm) {
    struct Case {
        std::string address;
        std::string normal;
    };
    const std::vector<Case> cases = {
        {"C:/Games//LocalData/", "C:\\Games\\LocalData"},
        {"C:\\Games\\LocalData\\\\", "C:\\Games\\LocalData"},
        {"C:\\", "C:\\"},
        {"C:/", "C:\\"},
        {"C:", "C:"},
        {"D:\\Games\\.\\old\\..\\LocalData", "D:\\Games\\LocalData"},
        {"c:/games/LOCALDATA", "c:\\games\\LOCALDATA"},
        {"Games/LocalData/", "Games\\LocalData"},
        {"\\\\nas\\share\\LocalData\\", "\\\\nas\\share\\LocalData"},
        {"//nas/share/Games//LocalData", "\\\\nas\\share\\Games\\LocalData"},
        {"D:\\游戏\\LocalData\\", "D:\\游戏\\LocalData"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(settings::normalize_address(c.address), c.normal) << c.address;
}

using SettingsFile = TempFolderTest;

TEST_F(SettingsFile, AddressesAreReadBackAndWrittenInNormalFormWithCrLf) {
    write_bytes(root_ / "Default address.json",
                R"({"Default address": "C:/Games//LocalData/", "LocalSave address": "C:/Games/LocalSave/"})");
    Workspace workspace(root_);
    Json record = settings::detail::_load_default_settings(workspace);
    EXPECT_EQ(record["Default address"], "C:\\Games\\LocalData");
    EXPECT_EQ(record["LocalSave address"], "C:\\Games\\LocalSave");

    // Changing one setting rewrites the whole record, so the corrected addresses reach the disk
    // along with the new key.
    ASSERT_TRUE(settings::set_sync_game_settings(workspace, true).success);
    // Four backslashes here are two in the file, JSON's escape for the single one in the address.
    EXPECT_EQ(read_bytes(root_ / "Default address.json"),
              "{\r\n"
              "    \"Default address\": \"C:\\\\Games\\\\LocalData\",\r\n"
              "    \"LocalSave address\": \"C:\\\\Games\\\\LocalSave\",\r\n"
              "    \"sync_game_settings\": true\r\n"
              "}");
}

TEST_F(SettingsFile, StoringAnAddressWithForwardSlashesKeepsTheBackslashForm) {
    fs::create_directories(root_ / "Games" / "LocalData");
    fs::create_directories(root_ / "Games" / "LocalSave");
    std::string given = text::path_to_utf8(root_) + "/Games//LocalData/";
    // root_ itself holds backslashes, so they are turned too, and the given address has none left.
    for (char& c : given) {
        if (c == '\\') c = '/';
    }
    Workspace workspace(root_);
    CallResult result = settings::store_default_address(workspace, given);
    ASSERT_TRUE(result.success) << result.message;
    // The expected value goes through canonical because the temporary folder's path may be spelled
    // differently from the form on disk.
    EXPECT_EQ(result.data["default_address"], text::path_to_utf8(fs::canonical(root_ / "Games" / "LocalData")));
    EXPECT_EQ(result.data["local_save_address"], text::path_to_utf8(fs::canonical(root_ / "Games" / "LocalSave")));
    EXPECT_EQ(result.data["default_address"].get<std::string>().find('/'), std::string::npos);
    EXPECT_EQ(log_text().find("WARNING"), std::string::npos) << log_text();
}

// A drive root has no last folder name, so it is first logged as not being LocalData and then
// refused for lack of a sibling. The refusal must come before anything is saved.
TEST_F(SettingsFile, ADriveRootHasNoLocalSaveSibling) {
    Workspace workspace(root_);
    CallResult result = settings::store_default_address(workspace, "C:\\");
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, "无法从提供的 LocalData 路径推断 LocalSave 目录");
    EXPECT_NE(log_text().find("WARNING - 提供的默认地址末级目录不是 LocalData: C:\\"), std::string::npos) << log_text();
    EXPECT_FALSE(fs::exists(root_ / "Default address.json"));
}

using HomeFolder = TempFolderTest;

TEST_F(HomeFolder, TildeExpandsToAProfileFolderOutsideTheAnsiCodePage) {
    const wchar_t* before = _wgetenv(L"USERPROFILE");
    // The value is copied because the pointer refers to the environment, which the next change may
    // overwrite.
    std::wstring saved = before ? before : L"";
    fs::path profile = root_ / text::utf8_to_path("用户 Ünïcode");
    ASSERT_EQ(_wputenv_s(L"USERPROFILE", profile.c_str()), 0);
    std::string expanded = paths::expand_user("~/LocalData");
    std::string bare = paths::expand_user("~");
    // The profile is restored before the checks, so a failed one cannot leave it changed for later
    // tests. An empty value removes the variable, which matches a profile that was not set.
    _wputenv_s(L"USERPROFILE", saved.c_str());
    // Only the tilde is replaced; the forward slash after it stays, as normalising is a separate
    // step.
    EXPECT_EQ(expanded, text::path_to_utf8(profile) + "/LocalData");
    EXPECT_EQ(bare, text::path_to_utf8(profile));
}

}  // namespace
}  // namespace morvik::windows_testing
