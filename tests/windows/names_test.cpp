// Names compared as the Windows file system does: ordinal, upper-cased; Unicode lower-casing.
#include <vector>

#include "morvik_core/platform/file_attributes.hpp"
#include "morvik_core/text.hpp"
#include "morvik_core/utils.hpp"
#include "support/temp_folder.hpp"

namespace fs = std::filesystem;

namespace morvik::windows_testing {
namespace {

// Checks name comparison, upper-casing, lower-casing and text decoding on characters beyond ASCII,
// then the clean-up of empty folders that relies on a boundary being recognised in another letter
// case. Most tests are tables of input and expected result. Comparison here is by character, so a
// trailing blank or a differently composed accent makes two names differ.
TEST(SameNameOnFileSystem, IgnoresLetterCaseOnly) {
    struct Case {
        std::string a;
        std::string b;
        bool same;
    };
    const std::vector<Case> cases = {
        {"LocalData", "LOCALDATA", true},
        {"localdata", "LocalData", true},
        {"Ärger", "äRGER", true},
        {"Жена", "жЕНА", true},
        {"账号一", "账号一", true},
        {"账号一", "账号二", false},
        {"", "", true},
        {"abc", "abcd", false},
        {"abc ", "abc", false},
        // Ordinal: no expansion of ß, no folding of composed and decomposed forms.
        {"straße", "STRASSE", false},
        {"\xC3\xA9", "e\xCC\x81", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utils::same_name_on_file_system(c.a, c.b), c.same) << c.a << " / " << c.b;
    }
}

// ß has no single-character upper case and stays as it is, and the emoji, a surrogate pair in
// UTF-16, comes through whole.
TEST(OrdinalUpper, UpperCasesCharacterByCharacter) {
    EXPECT_EQ(platform::comparable_name("账号a-ä"), "账号A-Ä");
    EXPECT_EQ(platform::comparable_name("straße"), "STRAßE");
    EXPECT_EQ(platform::comparable_name("😀x"), "😀X");
}

TEST(ToLower, IsUnicodeAware) {
    struct Case {
        std::string text;
        std::string lower;
    };
    // The last Σ of ΣΑΣ becomes σ and not the word-final ς, so each letter is lowered without
    // regard to its place.
    const std::vector<Case> cases = {
        {"LocalData", "localdata"},
        {"LOCALDATA", "localdata"},
        {"ÄÖÜ ЖЕНА ΣΑΣ", "äöü жена σασ"},
        {"账号 ONE", "账号 one"},
        {"😀X", "😀x"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(text::to_lower(c.text), c.lower) << c.text;
}

using CleanupEmptyDirs = TempFolderTest;

// The boundary folder is itself empty once textures is gone. If its other spelling were not
// recognised, the clean-up would go on and remove it too.
TEST_F(CleanupEmptyDirs, StopsAtABoundarySpelledInAnotherCase) {
    fs::path zero = root_ / "LocalData" / "12345" / "0000";
    fs::create_directories(zero / "textures" / "ui");
    utils::cleanup_empty_dirs(zero / "textures" / "ui", root_ / "localdata" / "12345" / "0000");
    EXPECT_TRUE(fs::is_directory(zero));
    EXPECT_FALSE(fs::exists(zero / "textures"));

    fs::create_directories(zero / "textures" / "ui");
    // The empty last part adds a trailing separator, which must not hide the match either.
    utils::cleanup_empty_dirs(zero / "textures" / "ui", root_ / "LOCALDATA" / "12345" / "0000" / "");
    EXPECT_TRUE(fs::is_directory(zero));
    EXPECT_FALSE(fs::exists(zero / "textures"));
}

}  // namespace
}  // namespace morvik::windows_testing

namespace morvik::windows_testing {
namespace {

TEST(CharsetsOnWindows, UTF16LEIsDecodedThoughItHasNoCodePageOfItsOwn) {
    // The length is given because the text holds NUL bytes. The last four bytes are the units D83D
    // and DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    const std::string bytes("\x2d\x4e" "a\x00" "\x3d\xd8\x00\xde", 8);  // 中, a, U+1F600
    EXPECT_EQ(text::decode(bytes, "UTF-16LE"), "中a\xF0\x9F\x98\x80");
    EXPECT_EQ(text::decode(bytes + "x", "utf-16le"), "中a\xF0\x9F\x98\x80\xEF\xBF\xBD");  // a byte short
    // D800 is followed by b instead of a low surrogate, so it alone becomes U+FFFD and b is kept.
    EXPECT_EQ(text::decode(std::string("\x00\xd8" "b\x00", 4), "UTF-16LE"), "\xEF\xBF\xBD" "b");  // unpaired
}

TEST(NamesOnWindows, ANameWithAnUnpairedSurrogateIsShownNotThrown) {
    // NTFS accepts such names, so a listing can meet one; a strict conversion would throw on it.
    std::wstring name{L'a', static_cast<wchar_t>(0xD800), L'b'};
    EXPECT_EQ(text::path_to_utf8(std::filesystem::path(name)), "a\xEF\xBF\xBD" "b");
}

}  // namespace
}  // namespace morvik::windows_testing
