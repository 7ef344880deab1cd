// Account folders go to the recycle bin through the shell; plain deletion is the fall-back.
#include <regex>
#include <vector>

#include "morvik_core/platform/file_attributes.hpp"
#include "morvik_core/platform/long_path.hpp"
#include "morvik_core/platform/recycle_bin.hpp"
#include "morvik_core/text.hpp"
#include "morvik_core/utils.hpp"
#include "support/temp_folder.hpp"

namespace fs = std::filesystem;

namespace morvik::windows_testing {
namespace {

using RecycleBin = TempFolderTest;

std::string forward_slashes(std::string text) {
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    return text;
}

TEST_F(RecycleBin, MovesFilesAndFolderTreesAwayWithoutAWord) {
    struct Case {
        const char* name;
        fs::path entry;
        fs::path given;  // the path as the caller passes it
    };
    fs::path local_data = root_ / "LocalData";
    fs::path chinese = local_data / text::utf8_to_path("账号二");
    const std::vector<Case> cases = {
        {"file", local_data / "notes.txt", local_data / "notes.txt"},
        {"folder tree with a read-only file", local_data / "12345", local_data / "12345"},
        {"folder named with forward slashes", chinese, text::utf8_to_path(forward_slashes(text::path_to_utf8(chinese)))},
        {"relative path", local_data / "67890", fs::path("LocalData") / "67890"},
    };
    for (const Case& c : cases) {
        if (c.entry.has_extension()) {
            write_bytes(c.entry, "x");
        } else {
            write_bytes(c.entry / "0000" / "deep" / "save.dat", "save");
            set_attributes(c.entry / "0000" / "deep" / "save.dat", FILE_ATTRIBUTE_READONLY);
        }
        utils::send_to_recycle_bin(c.given);
        EXPECT_FALSE(fs::exists(c.entry)) << c.name;
    }
    EXPECT_TRUE(fs::is_directory(local_data));
    EXPECT_EQ(log_text(), "");
}

TEST_F(RecycleBin, MissingPathDoesNothing) {
    utils::send_to_recycle_bin(root_ / "LocalData" / "gone");
    EXPECT_EQ(log_text(), "");
}

TEST_F(RecycleBin, ShellPathListIsAbsoluteAndEndsWithTwoNuls) {
    std::vector<wchar_t> list = platform::shell_path_list(fs::path("LocalData") / "12345");
    std::wstring expected = (root_ / "LocalData" / "12345").wstring();
    ASSERT_EQ(list.size(), expected.size() + 2);
    EXPECT_EQ(std::wstring(list.data()), expected);
    EXPECT_EQ(list[list.size() - 2], L'\0');
    EXPECT_EQ(list.back(), L'\0');
}

TEST_F(RecycleBin, AShellRefusalIsLoggedNamesTheHeldFileAndDeletesNothing) {
    fs::path account = root_ / "LocalData" / "12345";
    fs::path save = account / "0000" / "save.dat";
    write_bytes(save, "in use by the game");
    write_bytes(account / "0000" / "free.dat", "not held");
    // Held open without sharing, as a running game holds its files. Windows then refuses to
    // move the folder; Wine moves it anyway, so the file itself stands in for the folder.
    HANDLE held = CreateFileW(save.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    platform::RecycleOutcome outcome = utils::send_to_recycle_bin(save);
    EXPECT_EQ(platform::find_held_file(account), save);
    CloseHandle(held);
    // Windows refuses with an error code; Wine, unable to move the file, asks whether to delete
    // it for good, and with no one there to answer keeps it.
    EXPECT_TRUE(outcome.kind == platform::RecycleOutcome::Kind::refused ||
                outcome.kind == platform::RecycleOutcome::Kind::declined);
    EXPECT_EQ(outcome.held_file, save);
    std::string log = log_text();
    std::smatch match;
    ASSERT_TRUE(std::regex_search(log, match,
                                  std::regex(" - WARNING - (SHFileOperationW 返回错误代码 [1-9][0-9]*，未移入回收站，也未删除|"
                                             "无法移入回收站（磁盘没有回收站或超出其容量），未永久删除): (.*)\r?\n")))
        << log;
    EXPECT_EQ(match[2].str(), text::path_to_utf8(save));
    EXPECT_EQ(read_bytes(save), "in use by the game");
    EXPECT_EQ(read_bytes(account / "0000" / "free.dat"), "not held");
    EXPECT_TRUE(platform::find_held_file(account).empty());
}

TEST_F(RecycleBin, AFileHeldDeepInALongPathIsFound) {
    fs::path deep = root_ / "LocalData" / "12345";
    while (deep.native().size() < 300) deep /= L"folder_with_a_long_name_" + std::to_wstring(deep.native().size());
    // Made as Windows allows past 260 characters: one folder at a time, in the long form.
    for (fs::path made = root_; const auto& part : deep.lexically_relative(root_)) {
        made /= part;
        CreateDirectoryW(platform::long_system_path(made).c_str(), nullptr);
    }
    fs::path save = deep / "save.dat";
    HANDLE held = CreateFileW(platform::long_system_path(save).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(platform::find_held_file(root_ / "LocalData"), save);
    CloseHandle(held);
    EXPECT_TRUE(platform::find_held_file(root_ / "LocalData").empty());
}

// Links: the link goes, what it points to stays. Wine 8 makes no links, so these skip there.
class Links : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        write_bytes(elsewhere_ / "0000" / "save.dat", "the real account");
        if (!make_folder_link(link_, elsewhere_)) GTEST_SKIP() << "this system makes no folder links";
    }

    void expect_target_untouched() {
        EXPECT_EQ(read_bytes(elsewhere_ / "0000" / "save.dat"), "the real account");
    }

    fs::path elsewhere_ = root_ / "Elsewhere" / "12345";
    fs::path link_ = root_ / "LocalData" / "12345";
};

TEST_F(Links, RecyclingALinkTakesTheLinkOnly) {
    utils::send_to_recycle_bin(link_);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
    expect_target_untouched();
    EXPECT_EQ(log_text(), "");
}

TEST_F(Links, PlainDeletionRemovesLinksInsideAndLeavesALinkAtTheTop) {
    utils::plain_delete(link_);
    EXPECT_TRUE(platform::is_link_or_junction(link_));
    expect_target_untouched();

    utils::plain_delete(root_ / "LocalData");
    EXPECT_FALSE(fs::exists(root_ / "LocalData"));
    expect_target_untouched();
}

TEST_F(Links, EnsureWritableDoesNotWalkThroughALink) {
    fs::path loop = elsewhere_ / "0000" / "back";
    ASSERT_TRUE(make_folder_link(loop, root_ / "Elsewhere"));
    set_attributes(elsewhere_ / "0000" / "save.dat", FILE_ATTRIBUTE_READONLY);
    utils::detail::_ensure_writable(link_);
    EXPECT_TRUE(attributes_of(elsewhere_ / "0000" / "save.dat") & FILE_ATTRIBUTE_READONLY);
    utils::detail::_ensure_writable(root_ / "Elsewhere");  // ends although a link leads back into the tree
    EXPECT_FALSE(attributes_of(elsewhere_ / "0000" / "save.dat") & FILE_ATTRIBUTE_READONLY);
}

}  // namespace
}  // namespace morvik::windows_testing
