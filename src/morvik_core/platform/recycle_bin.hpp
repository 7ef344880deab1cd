#pragma once
// The recycle bin: on Windows the shell takes a path there; other systems have none here.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace morvik::platform {

// What became of an entry handed to the recycle bin.
struct RecycleOutcome {
    enum class Kind {
        recycled,        // in the bin (or already gone)
        no_recycle_bin,  // this system has none: the caller deletes the entry itself
        refused,         // left in place: held open, no access, the shell unreachable
        declined,        // left in place: the bin cannot take it (no bin on its drive, too large) and the
                         // player would not delete it for good
    };
    Kind kind = Kind::recycled;
    std::string warning;              // for the log: why the bin refused
    std::filesystem::path held_file;  // a file inside that another program holds open, when one is known
};

// The step that hands a path to the recycle bin; tests put one in that refuses as Windows does.
using RecycleFunction = std::function<RecycleOutcome(const std::filesystem::path&)>;

// Hands path to the recycle bin. On Windows it never deletes for good without asking: on a
// drive without a bin the shell asks the player first.
RecycleOutcome move_to_recycle_bin(const std::filesystem::path& path);

// Windows: pFrom of the shell operation, the absolute path (links not followed) and two NULs.
std::vector<wchar_t> shell_path_list(const std::filesystem::path& path);

// What the shell's answer means: its result code and whether it says an operation was aborted
// (the player said no to deleting for good). path is named in the warning.
RecycleOutcome shell_outcome(int result, bool aborted, const std::filesystem::path& path);

// A file at or below path that another program holds open so that it cannot be moved (Windows'
// sharing violation); empty when none is found or the system cannot tell.
std::filesystem::path find_held_file(const std::filesystem::path& path);

}  // namespace morvik::platform
