#pragma once
// The load phase and the runtime files shared by the program and the bridge.
#include <filesystem>
#include <vector>

namespace morvik::startup {

inline constexpr const char* CLIENT_SCRIPT_NAME = "morvik_shell.js";
inline constexpr const char* SHELL_FOLDER_NAME = "shell";

// Log configuration, deployment values, mod-folder set-up.
void run_load_phase();

// Where the program's own files are installed, first match first: the shell client
// script lives in "<folder>/shell/morvik_shell.js". Set once at start from the executable's place.
void set_library_folders(std::vector<std::filesystem::path> folders);
std::vector<std::filesystem::path> library_folders_for(const std::filesystem::path& executable);

// Creates "web", copies the shell client script, writes the missing initial files.
void _ensure_runtime_files();

}  // namespace morvik::startup
