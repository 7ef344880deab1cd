#pragma once
// Which other programs hold files open under some folders: a running game keeps its account
// folders' files open, and writing under it would mix old and new files or fail part-way.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace morvik::platform {

struct FileHolders {
    // The programs' names ("Game.exe"), each once, in the order found.
    std::vector<std::string> programs;
    // A file found held open when the system cannot name who holds it (Wine has no Restart
    // Manager); empty otherwise.
    std::filesystem::path held_file;

    bool any() const { return !programs.empty() || !held_file.empty(); }
};

// The programs other than this one that hold a file at or below one of the folders open.
// Links inside the folders are not followed; what cannot be read is passed over quietly.
FileHolders find_file_holders(const std::vector<std::filesystem::path>& folders);

// The step that asks; tests put one in that answers as a running game would.
using HolderLookup = std::function<FileHolders(const std::vector<std::filesystem::path>&)>;

}  // namespace morvik::platform
