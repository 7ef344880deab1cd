// Read-only and system attributes cleared before a refused rename is retried, and copies
// that keep their source's times and read-only flag.
#include <vector>

#include "morvik_core/platform/file_attributes.hpp"
#include "morvik_core/utils.hpp"
#include "support/temp_folder.hpp"

namespace fs = std::filesystem;

namespace morvik::windows_testing {
namespace {

// Checks on real files how read-only and system attributes are cleared, and how a copy carries
// over its source's times and read-only flag. The first group runs one shared table of attribute
// cases, once on a single file and once spread over a folder tree, and works out the expected
// result from what a plain file reports. The second group sets a known write time on the source,
// copies it over an existing target and compares both. Attributes are put back to normal between
// rounds because the rounds reuse the same paths.
constexpr DWORD READ_ONLY = FILE_ATTRIBUTE_READONLY;
constexpr DWORD HIDDEN = FILE_ATTRIBUTE_HIDDEN;
constexpr DWORD SYSTEM = FILE_ATTRIBUTE_SYSTEM;
constexpr DWORD ARCHIVE = FILE_ATTRIBUTE_ARCHIVE;

struct AttributeCase {
    const char* name;
    DWORD before;
    DWORD kept;  // 0: ends like a file with no attribute of its own
};

// The tree test picks rows from this table by index, so a new row belongs at the end.
const std::vector<AttributeCase> ATTRIBUTE_CASES = {
    {"read-only alone", READ_ONLY, 0},
    {"system alone", SYSTEM, 0},
    {"read-only, hidden and system", READ_ONLY | HIDDEN | SYSTEM, HIDDEN},
    {"read-only archive", READ_ONLY | ARCHIVE, ARCHIVE},
    {"hidden alone", HIDDEN, HIDDEN},
};

// The archive bit is added only if a plain file here reports it. With plain at ARCHIVE (0x20) the
// hidden row expects 0x22; with plain at NORMAL (0x80) it expects 0x02, since NORMAL is valid only
// alone and the mask drops it.
DWORD expected_after(const AttributeCase& c, DWORD plain) { return c.kept == 0 ? plain : (c.kept | (plain & ARCHIVE)); }

using EnsureWritable = TempFolderTest;

TEST_F(EnsureWritable, ClearsReadOnlyAndSystemAndKeepsEveryOtherAttribute) {
    const DWORD plain = plain_file_attributes();
    for (const AttributeCase& c : ATTRIBUTE_CASES) {
        fs::path file = root_ / "entry.dat";
        write_bytes(file, "game data");
        set_attributes(file, c.before);
        utils::detail::_ensure_writable(file);
        EXPECT_EQ(attributes_of(file), expected_after(c, plain)) << c.name;
        EXPECT_EQ(read_bytes(file), "game data") << c.name;
        // The next row writes the same entry.dat, and Windows can refuse to overwrite a file that
        // is still hidden.
        set_attributes(file, FILE_ATTRIBUTE_NORMAL);
    }
}

TEST_F(EnsureWritable, WalksTheWholeTreeAtEveryDepth) {
    const DWORD plain = plain_file_attributes();
    fs::path top = root_ / "LocalData" / "12345";
    // Each row of the table is used once, at differing depths, with folders that hold only other
    // folders in between.
    const std::vector<std::pair<fs::path, AttributeCase>> files = {
        {top / "a.sav", ATTRIBUTE_CASES[0]},
        {top / "0000" / "b.sav", ATTRIBUTE_CASES[2]},
        {top / "0000" / "x" / "y" / "c.sav", ATTRIBUTE_CASES[3]},
        {top / "0000" / "x" / "y" / "z" / "d.sav", ATTRIBUTE_CASES[1]},
        {top / "0000" / "x" / "e.sav", ATTRIBUTE_CASES[4]},
    };
    for (const auto& [path, c] : files) {
        // The row's name serves as the content, so a file that was mixed up or rewritten shows in
        // the second loop.
        write_bytes(path, c.name);
        set_attributes(path, c.before);
    }
    utils::detail::_ensure_writable(top);
    for (const auto& [path, c] : files) {
        EXPECT_EQ(attributes_of(path), expected_after(c, plain)) << path.string();
        EXPECT_EQ(read_bytes(path), c.name);
    }
}

TEST_F(EnsureWritable, MissingPathIsLeftAlone) {
    utils::detail::_ensure_writable(root_ / "gone");
    EXPECT_FALSE(fs::exists(root_ / "gone"));
    EXPECT_EQ(log_text(), "");
}

using CopyKeepingTimes = TempFolderTest;

// FILETIME holds the count as two 32-bit halves. 132015616890000000 splits into high 30737281 and
// low 227037824.
FILETIME filetime_of(std::uint64_t value) {
    return FILETIME{static_cast<DWORD>(value & 0xFFFFFFFF), static_cast<DWORD>(value >> 32)};
}

void set_write_time(const fs::path& path, std::uint64_t when) {
    HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // ASSERT leaves only this helper, not the calling test, and it compiles only because the
    // helper returns void.
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME written = filetime_of(when);
    // The two null pointers leave the creation and access times as they are.
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &written));
    CloseHandle(file);
}

std::pair<std::uint64_t, std::uint64_t> access_and_write_times(const fs::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    EXPECT_TRUE(GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) << path.string();
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined.
    auto join = [](FILETIME t) { return (std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime; };
    return {join(data.ftLastAccessTime), join(data.ftLastWriteTime)};
}

TEST_F(CopyKeepingTimes, KeepsTheTimesAndTheReadOnlyFlag) {
    // 2019-05-06 07:08:09 UTC in 100 ns steps since 1601.
    constexpr std::uint64_t WRITTEN = 132015616890000000ULL;
    // The second round, without the flag, catches a copy that marks its target read-only
    // regardless of the source.
    for (bool read_only : {true, false}) {
        fs::path source = root_ / "smod" / "0000" / "mod.pak";
        fs::path target = root_ / "LocalData" / "0000" / "mod.pak";
        write_bytes(source, "mod bytes");
        // At 32 characters against the source's 9, any old content not cut off would show in the
        // comparison below.
        write_bytes(target, "the game's own, older and longer");
        // This has to follow write_bytes, since writing content moves the write time.
        set_write_time(source, WRITTEN);
        if (read_only) set_attributes(source, READ_ONLY);
        platform::copy_file_keeping_times(source, target);
        // Times first: reading the copy may move its access time.
        EXPECT_EQ(access_and_write_times(target), access_and_write_times(source));
        // Comparing the two files alone would also pass if both times had moved, so the target is
        // held to the fixed value too.
        EXPECT_EQ(access_and_write_times(target).second, WRITTEN);
        EXPECT_EQ(read_bytes(target), "mod bytes");
        EXPECT_EQ((attributes_of(target) & READ_ONLY) != 0, read_only);
        // A file left read-only would refuse the next round's write_bytes.
        set_attributes(source, FILE_ATTRIBUTE_NORMAL);
        set_attributes(target, FILE_ATTRIBUTE_NORMAL);
    }
}

// Reading the target afterwards catches a copy that empties it before finding out that the source
// cannot be read.
TEST_F(CopyKeepingTimes, AFolderAsSourceFailsAndLeavesTheTargetAlone) {
    fs::create_directories(root_ / "folder");
    write_bytes(root_ / "target.pak", "kept");
    EXPECT_THROW(platform::copy_file_keeping_times(root_ / "folder", root_ / "target.pak"), fs::filesystem_error);
    EXPECT_EQ(read_bytes(root_ / "target.pak"), "kept");
}

}  // namespace
}  // namespace morvik::windows_testing
