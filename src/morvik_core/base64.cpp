#include "base64.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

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

// The same table, each value moved to its place in a group of four: one lookup per character
// and an OR build the group's 24 bits; an unusable character sets a bit above them.
constexpr std::array<std::uint32_t, 256> make_placed_table(int shift) {
    std::array<std::uint32_t, 256> table{};
    for (std::size_t c = 0; c < 256; ++c) table[c] = TABLE[c] < 64 ? std::uint32_t{TABLE[c]} << shift : 1U << 24;
    return table;
}
constexpr std::array<std::array<std::uint32_t, 256>, 4> PLACED = {
    make_placed_table(18), make_placed_table(12), make_placed_table(6), make_placed_table(0)};

std::uint32_t group_of_four(const char* at) {
    auto c = [at](int k) { return static_cast<unsigned char>(at[k]); };
    return PLACED[0][c(0)] | PLACED[1][c(1)] | PLACED[2][c(2)] | PLACED[3][c(3)];
}

// Two groups' six bytes, in order, in the first six of eight bytes.
std::array<char, 8> six_bytes(std::uint32_t first, std::uint32_t second) {
    std::uint64_t both = (std::uint64_t{first} << 40) | (std::uint64_t{second} << 16);
    if constexpr (std::endian::native == std::endian::little) both = __builtin_bswap64(both);
    std::array<char, 8> bytes;
    std::memcpy(bytes.data(), &both, 8);
    return bytes;
}

// Walks the text, handing each decoded group to out.group(quad, bytes) and each run of eight
// alphabet characters to out.six(bytes), whose last two bytes are to be written over; false
// on a fault. Every byte handed over comes from characters already read, and the eight
// bytes of six() end no later than those characters, so out may write over the text itself.
template <class Out>
bool decode_groups(std::string_view text, Out& out) {
    std::uint32_t quad = 0;
    int quad_pos = 0, pads = 0;
    std::size_t i = 0;
    const std::size_t size = text.size();
    while (i < size) {
        // Eight alphabet characters at once, the common case; anything else takes the slow path.
        for (; quad_pos == 0 && i + 8 <= size; i += 8) {
            std::uint32_t first = group_of_four(text.data() + i), second = group_of_four(text.data() + i + 4);
            if ((first | second) >> 24) break;
            out.six(six_bytes(first, second));
        }
        if (i >= size) break;
        std::uint32_t value = TABLE[static_cast<unsigned char>(text[i++])];
        if (value < 64) {
            pads = 0;
            quad = (quad << 6) | value;
            if (++quad_pos == 4) {
                out.group(quad, 3);
                quad = 0;
                quad_pos = 0;
            }
            continue;
        }
        if (value == NOT_ASCII) return false;
        if (value == PAD && quad_pos >= 2 && quad_pos + ++pads >= 4) {
            // The padding ends the data; what follows is not decoded, but must still be ASCII.
            out.group(quad << (6 * (4 - quad_pos)), quad_pos - 1);
            return all_ascii(text.substr(i));
        }
    }
    return quad_pos == 0;
}

// Writes the decoded bytes from `at` on; six() needs eight bytes of room.
struct Writer {
    char* at;
    std::size_t filled = 0;
    void group(std::uint32_t quad, int count) {
        at[filled] = static_cast<char>(quad >> 16);
        if (count > 1) at[filled + 1] = static_cast<char>(quad >> 8);
        if (count > 2) at[filled + 2] = static_cast<char>(quad);
        filled += static_cast<std::size_t>(count);
    }
    void six(const std::array<char, 8>& bytes) {
        std::memcpy(at + filled, bytes.data(), 8);
        filled += 6;
    }
};

}  // namespace

bool decode(std::string_view text, const std::function<void(std::string_view)>& sink) {
    // A writer that hands its chunk on before it could run out of room.
    struct ChunkWriter {
        const std::function<void(std::string_view)>& sink;
        std::string chunk;
        Writer writer{chunk.data()};
        void flush() {
            if (sink && writer.filled > 0) sink(std::string_view(chunk.data(), writer.filled));
            writer.filled = 0;
        }
        void make_room() {
            if (!sink) writer.filled = 0;  // a check only: nothing is kept
            else if (writer.filled + 8 > chunk.size()) flush();
        }
        void group(std::uint32_t quad, int count) {
            make_room();
            writer.group(quad, count);
        }
        void six(const std::array<char, 8>& bytes) {
            make_room();
            writer.six(bytes);
        }
    };
    // No larger than the whole decoded text (credentials and previews are short), and eight
    // bytes of room for six().
    const std::size_t decoded_at_most = (text.size() + 3) / 4 * 3;
    ChunkWriter out{sink, std::string(sink ? std::min<std::size_t>(std::size_t{1} << 20, decoded_at_most) + 8 : 8, '\0')};
    bool ok = decode_groups(text, out);
    if (ok) out.flush();
    return ok;
}

bool decode_in_place(std::string& text, std::size_t from) {
    Writer out{text.data()};
    bool ok = decode_groups(std::string_view(text).substr(from), out);
    if (ok) text.resize(out.filled);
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
