#pragma once
// Where the program finds itself, keeps its data and takes its page from.
#include <filesystem>

namespace morvik::platform {

struct ProgramFolders {
    std::filesystem::path executable;
    std::filesystem::path working_folder;   // stores, logs, caches, mods
    std::filesystem::path frontend_folder;  // the page's files ("web")
};

// On Linux the working folder is the current folder and the page is its "web". On Windows a
// portable copy (a file "portable" beside the program, or a folder it may write to, unless
// the installer left its file "installed" there) keeps everything beside the program; an
// installed one keeps its data in %LOCALAPPDATA%\morvik and serves the page from its own
// folder. Raises std::filesystem::filesystem_error when no working folder can be had.
ProgramFolders program_folders();

// The same for a program at `executable` (Windows decides by its folder; tests use this).
ProgramFolders program_folders_for(const std::filesystem::path& executable);

}  // namespace morvik::platform
