// The mod store, mod ids and the public view, through the call table where the page sees them.
#include <regex>

#include <gtest/gtest.h>

#include "morvik_core/constants.hpp"
#include "morvik_core/mods.hpp"
#include "support/working_folder.hpp"

namespace fs = std::filesystem;

namespace morvik::test_support {
namespace {

// Most tests here place exact bytes in mod/mods.json, run a call or a mods:: function, then look
// at both the reply and the bytes left on disk. Comparing the raw file shows whether a load has
// written anything, which the reply alone would not tell.
class ModStoreTest : public WorkingFolderTest {
protected:
    void write_store(std::string_view text) { write_file_bytes(at("mod/mods.json"), text); }
    Json stored() { return json_io::parse(read_file_bytes(at("mod/mods.json"))); }
};

// Letters become lower case, each run of characters outside ASCII letters, digits, "_" and "-"
// turns into one underscore, and underscores at the ends are dropped. An underscore already in the
// name is kept beside the one made from a space, so "a_ b" gives "a__b", while the run " Ä" in
// "Ünïcode Ärger" gives a single one. Hyphens at the ends stay.
TEST_F(ModStoreTest, ModIdTable) {
    struct Case {
        std::string name, id;
    };
    for (const Case& c : std::vector<Case>{{"My Cool Mod!", "my_cool_mod"},
                                           {"__Hello World__", "hello_world"},
                                           {"a_ b", "a__b"},
                                           {"-Beta-", "-beta-"},
                                           {"新模组 Pack-2", "pack-2"},
                                           {"My Mod", "my_mod"},
                                           // Names Windows keeps for devices name no folder there.
                                           {"CON", "con_mod"},
                                           {"nul", "nul_mod"},
                                           {"Com1", "com1_mod"},
                                           {"com10", "com10"},
                                           {"my mod!", "my_mod"},
                                           {"MY_MOD", "my_mod"},
                                           {"Ünïcode Ärger", "n_code_rger"},
                                           {"a\tb\nc", "a_b_c"}}) {
        EXPECT_EQ(mods::sanitize_mod_identifier(c.name), c.id) << c.name;
    }
}

// Each of these names has nothing left once underscores are stripped from its ends. An empty id
// would name the library folder itself, so a date and time take its place.
TEST_F(ModStoreTest, NamesWithoutAsciiLettersGetATimeStampedId) {
    for (const std::string name : {"全中文名称", "", "   ", "___", "！？"}) {
        EXPECT_TRUE(std::regex_match(mods::sanitize_mod_identifier(name), std::regex("mod_[0-9]{8}_[0-9]{6}"))) << name;
    }
}

// A store that does not exist yet is a normal start, so the listing succeeds, carries no notices
// and logs no warning. The listing itself writes the empty store, with the platform's line
// endings.
TEST_F(ModStoreTest, MissingStoreIsCreatedEmptyWithoutWarning) {
    Json result = call("py_get_mods");
    EXPECT_EQ(result, (Json{{"status", "success"}, {"data", {{"mods", Json::array()}}}}));
    EXPECT_EQ(read_file_bytes(at("mod/mods.json")), native_lines("{\n    \"mods\": []\n}"));
    EXPECT_EQ(count_lines_containing(log_text(), "WARNING"), 0);
}

TEST_F(ModStoreTest, ByteOrderMarkIsSkipped) {
    // The escape \xBF ends at the brace only because a brace is no hex digit; a digit or a letter
    // from a to f placed there would become part of the escape.
    write_store("\xEF\xBB\xBF{\"mods\": [{\"id\": \"a\", \"name\": \"A\"}]}");
    Json result = call("py_get_mods");
    ASSERT_EQ(result["status"], "success") << result.dump();
    EXPECT_EQ(result["data"]["mods"][0]["name"], "A");
}

// These texts are all valid JSON, but not an object whose "mods" is an array of objects. The call
// reports an error and leaves the file byte for byte as it was, so nothing the player had in it is
// overwritten.
TEST_F(ModStoreTest, WrongShapesFailWithoutRepair) {
    for (const std::string text : {"[1, 2]", "{\"mods\": {}}", "{\"mods\": [1]}", "\"text\""}) {
        write_store(text);
        Json result = call("py_get_mods");
        EXPECT_EQ(result, (Json{{"status", "error"}, {"message", "mods.json 数据格式不正确"}})) << text;
        EXPECT_EQ(read_file_bytes(at("mod/mods.json")), text);
    }
}

// Loading adds the absent "mods" array in memory only. The saved text also pins the key order:
// "other" comes first as it was read, and is not sorted behind "mods".
TEST_F(ModStoreTest, OtherTopLevelKeysSurviveASave) {
    write_store("{\"other\": 1}");
    Json store = mods::load_mod_store(workspace());
    EXPECT_EQ(store, (Json{{"other", 1}, {"mods", Json::array()}}));
    EXPECT_EQ(read_file_bytes(at("mod/mods.json")), "{\"other\": 1}");  // not saved by the load
    mods::save_mod_store(workspace(), store);
    EXPECT_EQ(read_file_bytes(at("mod/mods.json")), native_lines("{\n    \"other\": 1,\n    \"mods\": []\n}"));
}

// Ids are compared with case, entries without an id are passed over, and the earlier of two equal
// ids wins. No match gives a null pointer, which callers must test before use.
TEST_F(ModStoreTest, LookupTakesTheFirstEntryWithTheExactId) {
    Json store = json_io::parse(R"({"mods": [{"name": "no id"}, {"id": "a", "n": 1}, {"id": "A", "n": 2},
                                             {"id": "a", "n": 3}]})");
    ASSERT_NE(mods::get_mod_entry(store, "a"), nullptr);
    EXPECT_EQ((*mods::get_mod_entry(store, "a"))["n"], 1);
    EXPECT_EQ((*mods::get_mod_entry(store, "A"))["n"], 2);
    EXPECT_EQ(mods::get_mod_entry(store, "b"), nullptr);
}

