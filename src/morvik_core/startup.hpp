#pragma once
// The load phase and the runtime files, shared by the program and the bridge.
#include <filesystem>
#include <vector>

#include "workspace.hpp"

namespace morvik::startup {

inline constexpr const char* CLIENT_SCRIPT_NAME = "morvik_shell.js";
inline constexpr const char* SHELL_FOLDER_NAME = "shell";
// The page's folder in the working folder.
inline const std::filesystem::path FRONTEND_FOLDER = "web";

// Log configuration, deployment values, mod-folder set-up, recovery of an operation that a
// crash stopped part-way.
void run_load_phase(Workspace& workspace);

// Where the program's own files are installed, first match first: the shell client script
// lives in "<folder>/shell/morvik_shell.js".
std::vector<std::filesystem::path> library_folders_for(const std::filesystem::path& executable);

// Shared with the other modules and the tests; not calls of the page.
namespace detail {
// Creates "web", copies the shell client script from the first library folder, writes the
// missing initial files.
void _ensure_runtime_files(const Workspace& workspace, const std::vector<std::filesystem::path>& library_folders);
}  // namespace detail

}  // namespace morvik::startup
