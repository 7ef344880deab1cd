/*
 * Checks, repairs, trims, lower-cases and converts text held as UTF-8, and makes local time
 * stamps. Most of the work rests on decode_one, which reads one code point strictly: is_valid_utf8
 * stops at its first refusal, while decode_lossy puts U+FFFD there and goes on. Functions that
 * look at characters decode to code points, work on those and encode again, so their result is
 * valid UTF-8 even for damaged input. The ascii variants work on bytes and leave everything
 * outside A to Z alone.
 */
#include "text.hpp"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "platform/charset.hpp"
#include "platform/text_case.hpp"

namespace morvik::text {
namespace {

// Decodes one code point at pos; returns false on an ill-formed sequence.
bool decode_one(std::string_view s, std::size_t& pos, char32_t& out) {
    // The caller makes sure pos is inside s. On failure pos stays where it was, so the caller
    // decides how far to skip.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char c = byte(pos);
    int extra;
    char32_t cp;
    if (c < 0x80) { out = c; ++pos; return true; }
    // C0 and C1 are left out because they could only start an overlong form of an ASCII character.
    // Example: E4 BD A0 starts with 4, takes in 3D and 20 from the next two bytes and becomes
    // U+4F60.
    if (c >= 0xC2 && c <= 0xDF) { extra = 1; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { extra = 2; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { extra = 3; cp = c & 0x07; }
    else return false;
    for (int i = 1; i <= extra; ++i) {
        if (pos + i >= s.size()) return false;
        unsigned char cc = byte(pos + i);
        if ((cc & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses overlong forms, such as E0 80 80 for zero, and values above U+10FFFF; the line after
    // refuses surrogates, which UTF-8 may not carry.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;
    out = cp;
    pos += extra + 1;
    return true;
}

void append_utf8(std::string& out, char32_t cp) {
    // Does no checks of its own and relies on cp being a valid code point. U+20AC takes the
    // three-byte branch and gives E2 82 AC.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::u32string decode_lossy(std::string_view s) {
    std::u32string out;
    std::size_t pos = 0;
    while (pos < s.size()) {
        char32_t cp;
        if (decode_one(s, pos, cp)) {
            out += cp;
        } else {
            out += U'\uFFFD';
            // Moves on by a single byte so that a good character right after a broken one is not
            // lost. A cut-off E4 BD therefore gives two U+FFFD, one for each byte.
            ++pos;
        }
    }
    return out;
}

std::string encode(const std::u32string& cps) {
    std::string out;
    out.reserve(cps.size());
    for (char32_t cp : cps) append_utf8(out, cp);
    return out;
}

bool is_unicode_space(char32_t c) {
    // The zero-width space U+200B is not in the set, so trim leaves it in place.
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
        case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x20:
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::string format_local(std::chrono::system_clock::time_point now, const char* pattern) {
    std::tm local = fmt::localtime(std::chrono::system_clock::to_time_t(now));
    // The expanded pattern has to fit in 64 bytes with its closing zero; otherwise strftime leaves
    // the buffer's content undefined.
    char buffer[64];
    std::strftime(buffer, sizeof buffer, pattern, &local);
    return buffer;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    std::size_t pos = 0;
    char32_t cp;
    while (pos < bytes.size()) {
        // Runs of ASCII, eight bytes at a time: long texts are mostly ASCII.
        if (pos + 8 <= bytes.size()) {
            // Copied with memcpy because the position need not be aligned for a 64-bit read. The
            // mask tests the top bit of all eight bytes; if one is set, decode_one takes a single
            // code point and the fast path is tried again.
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + pos, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                pos += 8;
                continue;
            }
        }
        if (!decode_one(bytes, pos, cp)) return false;
    }
    return true;
}

std::string to_valid_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    return encode(decode_lossy(bytes));
}

std::string trim(std::string_view utf8) {
    std::u32string cps = decode_lossy(utf8);
    std::size_t begin = 0, end = cps.size();
    while (begin < end && is_unicode_space(cps[begin])) ++begin;
    while (end > begin && is_unicode_space(cps[end - 1])) --end;
    // Nothing to cut and nothing to repair: the bytes go back as they came. Otherwise the result
    // is encoded anew, with U+FFFD where the input was broken.
    if (begin == 0 && end == cps.size() && is_valid_utf8(utf8)) return std::string(utf8);
    return encode(cps.substr(begin, end - begin));
}

std::string to_lower(std::string_view utf8) {
    std::u32string cps = decode_lossy(utf8);
    // Maps one code point to one, so the number of characters stays the same even if the byte
    // length changes.
    for (char32_t& c : cps) {
        if (c < 0x80) {
            if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
        } else {
            c = platform::lower_code_point(c);
        }
    }
    return encode(cps);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool ends_with_ignore_ascii_case(std::string_view text, std::string_view suffix) {
    // Without this test the subtraction below would wrap around for a suffix longer than the text.
    if (suffix.size() > text.size()) return false;
    return ascii_lower(text.substr(text.size() - suffix.size())) == ascii_lower(suffix);
}

std::size_t code_point_count(std::string_view utf8) {
    return decode_lossy(utf8).size();
}

std::string mask_secret(std::string_view utf8) {
    // One star per code point, not per byte: a three-character Chinese text gives three stars
    // although it takes nine bytes.
    return std::string(code_point_count(utf8), '*');
}

std::string iso_timestamp_now() {
    auto now = std::chrono::system_clock::now();
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
    // The remainder is negative for a clock set before 1970; this brings it back to 0 to 999999.
    if (micros < 0) micros += 1000000;
    std::string stamp = format_local(now, "%Y-%m-%dT%H:%M:%S");
    // Padded to six digits, so 42 microseconds read ".000042" and not ".42".
    if (micros != 0) stamp += fmt::format(".{:06d}", micros);
    return stamp;
}

std::string compact_timestamp_now() {
    // Exact to the second only: names made from it can collide, which is why set_aside tries
    // further endings.
    return format_local(std::chrono::system_clock::now(), "%Y%m%d_%H%M%S");
}

std::string decode(std::string_view bytes, std::string_view charset) {
    std::string name = ascii_lower(trim(charset));
    // The UTF-8 names are settled here without the platform converter, so this branch never raises
    // UnknownCharset.
    if (name.empty() || name == "utf-8" || name == "utf8" || name == "utf_8") return to_valid_utf8(bytes);
    if (name == "gbk" || name == "gb2312" || name == "x-gbk" || name == "cp936" || name == "gb18030") {
        name = "GB18030";
    } else if (name == "latin-1" || name == "latin1") {
        name = "ISO-8859-1";
    }
    std::string out;
    if (!platform::convert_to_utf8(bytes, name, out)) {
        throw UnknownCharset(fmt::format("无法识别的字符编码: {}", std::string(charset)));
    }
    return out;
}

}  // namespace morvik::text
