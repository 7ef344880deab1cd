/*
 * Derives the data and page folders from the current folder, wherever the executable lies.
 */
#include "program_folders.hpp"

#include "http_client.hpp"

namespace fs = std::filesystem;

namespace morvik::platform {

ProgramFolders program_folders_for(const fs::path& executable) {
    fs::path working = fs::current_path();
    return {executable, working, working / "web"};
}

ProgramFolders program_folders() {
    std::error_code ec;
    fs::path executable = fs::read_symlink("/proc/self/exe", ec);
    // An unreadable link leaves only the executable path empty; the other folders don't depend on
    // it.
    return program_folders_for(ec ? fs::path() : executable);
}

// The system's own bundle holds every root.
fs::path http::shipped_authorities() { return {}; }

}  // namespace morvik::platform
