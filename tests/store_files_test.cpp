// Damaged stores are set aside whole and told, never emptied or written over; every save keeps
// the version before it, and a damaged store comes back from that.
#include <map>

#include <gmock/gmock.h>

#include "morvik_core/handlers.hpp"
#include "morvik_core/startup.hpp"
#include "morvik_core/store_files.hpp"
#include "morvik_core/text.hpp"
#include "support/working_folder.hpp"

namespace fs = std::filesystem;

namespace morvik::test_support {
namespace {

using handlers::invoke;

// Damages store files on purpose, makes the call that reads them, and checks the three results
// together: the original bytes in a ".damaged-" file, the store's new state, and the notice in the
// reply. STORES and DAMAGED are crossed so that each store meets each kind of damage. With a
// readable ".bak" beside it the store comes back; otherwise the call goes on as if the store were
// empty. The remaining tests cover how saving produces that backup and how an unreadable operation
// journal is treated at the start.
struct Store {
    const char* file;
    const char* reading_call;  // a call that reads the store first and answers success
    const char* told;          // what the player hears when no backup was there
};

// The texts in told are fragments matched inside the notice, so the wording around them may change
// freely.
const Store STORES[] = {
    {"mod/mods.json", "py_get_mods", "修复 MOD 库"},
    {"storehouse.json", "py_get_accounts", "账号列表暂时为空"},
    {"Default address.json", "py_get_default_address", "请重新选择游戏的 LocalData 文件夹"},
};

// The kinds are JSON cut short, an empty file, bytes that are not UTF-8, and 65 nested lists. The
// last one is well-formed and refused for its depth; a shallow "[[]]" in the account book is
// reported as a wrong shape and left in place instead.
const std::string DAMAGED[] = {"{\"mods\": [", "", "\xff\xfe{}", std::string(65, '[') + std::string(65, ']')};

class StoreFilesTest : public WorkingFolderTest {
protected:
    // The files set aside beside file.
    std::vector<fs::path> set_aside(const fs::path& file) {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(file.parent_path())) {
            // rfind with position 0 tests for a prefix. The prefix holds the store's full name, so
            // neither its ".bak" nor another store's damaged file is counted.
            if (entry.path().filename().string().rfind(file.filename().string() + ".damaged-", 0) == 0) {
                found.push_back(entry.path());
            }
        }
        return found;
    }
};

TEST_F(StoreFilesTest, ADamagedStoreWithoutBackupIsSetAsideWholeAndTold) {
    for (const Store& store : STORES) {
        for (const std::string& damaged : DAMAGED) {
            // One sample is not valid UTF-8, so it is converted before it becomes part of the
            // trace text.
            SCOPED_TRACE(std::string(store.file) + " holding " + json_io::display(text::to_valid_utf8(damaged)));
            // Clears the files set aside in the round before; otherwise the count of one below
            // would fail from the second sample on.
            fs::remove_all(root_);
            write_file_bytes(at(store.file), damaged);
            Json reply = call(store.reading_call);
            EXPECT_EQ(reply["status"], "success") << reply.dump();
            std::vector<fs::path> aside = set_aside(at(store.file));
            // ASSERT rather than EXPECT, because the next line indexes the list.
            ASSERT_EQ(aside.size(), 1u);
            EXPECT_EQ(read_file_bytes(aside[0]), damaged);
            ASSERT_EQ(reply["notices"].size(), 1u) << reply.dump();
            const std::string notice = reply["notices"][0]["message"];
            EXPECT_THAT(notice, ::testing::HasSubstr(store.file));
            // The player must be able to find the file, so the notice names the set-aside copy as
            // well as the store.
            EXPECT_THAT(notice, ::testing::HasSubstr(aside[0].filename().string()));
            EXPECT_THAT(notice, ::testing::HasSubstr(store.told));
            // Told once: the next answer carries no notice.
            EXPECT_FALSE(call(store.reading_call).contains("notices"));
        }
    }
}

TEST_F(StoreFilesTest, ADamagedStoreComesBackFromItsLastVersion) {
    // The account "kept" and the true sync_game_settings differ from what an empty start would
    // give, so the two calls after the loop can tell a restore from a fresh store.
    const std::map<std::string, std::string> good = {
        {"mod/mods.json", R"({"mods": []})"},
        {"storehouse.json", R"([{"id": 7, "name": "kept"}])"},
        {"Default address.json", R"({"Default address": "", "LocalSave address": "", "sync_game_settings": true})"},
    };
    for (const Store& store : STORES) {
        SCOPED_TRACE(store.file);
        write_file_bytes(at(store.file), "{ broken");
        write_file_bytes(at(std::string(store.file) + ".bak"), good.at(store.file));
        Json reply = call(store.reading_call);
        EXPECT_EQ(reply["status"], "success") << reply.dump();
        // Equal bytes, spacing included: the backup's content is put back as it was and not parsed
        // and formatted again.
        EXPECT_EQ(read_file_bytes(at(store.file)), good.at(store.file));
        ASSERT_EQ(set_aside(at(store.file)).size(), 1u);
        EXPECT_EQ(read_file_bytes(set_aside(at(store.file))[0]), "{ broken");
        EXPECT_THAT(reply["notices"][0]["message"].get<std::string>(), ::testing::HasSubstr("已用上次保存的版本恢复"));
    }
    EXPECT_EQ(call("py_get_accounts")["data"][0]["name"], "kept");
    EXPECT_EQ(call("py_get_default_address")["data"]["sync_game_settings"], true);
}

// With both versions unreadable the reply is the same as without a backup, and the broken backup
// stays where it is, since part of it may still be of use.
TEST_F(StoreFilesTest, ADamagedBackupIsNoRestore) {
    write_file_bytes(at("storehouse.json"), "[");
    write_file_bytes(at("storehouse.json.bak"), "[{");
    Json reply = call("py_get_accounts");
    EXPECT_EQ(reply["data"], Json::array());
    EXPECT_EQ(read_file_bytes(at("storehouse.json.bak")), "[{");
    EXPECT_THAT(reply["notices"][0]["message"].get<std::string>(), ::testing::HasSubstr("账号列表暂时为空"));
}

TEST_F(StoreFilesTest, EverySaveKeepsTheVersionItReplaces) {
    const fs::path file = at("storehouse.json");
    store_files::write(file, Json::array({1}));
    // The first save replaces nothing, so there is no earlier version to keep.
    EXPECT_FALSE(fs::exists(store_files::backup_of(file)));
    const std::string first = read_file_bytes(file);
    store_files::write(file, Json::array({2}));
    EXPECT_EQ(read_file_bytes(store_files::backup_of(file)), first);
    store_files::write(file, Json::array({3}));
    // The backup is one version deep: after saving 1, 2 and 3 it holds 2, and 1 is gone.
    EXPECT_EQ(json_io::read_file(store_files::backup_of(file)), Json::array({2}));
    EXPECT_EQ(json_io::read_file(file), Json::array({3}));
}

// A journal recovery cannot read is kept for a look, and nothing it names is touched.
TEST_F(StoreFilesTest, AnUnreadableJournalIsKeptAsideAndTold) {
    // Three ways to be unreadable: cut short, valid JSON that is not an object, and an object
    // naming an operation that recovery does not know.
    for (const std::string journal : {"{\"operation\": \"ena", "[1, 2]", R"({"operation": "defragment"})"}) {
        SCOPED_TRACE(journal);
        write_file_bytes(at("operation_journal.json"), journal);
        // A second Workspace on the same folder plays the part of a restart, because recovery
        // belongs to the load phase.
        Workspace restarted(root_);
        startup::run_load_phase(restarted);
        EXPECT_FALSE(fs::exists(at("operation_journal.json")));
        std::vector<fs::path> aside = set_aside(at("operation_journal.json"));
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(read_file_bytes(aside[0]), journal);
        // The listing is asked of the restarted workspace, which did the recovery. These messages
        // come inside data as recovery_notices, not in the top-level notices used for damaged
        // stores.
        Json listing = invoke(restarted, "py_get_mods", Json::array());
        EXPECT_THAT(listing["data"]["recovery_notices"][0].get<std::string>(),
                    ::testing::HasSubstr(aside[0].filename().string()));
        // Leaves the folder without set-aside journals, so the next round again expects exactly
        // one.
        fs::remove(aside[0]);
    }
}

}  // namespace
}  // namespace morvik::test_support
