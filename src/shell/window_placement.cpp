/*
 * Computes where a window opens and converts the saved place to and from JSON, with no system
 * calls. A saved place that is on a screen is used as it stands; otherwise the wanted size is
 * scaled, cut and centred.
 */
#include "shell/window_placement.hpp"

#include <algorithm>

namespace morvik::shell {
namespace {

// Smaller than this, a saved window is a mistake, not a choice.
constexpr int SMALLEST_SIDE = 200;

// Adding 48, half of 96, rounds to the nearest pixel: 103 at 120 dpi is 128.75 and gives 129. The
// wider type keeps the product from overflowing.
int scaled(int pixels, unsigned dpi) { return static_cast<int>((static_cast<long long>(pixels) * dpi + 48) / 96); }

}  // namespace

WindowRect centred_window(int width, int height, unsigned dpi, const WindowRect& work_area) {
    if (dpi == 0) dpi = 96;
    WindowRect window;
    window.width = std::min(scaled(width, dpi), work_area.width);
    window.height = std::min(scaled(height, dpi), work_area.height);
    // The size is cut first, so the margin is never negative. In a 1920 × 1040 area at the origin,
    // a 1280 × 800 window at 96 dpi lands at 320, 120.
    window.left = work_area.left + (work_area.width - window.width) / 2;
    window.top = work_area.top + (work_area.height - window.height) / 2;
    return window;
}

WindowRect opening_window(const std::optional<SavedPlacement>& saved, bool saved_on_screen, int width, int height,
                          unsigned dpi, const WindowRect& work_area) {
    if (saved && saved_on_screen) return saved->rect;
    return centred_window(width, height, dpi, work_area);
}

std::optional<SavedPlacement> placement_from_json(const Json& record) {
    if (!record.is_object()) return std::nullopt;
    SavedPlacement placement;
    // Both arrays must keep the same order, as the loop pairs them by index.
    int* sides[] = {&placement.rect.left, &placement.rect.top, &placement.rect.width, &placement.rect.height};
    const char* keys[] = {"left", "top", "width", "height"};
    for (int i = 0; i < 4; ++i) {
        auto found = record.find(keys[i]);
        if (found == record.end() || !found->is_number_integer()) return std::nullopt;
        long long value = found->get<long long>();
        // The bound makes the cast to int exact and keeps later sums such as left plus width
        // small.
        if (value < -100000 || value > 100000) return std::nullopt;
        *sides[i] = static_cast<int>(value);
    }
    if (placement.rect.width < SMALLEST_SIDE || placement.rect.height < SMALLEST_SIDE) return std::nullopt;
    auto maximised = record.find("maximised");
    // A missing or odd flag counts as false and does not discard the place.
    placement.maximised = maximised != record.end() && maximised->is_boolean() && maximised->get<bool>();
    return placement;
}

Json placement_to_json(const SavedPlacement& placement) {
    return Json{{"left", placement.rect.left},
                {"top", placement.rect.top},
                {"width", placement.rect.width},
                {"height", placement.rect.height},
                {"maximised", placement.maximised}};
}

}  // namespace morvik::shell
