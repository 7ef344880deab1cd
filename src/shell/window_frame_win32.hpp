#pragma once
// The Windows window's frame: where it opens, and keeping the player's last place and size in
// the working folder.
#include <windows.h>

#include "morvik_core/workspace.hpp"
#include "shell/window_placement.hpp"

namespace morvik::shell {

// width × height at 96 DPI, centred on the work area of the main screen.
WindowRect centred_on_main_screen(int width, int height, unsigned dpi);

// Places the new window: its last place (maximised again if it was) while that is on a
// screen, else centred on the main screen at the size given. Shows the window.
void show_in_last_place(HWND window, const Workspace& workspace, int width, int height);

// Keeps the window's place for the next start; a failure only costs the place.
void keep_place(HWND window, const Workspace& workspace);

}  // namespace morvik::shell
