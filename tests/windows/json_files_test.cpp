// JSON files on Windows: CR LF line breaks, no final newline, replaced in one step.
#include <algorithm>
#include <vector>

#include "morvik_core/json_io.hpp"
#include "support/temp_folder.hpp"

namespace fs = std::filesystem;

namespace morvik::windows_testing {
namespace {

// Checks the exact bytes the JSON writer produces, and what a write leaves in the folder when it
// succeeds or fails. The expected text is compared byte for byte, so a change of indent or line
// break fails here. The folder listings, sorted because directory order is unspecified, reveal
// temporary files left beside the target.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(JsonDump, UsesCrLfAndEndsWithoutALineBreak) {
    struct Case {
        Json value;
        std::string bytes;
    };
    // Nested levels indent by four spaces, while an empty array or object stays on one line.
    const std::vector<Case> cases = {
        {Json::parse(R"({"id": 1, "list": [1, 2]})"),
         "{\r\n    \"id\": 1,\r\n    \"list\": [\r\n        1,\r\n        2\r\n    ]\r\n}"},
        {Json::array(), "[]"},
        {Json::object(), "{}"},
        // A line break inside a text stays escaped; only the layout's breaks become CR LF.
        {Json{{"Remark", "line one\nline two\r\n"}}, "{\r\n    \"Remark\": \"line one\\nline two\\r\\n\"\r\n}"},
        {Json{{"name", "主账号"}}, "{\r\n    \"name\": \"主账号\"\r\n}"},
    };
    for (const Case& c : cases) EXPECT_EQ(json_io::dump(c.value), c.bytes) << c.value.dump();
}

using JsonFiles = TempFolderTest;

TEST_F(JsonFiles, ReplacesAnExistingFileWholeAndLeavesNoTemporaryFile) {
    write_bytes(root_ / "storehouse.json", "[{\"id\": 1, \"name\": \"old and much longer than the new one\"}]");
    Json book = Json::array({Json{{"id", 1}, {"name", "新"}}});
    json_io::write_file(root_ / "storehouse.json", book);
    EXPECT_EQ(read_bytes(root_ / "storehouse.json"), json_io::dump(book));
    EXPECT_EQ(json_io::read_file(root_ / "storehouse.json"), book);
    EXPECT_EQ(names_in(root_), std::vector<std::string>{"storehouse.json"});
}

// The file is looked for under root_, so this holds only while the fixture keeps root_ as the
// working folder.
TEST_F(JsonFiles, RelativePathsAreTakenAgainstTheWorkingFolder) {
    json_io::write_file("Account_name_cache.json", Json::array({"12345"}));
    EXPECT_EQ(read_bytes(root_ / "Account_name_cache.json"), "[\r\n    \"12345\"\r\n]");
}

TEST_F(JsonFiles, AFolderWhereTheFileGoesFailsAndIsLeftAsItWas) {
    // Writing a file below mods.json makes mods.json itself a folder, and one with content, so it
    // cannot simply be replaced.
    write_bytes(root_ / "mod" / "mods.json" / "inside.txt", "kept");
    EXPECT_THROW(json_io::write_file(root_ / "mod" / "mods.json", Json::object()), fs::filesystem_error);
    EXPECT_TRUE(fs::is_directory(root_ / "mod" / "mods.json"));
    EXPECT_EQ(read_bytes(root_ / "mod" / "mods.json" / "inside.txt"), "kept");
    // A temporary file prepared before the failed replacement would show up here as a second name.
    EXPECT_EQ(names_in(root_ / "mod"), std::vector<std::string>{"mods.json"});
}

// The writer does not create parent folders; a caller has to make them first.
TEST_F(JsonFiles, AMissingFolderFailsAndCreatesNothing) {
    EXPECT_THROW(json_io::write_file(root_ / "mod" / "mods.json", Json::object()), fs::filesystem_error);
    EXPECT_TRUE(names_in(root_).empty());
}

TEST_F(JsonFiles, ReadsCrLfFilesWithAByteOrderMark) {
    // EF BB BF is the UTF-8 byte order mark, which has to be skipped before parsing.
    write_bytes(root_ / "Default address.json", "\xEF\xBB\xBF{\r\n    \"sync_game_settings\": true\r\n}");
    EXPECT_EQ(json_io::read_file(root_ / "Default address.json"), Json::parse(R"({"sync_game_settings": true})"));
}

}  // namespace
}  // namespace morvik::windows_testing
