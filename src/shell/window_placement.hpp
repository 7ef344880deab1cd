#pragma once
// Where the Windows window opens: the player's last place and size when they still lie on a
// screen, else the wanted size scaled for the screen, cut to its work area (the screen less the
// taskbar) and centred there. Plain arithmetic, kept apart from Windows so it is tested anywhere.
#include <filesystem>
#include <optional>

#include "morvik_core/json_io.hpp"

namespace morvik::shell {

struct WindowRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const WindowRect&) const = default;
};

// The window's last place, as the window keeps it between starts.
struct SavedPlacement {
    WindowRect rect;  // the place of the window when not maximised
    bool maximised = false;
};

// The file in the working folder that keeps the last place.
inline constexpr const char* WINDOW_PLACEMENT_FILE = "window.json";

// width × height in pixels at 96 DPI, shown at dpi on a screen whose work area is given: scaled,
// no larger than the work area, centred on it.
WindowRect centred_window(int width, int height, unsigned dpi, const WindowRect& work_area);

// The saved place when enough of it (its title bar's middle, say) lies on some screen's work
// area, as on_screen tells; else the centred window.
WindowRect opening_window(const std::optional<SavedPlacement>& saved, bool saved_on_screen, int width, int height,
                          unsigned dpi, const WindowRect& work_area);

// The saved place of the file's JSON; none when it is missing, broken or too small to be a window.
std::optional<SavedPlacement> placement_from_json(const Json& record);
Json placement_to_json(const SavedPlacement& placement);

}  // namespace morvik::shell
