// The account folder scan: sizes, order, links, unreadable folders, and the cache marks.
#include <sys/wait.h>
#include <unistd.h>

#include "account_fixture.hpp"
#include "morvik_core/accounts.hpp"
#include "morvik_core/logging_config.hpp"

namespace fs = std::filesystem;
using namespace morvik;
using namespace morvik::test_support;

namespace {

// Runs the account folder scan against folder trees built on the spot and checks the replies and
// the log. Most tests build a tree with make_game_tree, fill it with files of known length, call
// scan() and pick single folders out of the reply with entry_named(). Tests of the measuring alone
// call _calculate_directory_size on a folder outside that tree. Permission bits do not bind root,
// so the unreadable folder is measured in a child process that first gives up its rights. Tests
// that count debug lines must lower the log threshold before the scan.
constexpr std::uint64_t GIB = 1073741824;

class AccountsScanTest : public AccountFixture {
protected:
    // A file of that many bytes that takes no room on disk.
    static void sparse_file(const fs::path& path, std::uint64_t bytes) {
        // Creates the empty file first, since resize_file needs an existing one. Growing it then
        // leaves a hole where the file system supports that, so the 10 GiB cases write no data.
        write_file_bytes(path, "");
        fs::resize_file(path, bytes);
    }
    // Uses EXPECT because ASSERT cannot stand in a method that returns a value. After a failed
    // call the data comes back as null and the caller's own checks fail too.
    Json scan() {
        Json reply = call("py_scan_account_folders");
        EXPECT_EQ(reply["status"], "success") << reply.dump();
        return reply["data"];
    }
    // Matches the exact name. Without a match it records a failure and returns null, so the
    // calling test runs on and its comparison fails as well.
    static Json entry_named(const Json& result, const std::string& name) {
        for (const auto& entry : result["folders"]) {
            if (entry["name"] == name) return entry;
        }
        ADD_FAILURE() << "no entry " << name;
        return {};
    }
};

TEST_F(AccountsScanTest, EmptyLocalDataGivesNoFolders) {
    fs::path local_data = make_game_tree({});
    // A plain file beside the account folders must not be listed as an account.
    write_file_bytes(local_data / "file-beside.txt", "x");
    Json result = scan();
    EXPECT_EQ(result, (Json{{"default_address", local_data.string()}, {"folders", Json::array()}}));
    EXPECT_EQ(count_lines_containing(log_text(), "INFO - 未找到任何目录"), 1);
}

// No game tree is made here, so no default address is known. Compare the last test, where an
// address is known but its folder is gone and the message differs.
TEST_F(AccountsScanTest, WithoutALocalDataFolderBothListingsFail) {
    expect_error(call("py_scan_account_folders"), "默认地址为空，请先在设置中配置");
    // Drops the first call's error line, so that the count of two below belongs to the quick
    // listing alone.
    clear_log();
    expect_error(call("py_get_quick_account_folders"), "默认地址为空，请先在设置中配置");
    // Once from the scan's wrapper, once from the caller's.
    EXPECT_EQ(count_lines_containing(log_text(), "ERROR - "), 2);
}

TEST_F(AccountsScanTest, FoldersComeSortedWithoutRegardToLetterCase) {
    // Plain byte order would give A, B2, a1, b, c, because capitals sort before small letters. The
    // expected order shows that case is ignored.
    make_game_tree({"b", "A", "c", "B2", "a1"});
    Json result = scan();
    std::vector<std::string> names;
    for (const auto& entry : result["folders"]) names.push_back(entry["name"]);
    EXPECT_THAT(names, ::testing::ElementsAre("A", "a1", "b", "B2", "c"));
}

TEST_F(AccountsScanTest, SizesAndTheLargeMark) {
    struct Case {
        const char* name;
        std::uint64_t bytes;  // 0: no file at all
        double size_gb;
        bool is_large;
    };
    // Sizes are rounded to two decimals of a GiB. Half a hundredth is 5368709.12 bytes, so 5368709
    // rounds to 0.0 and 5368710 to 0.01. The large mark goes by the bytes and not by the rounded
    // figure: 10 GiB less one byte shows as 10.0 and is not large, while exactly 10 GiB is.
    const Case cases[] = {
        {"empty", 0, 0.0, false},
        {"one-byte", 1, 0.0, false},
        {"just-under-half-hundredth", 5368709, 0.0, false},
        {"just-over-half-hundredth", 5368710, 0.01, false},
        {"eighth", GIB / 8, 0.12, false},              // 0.125: the tie goes to the even digit
        {"three-eighths", 3 * GIB / 8, 0.38, false},  // 0.375: likewise
        {"ten-less-one", 10 * GIB - 1, 10.0, false},
        {"ten", 10 * GIB, 10.0, true},
    };
    fs::path local_data = make_game_tree({});
    for (const auto& c : cases) {
        fs::create_directories(local_data / c.name / "0000" / "deep");
        // The folders are made in any case, so "empty" is an account with nested folders and no
        // file.
        if (c.bytes) sparse_file(local_data / c.name / "0000" / "deep" / "data.bin", c.bytes);
    }
    Json result = scan();
    for (const auto& c : cases) {
        Json entry = entry_named(result, c.name);
        // Compares the written text, not the values: this also fixes the order of the fields and
        // tells 0.0 from 0, which compare equal as JSON numbers.
        EXPECT_EQ(entry.dump(), (Json{{"name", c.name},
                                      {"size_bytes", c.bytes},
                                      {"size_gb", c.size_gb},
                                      {"is_large", c.is_large}})
                                    .dump())
            << c.name;
    }
    EXPECT_EQ(entry_named(result, "empty")["size_gb"].dump(), "0.0");
}

TEST_F(AccountsScanTest, FilesAcrossNestedFoldersAddUpAndTheDebugLineShowsThem) {
    fs::path local_data = make_game_tree({"A"});
    write_file_bytes(local_data / "A" / "top.txt", "12345");
    write_file_bytes(local_data / "A" / "0000" / "x" / "y" / "z.bin", std::string(1000, 'z'));
    fs::path deep = local_data / "A" / "0000";
    // Adds 200 levels but just 400 characters, so the path stays well within the system's length
    // limit.
    for (int i = 0; i < 200; ++i) deep /= "d";  // deeper than any recursion would like
    write_file_bytes(deep / "leaf", "abc");
    logging_config::set_threshold(spdlog::level::debug);
    // 5 bytes in top.txt, 1000 in z.bin and 3 in leaf make 1008.
    EXPECT_EQ(entry_named(scan(), "A")["size_bytes"], 1008);
    EXPECT_EQ(count_lines_containing(log_text(), "DEBUG - 检测到文件夹 A 尺寸 0.00 GB (字节: 1008)"), 1);
    EXPECT_EQ(count_lines_containing(log_text(), "INFO - 扫描完成，共找到 1 个文件夹"), 1);
}

TEST_F(AccountsScanTest, LinksInsideAnAccountFolderAreNeitherCountedNorFollowed) {
    fs::path local_data = make_game_tree({"A"});
    write_file_bytes(local_data / "A" / "own.txt", "0123456789");
    sparse_file(root_ / "elsewhere" / "big.bin", 3 * GIB);
    // Relies on make_game_tree having made the folder 0000, as a link cannot be created in a
    // folder that does not exist.
    fs::create_directory_symlink(root_ / "elsewhere", local_data / "A" / "0000" / "to-folder");
    fs::create_symlink(root_ / "elsewhere" / "big.bin", local_data / "A" / "to-file");
    fs::create_symlink(root_ / "nowhere", local_data / "A" / "dangling");
    // A link back into the tree must not loop either.
    fs::create_directory_symlink(local_data / "A", local_data / "A" / "0000" / "loop");
    // The 10 bytes of own.txt alone. Following either link to big.bin would add 3 GiB, and the
    // dangling link must not make the scan fail.
    EXPECT_EQ(entry_named(scan(), "A")["size_bytes"], 10);
}

TEST_F(AccountsScanTest, AnAccountFolderThatIsALinkIsListedAndMeasured) {
    fs::path local_data = make_game_tree({});
    write_file_bytes(root_ / "real" / "f", "1234567");
    // The rule for links differs at the top level: an account folder may itself be a link, and its
    // target's 7 bytes count.
    fs::create_directory_symlink(root_ / "real", local_data / "Linked");
    EXPECT_EQ(entry_named(scan(), "Linked")["size_bytes"], 7);
}

// Measures as an ordinary user: as root (CI) permission bits stop nothing.
std::uint64_t size_as_ordinary_user(const fs::path& folder) {
    // An ordinary user already meets the permission bits, so no child is needed.
    if (::geteuid() != 0) return accounts::detail::_calculate_directory_size(folder);
    int pipe_ends[2];
    EXPECT_EQ(::pipe(pipe_ends), 0);
    // The rights are given up in a child because the test process must stay root for the tests
    // after this one.
    pid_t child = ::fork();
    if (child == 0) {
        // The highest value stands for "not measured". It is sent if the rights cannot be dropped,
        // and then no expected size matches it.
        std::uint64_t size = ~0ull;
        // The group goes first: once the user is no longer root, the process may not change its
        // group any more.
        if (::setresgid(65534, 65534, 65534) == 0 && ::setresuid(65534, 65534, 65534) == 0) {
            size = accounts::detail::_calculate_directory_size(folder);
        }
        // The pipe carries the raw eight bytes back. The child then leaves through _exit, so that
        // it does not run the exit handlers it inherited from the test program.
        ssize_t written = ::write(pipe_ends[1], &size, sizeof size);
        ::_exit(written == sizeof size ? 0 : 1);
    }
    ::close(pipe_ends[1]);
    // The parent has closed its own writing end by now. If the child dies without writing, the
    // read ends with 0 bytes instead of waiting, and the size stays at the "not measured" value.
    std::uint64_t size = ~0ull;
    EXPECT_EQ(::read(pipe_ends[0], &size, sizeof size), static_cast<ssize_t>(sizeof size));
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return size;
}

TEST_F(AccountsScanTest, AnUnreadableFolderIsLeftOutAndTheRestCounted) {
    // Lets other users enter and list root_, or the child could not reach the account folder under
    // its new identity.
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    fs::path account = root_ / "account";
    write_file_bytes(account / "readable" / "a.txt", "1234");
    write_file_bytes(account / "b.txt", "56");
    write_file_bytes(account / "locked" / "secret.bin", std::string(500, 's'));
    fs::permissions(account / "locked", fs::perms::none);
    // 4 bytes in a.txt and 2 in b.txt; the 500 behind the locked folder are left out without
    // failing the rest. The check is an EXPECT, so the line that gives the permissions back runs
    // even when it fails.
    EXPECT_EQ(size_as_ordinary_user(account), 6u);
    fs::permissions(account / "locked", fs::perms::owner_all);
}

TEST_F(AccountsScanTest, APathThatIsNotAFolderMeasuresNothing) {
    write_file_bytes(root_ / "plain-file", "x");
    // Called directly, as the listing would not offer a plain file or a missing path. Both give 0
    // and no exception.
    EXPECT_EQ(accounts::detail::_calculate_directory_size(root_ / "plain-file"), 0u);
    EXPECT_EQ(accounts::detail::_calculate_directory_size(root_ / "missing"), 0u);
}

TEST_F(AccountsScanTest, MoreFoldersThanWorkersAreAllMeasured) {
    std::vector<std::string> names;
    // One digit per name keeps the sorted order equal to the index; acc10 would sort before acc2
    // and upset the lookup by position below.
    for (int i = 0; i < 9; ++i) names.push_back("acc" + std::to_string(i));
    fs::path local_data = make_game_tree(names);
    // Each folder gets a size of its own, 0 to 800 bytes, so a result attached to the wrong folder
    // would show.
    for (int i = 0; i < 9; ++i) write_file_bytes(local_data / names[i] / "0000" / "f", std::string(i * 100, 'x'));
    Json result = scan();
    ASSERT_EQ(result["folders"].size(), 9u);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(result["folders"][i]["size_bytes"], i * 100);
}

TEST_F(AccountsScanTest, QuickFoldersMarkWhatTheCacheNames) {
    fs::path local_data = make_game_tree({"A", "B"});
    // Four kinds of entry: a name without a folder, one with blanks around it, one in small
    // letters, and a number.
    write_file_bytes(at("Account_name_cache.json"),
                     R"({"last_update": "", "folder_names": ["z-gone", " A ", "a", 5]})");
    Json reply = call("py_get_quick_account_folders");
    ASSERT_EQ(reply["status"], "success") << reply.dump();
    Json data = reply["data"];
    std::vector<std::string> keys;
    for (auto it = data.begin(); it != data.end(); ++it) keys.push_back(it.key());
    EXPECT_THAT(keys, ::testing::ElementsAre("default_address", "folders", "cached_folders"));
    // The blanks are trimmed, the number is dropped and the rest is sorted. "z-gone" stays
    // although no such folder exists.
    EXPECT_EQ(data["cached_folders"], Json::parse(R"(["A", "a", "z-gone"])"));
    EXPECT_EQ(entry_named(data, "A")["is_cached"], true);
    EXPECT_EQ(entry_named(data, "B")["is_cached"], false);
    // The scan's four fields and is_cached.
    EXPECT_EQ(entry_named(data, "B").size(), 5u);
    EXPECT_EQ(data["default_address"], local_data.string());
}

TEST_F(AccountsScanTest, AnUnlistableLocalDataFailsBothListings) {
    make_game_tree({"A"});
    fs::path local_data = root_ / "game" / "LocalData";
    // Removes the folder after its address has been set up, so both calls know where to look and
    // find nothing there.
    fs::remove_all(local_data);
    expect_error_starting(call("py_scan_account_folders"), "默认地址路径不存在: ");
    expect_error_starting(call("py_get_quick_account_folders"), "默认地址路径不存在: ");
}

}  // namespace
