#include "text.hpp"

#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <cwctype>
#include <locale.h>

#include <fmt/format.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace morvik::text {
namespace {

// Decodes one code point at pos; returns false on an ill-formed sequence.
bool decode_one(std::string_view s, std::size_t& pos, char32_t& out) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char c = byte(pos);
    int extra;
    char32_t cp;
    if (c < 0x80) { out = c; ++pos; return true; }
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
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;
    out = cp;
    pos += extra + 1;
    return true;
}

void append_utf8(std::string& out, char32_t cp) {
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

#ifdef _WIN32
// Windows has no towlower_l: the system's own case mapping, on the UTF-16 form of one character.
char32_t lower_code_point(char32_t c) {
    wchar_t units[2];
    DWORD count = 1;
    if (c > 0xFFFF) {
        units[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
        units[1] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        count = 2;
    } else {
        units[0] = static_cast<wchar_t>(c);
    }
    CharLowerBuffW(units, count);
    if (count == 1) return units[0];
    return 0x10000 + ((static_cast<char32_t>(units[0]) - 0xD800) << 10) + (static_cast<char32_t>(units[1]) - 0xDC00);
}
#else
locale_t utf8_locale() {
    static locale_t loc = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        return l;
    }();
    return loc;
}

char32_t lower_code_point(char32_t c) {
    locale_t loc = utf8_locale();
    return loc ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc)) : c;
}
#endif

std::string format_local(std::chrono::system_clock::time_point now, const char* pattern) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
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

std::string path_to_utf8(const std::filesystem::path& path) {
    auto u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

std::filesystem::path utf8_to_path(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string trim(std::string_view utf8) {
    std::u32string cps = decode_lossy(utf8);
    std::size_t begin = 0, end = cps.size();
    while (begin < end && is_unicode_space(cps[begin])) ++begin;
    while (end > begin && is_unicode_space(cps[end - 1])) --end;
    if (begin == 0 && end == cps.size() && is_valid_utf8(utf8)) return std::string(utf8);
    return encode(cps.substr(begin, end - begin));
}

std::string to_lower(std::string_view utf8) {
    std::u32string cps = decode_lossy(utf8);
    for (char32_t& c : cps) {
        if (c < 0x80) {
            if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
        } else {
            c = lower_code_point(c);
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
    if (suffix.size() > text.size()) return false;
    return ascii_lower(text.substr(text.size() - suffix.size())) == ascii_lower(suffix);
}

std::size_t code_point_count(std::string_view utf8) {
    return decode_lossy(utf8).size();
}

std::string mask_secret(std::string_view utf8) {
    return std::string(code_point_count(utf8), '*');
}

std::string iso_timestamp_now() {
    auto now = std::chrono::system_clock::now();
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
    if (micros < 0) micros += 1000000;
    std::string stamp = format_local(now, "%Y-%m-%dT%H:%M:%S");
    if (micros != 0) stamp += fmt::format(".{:06d}", micros);
    return stamp;
}

std::string compact_timestamp_now() {
    return format_local(std::chrono::system_clock::now(), "%Y%m%d_%H%M%S");
}

}  // namespace morvik::text
