/*
 * Encodes single-colour pictures in four formats byte by byte, without an image library. A flat
 * colour allows a very simple form of each format: uncompressed blocks for PNG, literal codes for
 * GIF, one 8x8 block per channel for JPEG and pixels of zero bits for WebP. The put_ helpers set
 * the byte order, big-endian for PNG and little-endian for GIF and WebP, while BitWriter packs the
 * codes of the three formats that need single bits.
 */
#include "images.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace morvik::catalogue {
namespace {

void put_be32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void put_le16(std::string& out, unsigned value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void put_le32(std::string& out, std::uint32_t value) {
    put_le16(out, value & 0xFFFF);
    put_le16(out, value >> 16);
}

// CRC-32 in the bit-reflected form PNG uses; the table is built once, on the first call. The
// register starts as all ones and is inverted at the end, so "123456789" gives 0xCBF43926.
std::uint32_t crc32(const std::string& bytes) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// The length counts the data alone, while the CRC covers type and data, so an empty IEND chunk
// still has a CRC over its four letters.
void put_png_chunk(std::string& out, const char* type, const std::string& data) {
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    std::string typed = std::string(type) + data;
    out += typed;
    put_be32(out, crc32(typed));
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::string zlib_stored(const std::string& raw) {
    std::string out = "\x78\x01";
    std::size_t offset = 0;
    // The length field has 16 bits, so 100000 bytes become blocks of 65535 and 34465, with only
    // the second marked last. The loop runs once even for empty input, since the stream needs a
    // final block.
    do {
        std::size_t length = std::min<std::size_t>(65535, raw.size() - offset);
        bool last = offset + length == raw.size();
        out += static_cast<char>(last ? 1 : 0);
        put_le16(out, static_cast<unsigned>(length));
        put_le16(out, static_cast<unsigned>(~length & 0xFFFF));
        out.append(raw, offset, length);
        offset += length;
    } while (offset < raw.size());
    // Adler-32 of the uncompressed bytes. Reducing at each step keeps both sums within 16 bits; a
    // single byte of 97 gives a = b = 98, stored as 0x00620062.
    std::uint32_t a = 1, b = 0;
    for (unsigned char byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put_be32(out, (b << 16) | a);
    return out;
}

// Bits written least significant first (GIF, WebP) or most significant first (JPEG).
class BitWriter {
public:
    explicit BitWriter(bool msb_first) : msb_first_(msb_first) {}
    void put(std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            int bit = msb_first_ ? (value >> (count - 1 - i)) & 1 : (value >> i) & 1;
            if (msb_first_) {
                current_ |= bit << (7 - filled_);
            } else {
                current_ |= bit << filled_;
            }
            if (++filled_ == 8) flush_byte();
        }
    }
    // Pads the last byte (with ones for JPEG) and returns the bytes.
    std::string finish(bool pad_with_ones) {
        while (filled_ != 0) put(pad_with_ones ? 1 : 0, 1);
        return bytes_;
    }

private:
    // The padding in finish() ends here too, so a last JPEG byte filled up to 0xFF is also
    // stuffed. GIF and WebP data must keep 0xFF as it is.
    void flush_byte() {
        bytes_ += static_cast<char>(current_);
        if (msb_first_ && current_ == 0xFF) bytes_ += '\0';  // JPEG byte stuffing
        current_ = 0;
        filled_ = 0;
    }
    bool msb_first_;
    std::string bytes_;
    int current_ = 0;
    int filled_ = 0;
};

// Counts the bits of the magnitude: -52 has magnitude 110100 in binary, so its category is 6, and
// 0 has category 0.
int jpeg_category(int value) {
    int magnitude = std::abs(value), category = 0;
    while (magnitude > 0) {
        ++category;
        magnitude >>= 1;
    }
    return category;
}

}  // namespace

std::string make_png(int width, int height, Colour colour) {
    std::string out = "\x89PNG\r\n\x1a\n";
    std::string header;
    put_be32(header, static_cast<std::uint32_t>(width));
    put_be32(header, static_cast<std::uint32_t>(height));
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
    put_png_chunk(out, "IHDR", header);
    std::string rows;
    for (int y = 0; y < height; ++y) {
        // Each row starts with its filter type, 0 for none, and so takes 1 + 3 * width bytes.
        rows += '\0';
        for (int x = 0; x < width; ++x) {
            rows += static_cast<char>(colour.red);
            rows += static_cast<char>(colour.green);
            rows += static_cast<char>(colour.blue);
        }
    }
    put_png_chunk(out, "IDAT", zlib_stored(rows));
    put_png_chunk(out, "IEND", "");
    return out;
}

std::string make_gif(int width, int height, Colour colour) {
    std::string out = "GIF89a";
    put_le16(out, static_cast<unsigned>(width));
    put_le16(out, static_cast<unsigned>(height));
    out += std::string("\x80\x00\x00", 3);  // a global table of two colours
    out += static_cast<char>(colour.red);
    out += static_cast<char>(colour.green);
    out += static_cast<char>(colour.blue);
    out += std::string(3, '\0');
    out += '\x2C';
    put_le16(out, 0);
    put_le16(out, 0);
    put_le16(out, static_cast<unsigned>(width));
    put_le16(out, static_cast<unsigned>(height));
    out += '\0';
    out += '\x02';  // minimum code size
    // A clear code before every two pixels keeps the codes 3 bits wide.
    BitWriter bits(false);
    // Codes 0 to 3 are colours, and new table entries start at 6. The second pixel after a clear
    // adds entry 6; a third would add entry 7 and widen the codes to 4 bits.
    const int clear = 4, end = 5;
    for (int pixel = 0; pixel < width * height; ++pixel) {
        if (pixel % 2 == 0) bits.put(clear, 3);
        bits.put(0, 3);
    }
    bits.put(end, 3);
    std::string data = bits.finish(false);
    // Sub-blocks have a one-byte length, so 577 bytes split into 255, 255 and 67. The zero length
    // after the loop ends the list.
    for (std::size_t offset = 0; offset < data.size(); offset += 255) {
        std::size_t length = std::min<std::size_t>(255, data.size() - offset);
        out += static_cast<char>(length);
        out.append(data, offset, length);
    }
    out += '\0';
    out += '\x3B';
    return out;
}

std::string make_jpeg(Colour colour) {
    const double r = colour.red, g = colour.green, b = colour.blue;
    // With every quantiser at 8 the stored DC value of a flat block is the sample minus 128.
    const std::array<int, 3> dc = {
        static_cast<int>(std::lround(0.299 * r + 0.587 * g + 0.114 * b)) - 128,
        static_cast<int>(std::lround(128 - 0.168736 * r - 0.331264 * g + 0.5 * b)) - 128,
        static_cast<int>(std::lround(128 + 0.5 * r - 0.418688 * g - 0.081312 * b)) - 128,
    };
    // Three channels give at most three categories, so the codes 00, 01 and 10 are enough and 11,
    // which JPEG reserves, stays unused. A category's position in this list is its code, so the
    // table and the scan below must both use the same order.
    std::vector<int> categories;
    for (int value : dc) {
        int category = jpeg_category(value);
        if (std::find(categories.begin(), categories.end(), category) == categories.end()) {
            categories.push_back(category);
        }
    }
    std::sort(categories.begin(), categories.end());

    std::string out = "\xFF\xD8";
    out += std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 18);
    out += std::string("\xFF\xDB\x00\x43\x00", 5) + std::string(64, '\x08');
    out += std::string("\xFF\xC0\x00\x11\x08\x00\x08\x00\x08\x03", 10);
    out += std::string("\x01\x11\x00\x02\x11\x00\x03\x11\x00", 9);
    // DC table: every category in use gets a two-bit code; AC table: end-of-block only.
    std::string dc_table = std::string("\x00", 1);
    dc_table += '\0';
    dc_table += static_cast<char>(categories.size());
    dc_table += std::string(14, '\0');
    for (int category : categories) dc_table += static_cast<char>(category);
    std::string ac_table = std::string("\x10\x01", 2) + std::string(15, '\0') + std::string(1, '\0');
    std::string tables = dc_table + ac_table;
    out += "\xFF\xC4";
    // The length counts its own two bytes but not the marker: with two categories the tables take
    // 19 + 18 = 37 bytes, so 39 is written.
    out += static_cast<char>(((tables.size() + 2) >> 8) & 0xFF);
    out += static_cast<char>((tables.size() + 2) & 0xFF);
    out += tables;
    out += std::string("\xFF\xDA\x00\x0C\x03\x01\x00\x02\x00\x03\x00\x00\x3F\x00", 14);
    BitWriter bits(true);
    for (int value : dc) {
        int category = jpeg_category(value);
        auto code = std::find(categories.begin(), categories.end(), category) - categories.begin();
        bits.put(static_cast<std::uint32_t>(code), 2);
        // A negative value is stored as value + 2^category - 1, which gives it a leading 0 bit:
        // -52 in category 6 becomes 11, written 001011, while 52 stays 110100.
        if (category > 0) bits.put(static_cast<std::uint32_t>(value >= 0 ? value : value + (1 << category) - 1), category);
        bits.put(0, 1);  // end of block
    }
    out += bits.finish(true);
    out += "\xFF\xD9";
    return out;
}

std::string make_webp(int width, int height, Colour colour) {
    // Lossless: five one-symbol prefix codes, so every pixel costs no bits at all.
    BitWriter bits(false);
    bits.put(0x2F, 8);
    // Sizes are stored minus one in 14 bits, so width and height must each lie in 1 to 16384.
    bits.put(static_cast<std::uint32_t>(width - 1), 14);
    bits.put(static_cast<std::uint32_t>(height - 1), 14);
    bits.put(0, 1);  // no alpha
    bits.put(0, 3);  // version
    bits.put(0, 1);  // no transform
    bits.put(0, 1);  // no colour cache
    bits.put(0, 1);  // no meta prefix codes
    // The format fixes the order green, red, blue, alpha, distance. Alpha 255 makes the pixels
    // opaque.
    for (std::uint32_t symbol : {std::uint32_t(colour.green), std::uint32_t(colour.red), std::uint32_t(colour.blue),
                                 std::uint32_t(255), std::uint32_t(0)}) {
        bits.put(1, 1);  // simple code
        bits.put(0, 1);  // one symbol
        bits.put(1, 1);  // eight bits wide
        bits.put(symbol, 8);
    }
    std::string data = bits.finish(false);
    const auto chunk_size = static_cast<std::uint32_t>(data.size());
    // RIFF pads chunks to an even length; the chunk's own size leaves the padding out, the outer
    // size includes it. The 98 bits written above make 13 bytes, so the chunk says 13 and the RIFF
    // header 4 + 8 + 14 = 26.
    if (data.size() % 2) data += '\0';
    std::string out = "RIFF";
    put_le32(out, static_cast<std::uint32_t>(4 + 8 + data.size()));
    out += "WEBPVP8L";
    put_le32(out, chunk_size);
    out += data;
    return out;
}

}  // namespace morvik::catalogue
