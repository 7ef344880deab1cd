/*
 * Opens the window at its last place and stores that place when asked, joining the Windows calls
 * to the plain arithmetic of the placement rules. Showing reads the saved file, tests whether the
 * place can be reached and lets opening_window choose; keeping writes the same file back. Trouble
 * with the file is logged and costs only the saved place.
 */
#include "shell/window_frame_win32.hpp"

#include "morvik_core/json_io.hpp"
#include "morvik_core/logging_config.hpp"

namespace morvik::shell {
namespace {

// RECT holds edges, WindowRect a size: edges 100, 50, 900, 650 become 800 wide and 600 high.
WindowRect as_window_rect(const RECT& rect) {
    return WindowRect{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

RECT as_rect(const WindowRect& rect) {
    return RECT{rect.left, rect.top, rect.left + rect.width, rect.top + rect.height};
}

WindowRect main_work_area() {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor)) {
        return as_window_rect(monitor.rcWork);
    }
    // Without monitor data the whole main screen stands in, taskbar included.
    return WindowRect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

std::optional<SavedPlacement> saved_place(const Workspace& workspace) {
    try {
        std::filesystem::path file = workspace.at(WINDOW_PLACEMENT_FILE);
        if (!std::filesystem::exists(file)) return std::nullopt;
        return placement_from_json(json_io::read_file(file));
    } catch (const std::exception& error) {
        get_logger("shell")->warn("无法读取窗口位置，使用默认位置: {}", error.what());
        return std::nullopt;
    }
}

// Some of the title bar's middle is on a screen: the player can reach the window and move it.
bool reachable(const WindowRect& rect) {
    // The middle half of the width, 30 pixels high: with left 100 and width 800 it runs from 300
    // to 700.
    RECT title{rect.left + rect.width / 4, rect.top, rect.left + rect.width * 3 / 4, rect.top + 30};
    return MonitorFromRect(&title, MONITOR_DEFAULTTONULL) != nullptr;
}

}  // namespace

WindowRect centred_on_main_screen(int width, int height, unsigned dpi) {
    return centred_window(width, height, dpi, main_work_area());
}

void show_in_last_place(HWND window, const Workspace& workspace, int width, int height) {
    std::optional<SavedPlacement> saved = saved_place(workspace);
    WindowRect rect = opening_window(saved, saved && reachable(saved->rect), width, height, GetDpiForWindow(window),
                                     main_work_area());
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    // Read first so that the fields not set below keep the window's current values.
    GetWindowPlacement(window, &placement);
    placement.rcNormalPosition = as_rect(rect);
    placement.showCmd = saved && saved->maximised ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    if (!SetWindowPlacement(window, &placement)) ShowWindow(window, SW_SHOWNORMAL);
}

void keep_place(HWND window, const Workspace& workspace) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (!GetWindowPlacement(window, &placement)) return;
    // The normal position is the restored one even while the window is maximised, so maximising
    // does not lose the player's size.
    SavedPlacement kept{as_window_rect(placement.rcNormalPosition), placement.showCmd == SW_SHOWMAXIMIZED};
    try {
        json_io::write_file(workspace.at(WINDOW_PLACEMENT_FILE), placement_to_json(kept));
    } catch (const std::exception& error) {
        get_logger("shell")->warn("无法保存窗口位置: {}", error.what());
    }
}

}  // namespace morvik::shell
