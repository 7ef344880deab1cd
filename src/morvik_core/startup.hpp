#pragma once
// The load phase and the runtime files, shared by the program and the bridge.
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "constants.hpp"
#include "workspace.hpp"

namespace morvik::startup {

inline constexpr const char* CLIENT_SCRIPT_NAME = "morvik_shell.js";
inline constexpr const char* SHELL_FOLDER_NAME = "shell";
inline constexpr const char* ALREADY_RUNNING_MESSAGE =
    "morvik 已经打开了这个数据文件夹，请使用已打开的窗口；同时运行两个会互相覆盖账号和 MOD 数据";
// The page's folder in the working folder.
using constants::FRONTEND_FOLDER;

// Another program (a window, the bridge, the call tool) already works in this working folder.
class AlreadyRunning : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Log configuration, the working folder's lock (AlreadyRunning when another program holds it,
// before anything is read or repaired), deployment values, mod-folder set-up, recovery of an operation that a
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
