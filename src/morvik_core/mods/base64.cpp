// Base64 decoding by hand: the text is streamed straight into the archive file, so no
// second whole copy of the data is held, and the skipping and padding rules are our own.
#include <array>

#include "internal.hpp"

namespace morvik::mods {
namespace {

constexpr unsigned char SKIP = 0xFF;
constexpr unsigned char PAD = 0xFE;
constexpr unsigned char NOT_ASCII = 0xFD;

constexpr std::array<unsigned char, 256> make_table() {
    std::array<unsigned char, 256> table{};
    for (auto& value : table) value = SKIP;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (unsigned char i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = i;
    table['='] = PAD;
    for (int c = 0x80; c < 0x100; ++c) table[c] = NOT_ASCII;
    return table;
}
constexpr std::array<unsigned char, 256> TABLE = make_table();

bool all_ascii(std::string_view text) {
    for (unsigned char c : text) {
        if (c >= 0x80) return false;
    }
    return true;
}

}  // namespace

bool decode_base64(std::string_view text, const std::function<void(std::string_view)>& sink) {
    std::string out;
    if (sink) out.reserve(1 << 20);
    auto flush = [&] {
        if (sink && !out.empty()) sink(out);
        out.clear();
    };
    std::uint32_t quad = 0;
    int quad_pos = 0, pads = 0;
    std::size_t i = 0;
    const std::size_t size = text.size();
    for (; i < size; ++i) {
        unsigned char value = TABLE[static_cast<unsigned char>(text[i])];
        if (value < 64) {
            pads = 0;
            quad = (quad << 6) | value;
            if (++quad_pos == 4) {
                if (sink) {
                    char bytes[3] = {static_cast<char>(quad >> 16), static_cast<char>(quad >> 8), static_cast<char>(quad)};
                    out.append(bytes, 3);
                    if (out.size() >= (1 << 20) - 3) flush();
                }
                quad = 0;
                quad_pos = 0;
            }
            continue;
        }
        if (value == NOT_ASCII) return false;
        if (value == PAD && quad_pos >= 2 && quad_pos + ++pads >= 4) {
            // The padding ends the data; what follows is not decoded, but must still be ASCII.
            if (sink) {
                quad <<= 6 * (4 - quad_pos);
                out += static_cast<char>(quad >> 16);
                if (quad_pos == 3) out += static_cast<char>(quad >> 8);
            }
            if (!all_ascii(text.substr(i + 1))) return false;
            flush();
            return true;
        }
    }
    if (quad_pos != 0) return false;
    flush();
    return true;
}

}  // namespace morvik::mods
