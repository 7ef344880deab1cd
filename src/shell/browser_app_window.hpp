#pragma once
// Windows without the WebView2 runtime: the page in an app window of the installed Edge or
// Chrome, served on loopback with a secret of this start.
#include <filesystem>

#include "morvik_core/workspace.hpp"
#include "shell/window_shell.hpp"

namespace morvik::shell {

// Says in a message box (which never holds up the rest) that the runtime is missing, with
// its download address; serves the page on a free loopback port and opens it in the
// browser's app window. With no such browser the page's address, secret included, goes to
// standard output (never to the log). Serves until a stop is requested.
void run_in_browser_window(Workspace& workspace, const std::filesystem::path& frontend_folder,
                           const WindowOptions& options);

}  // namespace morvik::shell
