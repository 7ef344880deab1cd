#pragma once
// Small solid-colour pictures made in code, so the test catalogue needs no image files.
#include <cstdint>
#include <string>

namespace morvik::catalogue {

struct Colour {
    std::uint8_t red, green, blue;
};

std::string make_png(int width, int height, Colour colour);
std::string make_gif(int width, int height, Colour colour);
// An 8 by 8 baseline JPEG.
std::string make_jpeg(Colour colour);
std::string make_webp(int width, int height, Colour colour);

}  // namespace morvik::catalogue