// "enabled" is reduced to a boolean by truthiness: "yes" shows as true, 0 and an absent key as
// false. An entry without an id is still listed, with null in its place.
TEST_F(ModStoreTest, PublicViewShowsDefaultsAndHidesStoredFields) {
    write_store(R"({"mods": [
        {"name": "no id"},
        {"id": "m", "name": "M", "description": "d", "enabled": "yes", "files": ["a.txt"], "preview": null,
         "metadata_file": "mod.json", "uploaded_at": "x", "source_filename": "m.zip", "backups": {}},
        {"id": "z", "enabled": 0}]})");
    Json mods = call("py_get_mods")["data"]["mods"];
    EXPECT_EQ(mods[0], (Json{{"id", nullptr}, {"name", "no id"}, {"description", nullptr}, {"enabled", false},
                             {"preview_data", nullptr}, {"files", Json::array()}}));
    EXPECT_EQ(mods[1], (Json{{"id", "m"}, {"name", "M"}, {"description", "d"}, {"enabled", true},
                             {"preview_data", nullptr}, {"files", {"a.txt"}}}));
    EXPECT_EQ(mods[2]["enabled"], false);
}

// The type follows the suffix alone, in either case; the bytes "ab", which are no image, still
// encode to YWI=. A name with no suffix or an unknown one falls back to image/png, and ".webp"
// counts as a name without a suffix.
TEST_F(ModStoreTest, PreviewMimeTypes) {
    struct Case {
        std::string file, type;
    };
    for (const Case& c : std::vector<Case>{{"cover.JPG", "image/jpeg"},
                                           {"a.jpeg", "image/jpeg"},
                                           {"a.gif", "image/gif"},
                                           {"a.PNG", "image/png"},
                                           {"a.webp", "image/webp"},
                                           {"a.bmp", "image/bmp"},
                                           {"thumb", "image/png"},
                                           {".webp", "image/png"},
                                           {"a.unknownsuffix", "image/png"},
                                           {"img/deep.gif", "image/gif"}}) {
        write_file_bytes(at(fs::path("mod/smod/m")) / c.file, "ab");
        Json entry{{"id", "m"}, {"preview", c.file}};
        auto data = mods::build_preview_data(workspace(), entry);
        ASSERT_TRUE(data) << c.file;
        EXPECT_EQ(*data, "data:" + c.type + ";base64,YWI=") << c.file;
    }
}

TEST_F(ModStoreTest, MissingOrUnusablePreviewGivesNull) {
    write_file_bytes(at("mod/secret.png"), "x");
    for (const Json& preview : {Json(nullptr), Json(""), Json("gone.png"), Json("../../mod/secret.png"),
                                Json("/etc/passwd"), Json(5)}) {
        EXPECT_FALSE(mods::build_preview_data(workspace(), Json{{"id", "m"}, {"preview", preview}})) << preview.dump();
    }
    // With ".." as the id the path would lead from mod/smod to mod/secret.png, which was written
    // above. The null therefore comes from refusing the path, not from a missing file.
    EXPECT_FALSE(mods::build_preview_data(workspace(), Json{{"id", ".."}, {"preview", "secret.png"}}));
}

// A preview that is absent only gives null, but one that exists and cannot be read makes the whole
// call an error.
TEST_F(ModStoreTest, UnreadablePreviewFailsTheListing) {
    fs::create_directories(at("mod/smod/m/cover.png"));  // a folder where the image should be
    write_store(R"({"mods": [{"id": "m", "preview": "cover.png"}]})");
    EXPECT_EQ(call("py_get_mods")["status"], "error");
}

// A failed save must reach the caller as an exception, or a change would be reported as kept when
// it was not.
TEST_F(ModStoreTest, SaveThatCannotWriteFails) {
    fs::create_directories(at("mod/mods.json"));  // a folder where the file must go
    EXPECT_THROW(mods::save_mod_store(workspace(), Json{{"mods", Json::array()}}), std::exception);
}

}  // namespace
}  // namespace morvik::test_support
