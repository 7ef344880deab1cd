#include "text_case.hpp"

#include <windows.h>

namespace morvik::platform {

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

}  // namespace morvik::platform
