#pragma once
// Whether two files hold the same bytes, told from their size and modification time where
// those are sound, from their contents where not.
#include <filesystem>
#include <optional>

#include "../platform/file_attributes.hpp"

namespace morvik::mods {

// A file's path with its stamp, looked at once; no stamp when nothing is there.
struct StampedFile {
    std::filesystem::path path;
    std::optional<platform::FileStamp> stamp;

    static StampedFile at(std::filesystem::path path);
    bool is_regular() const { return stamp && stamp->regular; }
};

// Two regular files of different sizes differ. Of the same size and the same modification
// time, they are the same when that time is finer than 10 ms: every copy keeps the time to the
// file system's step (100 ns on NTFS, 1 ns on ext4), and no other writer lands on it by chance.
// A time on a whole 10 ms may come from a coarse file system (FAT's 2 s, exFAT's 10 ms) or a
// tool that rounds, and different times may belong to the same bytes: then the contents decide.
// Only regular files are ever the same.
bool same_file(const StampedFile& a, const StampedFile& b);

// Byte by byte. Raises std::filesystem::filesystem_error when either cannot be read.
bool same_contents(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace morvik::mods
