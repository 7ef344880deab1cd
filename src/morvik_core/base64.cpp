#include "base64.hpp"

#include <array>
#include <cstdint>

#include <openssl/evp.h>

namespace morvik::base64 {

// Decoding by hand: a package is decoded over its own text, so no second whole copy of the
// data is held, and the skipping and padding rules are our own.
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

// Walks the text, handing each decoded group to emit(quad, bytes); false on a fault. Every
// byte emitted comes from characters already read, so emit may write over the text itself.
template <class Emit>
bool decode_groups(std::string_view text, Emit&& emit) {
    std::uint32_t quad = 0;
    int quad_pos = 0, pads = 0;
    std::size_t i = 0;
    const std::size_t size = text.size();
    auto at = [&](std::size_t k) -> std::uint32_t { return TABLE[static_cast<unsigned char>(text[k])]; };
    while (i < size) {
        // Four alphabet characters at once, the common case; anything else takes the slow path.
        for (; quad_pos == 0 && i + 4 <= size; i += 4) {
            std::uint32_t a = at(i), b = at(i + 1), c = at(i + 2), d = at(i + 3);
            if ((a | b | c | d) >= 64) break;
            emit((a << 18) | (b << 12) | (c << 6) | d, 3);
        }
        if (i >= size) break;
        std::uint32_t value = at(i++);
        if (value < 64) {
            pads = 0;
            quad = (quad << 6) | value;
            if (++quad_pos == 4) {
                emit(quad, 3);
                quad = 0;
                quad_pos = 0;
            }
            continue;
        }
        if (value == NOT_ASCII) return false;
        if (value == PAD && quad_pos >= 2 && quad_pos + ++pads >= 4) {
            // The padding ends the data; what follows is not decoded, but must still be ASCII.
            emit(quad << (6 * (4 - quad_pos)), quad_pos - 1);
            return all_ascii(text.substr(i));
        }
    }
    return quad_pos == 0;
}

void put_group(char* out, std::uint32_t quad, int count) {
    out[0] = static_cast<char>(quad >> 16);
    if (count > 1) out[1] = static_cast<char>(quad >> 8);
    if (count > 2) out[2] = static_cast<char>(quad);
}

}  // namespace

bool decode(std::string_view text, const std::function<void(std::string_view)>& sink) {
    constexpr std::size_t CHUNK = 1 << 20;
    std::string out(sink ? CHUNK : 0, '\0');
    std::size_t filled = 0;
    auto flush = [&] {
        if (sink && filled > 0) sink(std::string_view(out.data(), filled));
        filled = 0;
    };
    bool ok = decode_groups(text, [&](std::uint32_t quad, int count) {
        if (!sink) return;
        if (filled + 3 > CHUNK) flush();
        put_group(out.data() + filled, quad, count);
        filled += static_cast<std::size_t>(count);
    });
    if (ok) flush();
    return ok;
}

bool decode_in_place(std::string& text, std::size_t from) {
    char* out = text.data();
    std::size_t filled = 0;
    bool ok = decode_groups(std::string_view(text).substr(from), [&](std::uint32_t quad, int count) {
        put_group(out + filled, quad, count);
        filled += static_cast<std::size_t>(count);
    });
    if (ok) text.resize(filled);
    return ok;
}

std::string encode(std::string_view bytes) {
    // One byte more than the text: the encoder ends it with a NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

}  // namespace morvik::base64
