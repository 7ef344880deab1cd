// The mod store rebuilt from the library's folders after it was lost: entries, files, backup
// records, and the enabled state read from the account folders.
#include <gmock/gmock.h>

#include "support/mod_packages.hpp"
#include "support/working_folder.hpp"

namespace fs = std::filesystem;

namespace morvik::test_support {
namespace {

class ModRepairTest : public WorkingFolderTest {
protected:
    Json ok(std::string_view name, const Json& arguments = Json::array()) {
        Json reply = call(name, arguments);
        EXPECT_EQ(reply["status"], "success") << name << ": " << reply.dump();
        return reply["data"];
    }
    void import(const std::string& name, const std::map<std::string, std::string>& files) {
        ok("py_upload_mod", Json::array({name + ".zip", base64_encode(make_mod_zip(name, files))}));
    }
    // The store lost with no earlier version to come back from.
    void lose_the_store(std::string_view damage) {
        fs::remove(at("mod/mods.json.bak"));
        write_file_bytes(at("mod/mods.json"), damage);
    }
};

TEST_F(ModRepairTest, TheLibraryComesBackFromItsStoredCopies) {
    const fs::path local_data = make_game_tree({"Alpha", "Beta"});
    write_file_bytes(local_data / "Alpha" / "0000" / "sky.dds", "game sky");
    import("HD Sky", {{"0000/sky.dds", "hd sky"}, {"0000/extra/new.dds", "new"}});
    import("Night", {{"0000/night.dds", "night"}});
    ok("py_toggle_mod", Json::array({"hd_sky", true}));
    const Json before = json_io::read_file(at("mod/mods.json"));

    lose_the_store("{\"mods\": [");
    Json listing = call("py_get_mods");
    EXPECT_EQ(listing["data"]["mods"], Json::array());
    ASSERT_EQ(listing["notices"].size(), 1u) << listing.dump();
    EXPECT_EQ(listing["notices"][0]["action"], "repair_mod_store");

    Json repaired = ok("py_repair_mod_store");
    ASSERT_EQ(repaired["added"].size(), 2u) << repaired.dump();
    EXPECT_EQ(repaired["total"], 2);
    const Json after = json_io::read_file(at("mod/mods.json"));
    ASSERT_EQ(after["mods"].size(), 2u);
    for (const auto& rebuilt : after["mods"]) {
        const std::string id = rebuilt["id"];
        SCOPED_TRACE(id);
        const Json* original = nullptr;
        for (const auto& entry : before["mods"]) {
            if (entry["id"] == id) original = &entry;
        }
        ASSERT_NE(original, nullptr);
        for (const char* key : {"name", "description", "enabled", "files", "preview", "metadata_file"}) {
            EXPECT_EQ(rebuilt[key], (*original)[key]) << key;
        }
        ASSERT_EQ(rebuilt["backups"].size(), (*original)["backups"].size());
        for (const auto& [account, record] : (*original)["backups"].items()) {
            EXPECT_EQ(rebuilt["backups"][account], record) << account;
        }
    }
    // The rebuilt records put the game back as the lost store would have.
    ok("py_toggle_mod", Json::array({"hd_sky", false}));
    EXPECT_EQ(read_file_bytes(local_data / "Alpha" / "0000" / "sky.dds"), "game sky");
    EXPECT_FALSE(fs::exists(local_data / "Alpha" / "0000" / "extra" / "new.dds"));
    EXPECT_FALSE(fs::exists(local_data / "Beta" / "0000" / "sky.dds"));
    // Once whole, a repair finds nothing more to add.
    EXPECT_EQ(ok("py_repair_mod_store")["added"], Json::array());
}

// What the store still names is kept as it is; a stored copy with nothing to lay over the game,
// or a folder that is no mod id, is no mod.
TEST_F(ModRepairTest, KeepsWhatTheStoreNamesAndSkipsWhatIsNoMod) {
    make_game_tree({"Alpha"});
    import("Kept", {{"0000/a.dds", "a"}});
    ok("py_toggle_mod", Json::array({"kept", true}));
    fs::create_directories(at("mod/smod/empty/0000"));
    write_file_bytes(at("mod/smod/Not An Id/0000/b.dds"), "b");
    const std::string store = read_file_bytes(at("mod/mods.json"));
    EXPECT_EQ(ok("py_repair_mod_store")["added"], Json::array());
    EXPECT_EQ(read_file_bytes(at("mod/mods.json")), store);
}

}  // namespace
}  // namespace morvik::test_support
