#pragma once
// File attributes and copies as each platform does them.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#endif

namespace morvik::platform {

#ifndef _WIN32
// Windows' own values; on Windows they are <windows.h>'s macros of the same names.
inline constexpr std::uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr std::uint32_t FILE_ATTRIBUTE_SYSTEM = 0x4;
inline constexpr std::uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr std::uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
inline constexpr std::uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
inline constexpr std::uint32_t IO_REPARSE_TAG_MOUNT_POINT = 0xA0000003;
inline constexpr std::uint32_t IO_REPARSE_TAG_SYMLINK = 0xA000000C;
#endif
inline constexpr unsigned S_IWRITE_BIT = 0x80;

// The attribute word with read-only and system cleared; NORMAL when nothing is left.
// Returns the word unchanged when neither was set.
std::uint32_t attributes_without_readonly_and_system(std::uint32_t attributes);

// A listing entry that is a symbolic link or a junction, from its attributes and reparse
// tag. Other reparse points (cloud placeholders, deduplicated files) hold data of their own.
bool is_link_reparse_point(std::uint32_t attributes, std::uint32_t reparse_tag);

// Windows: clears FILE_ATTRIBUTE_READONLY and FILE_ATTRIBUTE_SYSTEM of one entry. Elsewhere nothing.
void clear_readonly_and_system(const std::filesystem::path& path);

// Windows: clears them for path and everything beneath it, links not entered. Elsewhere nothing.
void clear_readonly_tree(const std::filesystem::path& path);

// A symbolic link or, on Windows, a junction (the entry itself is looked at, never its
// target). Read from the attributes there: mingw-w64's std::filesystem sees no links at all.
bool is_link_or_junction(const std::filesystem::path& path);

// Two paths to one file or folder (links followed), as its volume and file index say; false
// when either cannot be opened. mingw-w64's std::filesystem::equivalent answers false for
// one folder named twice.
bool same_entry(const std::filesystem::path& a, const std::filesystem::path& b);

// Copies a regular file over to, keeping modification and access times and the
// read-only flag (permission bits off Windows). Uses the kernel's fast copy paths. With
// flush, the copy is on the disk when the call returns (backups, before what they save changes).
void copy_file_keeping_times(const std::filesystem::path& from, const std::filesystem::path& to,
                             bool flush = false);

// What tells two copies of a file apart without reading them. The modification time is in
// nanoseconds since 1970 (in 100 ns steps on Windows).
struct FileStamp {
    bool regular = false;  // a regular file; a link, junction or folder is not
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
};

// The stamp of the entry itself (a link is not followed); nothing when nothing is there.
// Raises std::filesystem::filesystem_error when it cannot be looked at.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

}  // namespace morvik::platform
