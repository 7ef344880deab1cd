// First start, a prepared folder, and the take-over of the older mod store file.
#include <gmock/gmock.h>

#include "morvik_core/startup.hpp"
#include "support/working_folder.hpp"

namespace fs = std::filesystem;
using namespace morvik;
using namespace morvik::test_support;

namespace {

// Runs the program's start steps on a working folder and compares what is on disk afterwards, byte
// for byte where content matters, together with counted log lines. Where a test uses both steps,
// the load phase goes first and _ensure_runtime_files second, the latter with a list of library
// folders to take the client script from. The table-driven cases at the end run the load phase
// alone, so mod/mods.json must be settled by then.
class StartupTest : public WorkingFolderTest {};

TEST_F(StartupTest, FirstStartInAnEmptyFolderWritesEveryFileExactly) {
    startup::run_load_phase(workspace());
    startup::detail::_ensure_runtime_files(workspace(), {});

    EXPECT_TRUE(fs::is_directory(at("web")));
    EXPECT_TRUE(fs::is_directory(at("mod/smod")));
    EXPECT_TRUE(fs::is_directory(at("mod/nmod")));
    // The cache folder is not part of the start; a start that creates it fails here.
    EXPECT_FALSE(fs::exists(at("cache")));
    EXPECT_EQ(read_file_bytes(at("storehouse.json")), "[]");
    EXPECT_EQ(read_file_bytes(at("mod/mods.json")), native_lines("{\n    \"mods\": []\n}"));
    EXPECT_EQ(read_file_bytes(at("Default address.json")),
              native_lines("{\n    \"Default address\": \"\",\n    \"LocalSave address\": \"\",\n"
                           "    \"sync_game_settings\": false\n}"));
    EXPECT_EQ(read_file_bytes(at("Account_name_cache.json")),
              native_lines("{\n    \"last_update\": \"\",\n    \"folder_names\": []\n}"));

    const std::string log = log_text();
    // An exact count of one also catches a start step that does its work, or logs it, twice.
    for (const char* line : {"INFO - 创建web目录", "INFO - 初始化空的storehouse.json",
                             "INFO - 初始化空的Default address.json", "INFO - 初始化空的Account_name_cache.json"}) {
        EXPECT_EQ(count_lines_containing(log, line), 1) << line;
    }
    // This matches the bare text "mod", so a line that merely mentions a path below mod fails it
    // too.
    EXPECT_EQ(count_lines_containing(log, "mod"), 0) << "the mod folders are created silently";
    // A default-constructed directory_iterator is the end. Without this check the loop below would
    // also pass on an empty folder.
    EXPECT_TRUE(fs::directory_iterator(root_) != fs::directory_iterator());
    for (const auto& entry : fs::directory_iterator(root_)) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << "temporary file left";
    }
}

TEST_F(StartupTest, PreparedFolderIsLeftUntouched) {
    write_file_bytes(at("storehouse.json"), "[{\"id\": 1}]");
    // The start goes by existence and must not parse or repair what it finds. Damage is handled
    // when a store is read, which the store file tests cover.
    write_file_bytes(at("Default address.json"), "not json at all");
    fs::create_directory(at("Account_name_cache.json"));  // a folder of that name counts as existing
    // The compact spacing and the extra member would both be lost if the start loaded and saved
    // the store again, so equal bytes prove that no rewrite took place.
    write_file_bytes(at("mod/mods.json"), "{\"mods\": [], \"extra\": 1}");
    fs::create_directories(at("web"));

    startup::run_load_phase(workspace());
    startup::detail::_ensure_runtime_files(workspace(), {});

    EXPECT_EQ(read_file_bytes(at("storehouse.json")), "[{\"id\": 1}]");
    EXPECT_EQ(read_file_bytes(at("Default address.json")), "not json at all");
    EXPECT_TRUE(fs::is_directory(at("Account_name_cache.json")));
    EXPECT_EQ(read_file_bytes(at("mod/mods.json")), "{\"mods\": [], \"extra\": 1}");
    EXPECT_EQ(count_lines_containing(log_text(), "INFO - 创建"), 0);
    EXPECT_EQ(count_lines_containing(log_text(), "INFO - 初始化"), 0);
}

TEST_F(StartupTest, ClientScriptIsCopiedFromTheLibraryFolderOrWarned) {
    write_file_bytes(at("lib/shell/morvik_shell.js"), "// script");
    startup::detail::_ensure_runtime_files(workspace(), {root_ / "lib"});
    EXPECT_EQ(read_file_bytes(at("web/morvik_shell.js")), "// script");
    write_file_bytes(at("lib/shell/morvik_shell.js"), "// the next version");
    startup::detail::_ensure_runtime_files(workspace(), {root_ / "lib"});
    EXPECT_EQ(read_file_bytes(at("web/morvik_shell.js")), "// the next version");  // the earlier copy replaced

    startup::detail::_ensure_runtime_files(workspace(), {root_ / "nowhere"});
    // The count covers the whole log of the test, so it also shows that the two successful copies
    // above gave no such warning.
    EXPECT_EQ(count_lines_containing(log_text(), "WARNING - 未找到客户端脚本"), 1);

    // An empty list of library folders has a warning of its own, apart from a listed folder that
    // lacks the script.
    startup::detail::_ensure_runtime_files(workspace(), {});
    EXPECT_EQ(count_lines_containing(log_text(), "WARNING - 未找到库安装目录"), 1);
}

struct TakeOverCase {
    // Becomes the last part of the test's name through the lambda below, so it must be unique
    // among the cases.
    const char* name;
    const char* legacy;       // content of mod/mods.js, nullptr: absent
    const char* current;      // content of mod/mods.json, nullptr: absent
    const char* expected;     // content of mod/mods.json afterwards
    // True in two different situations: the current store already exists and wins, or the
    // take-over failed and the old content must not be lost.
    bool legacy_remains;
    int warnings;
};

class TakeOverTest : public WorkingFolderTest, public ::testing::WithParamInterface<TakeOverCase> {};

TEST_P(TakeOverTest, OlderStoreFileIsTakenOverOnce) {
    const auto& c = GetParam();
    // A nullptr means that the file is not written at all, which is not the same as writing an
    // empty one.
    if (c.legacy) write_file_bytes(at("mod/mods.js"), c.legacy);
    if (c.current) write_file_bytes(at("mod/mods.json"), c.current);

    startup::run_load_phase(workspace());

    EXPECT_EQ(read_file_bytes(at("mod/mods.json")), native_lines(c.expected));
    EXPECT_EQ(fs::exists(at("mod/mods.js")), c.legacy_remains);
    EXPECT_EQ(count_lines_containing(log_text(), "WARNING - 迁移旧的 mods.js 文件失败"), c.warnings);
}

// The content is not checked as a store, but it must be valid UTF-8. In the last case the bytes ff
// fe make the take-over fail: one warning is logged, mods.js stays, and mods.json starts as the
// empty store.
INSTANTIATE_TEST_SUITE_P(
    Cases, TakeOverTest,
    ::testing::Values(
        TakeOverCase{"only_legacy", "{\"mods\": [{\"id\": \"a\"}]}", nullptr, "{\"mods\": [{\"id\": \"a\"}]}", false, 0},
        TakeOverCase{"legacy_not_validated", "not a store", nullptr, "not a store", false, 0},
        TakeOverCase{"both_present", "{\"old\": 1}", "{\"new\": 1}", "{\"new\": 1}", true, 0},
        TakeOverCase{"legacy_not_utf8", "{\"mods\": [\"\xff\xfe\"]}", nullptr, "{\n    \"mods\": []\n}", true, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
