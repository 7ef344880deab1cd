#include "charset.hpp"

#include <array>
#include <utility>

#include <windows.h>

namespace morvik::platform::charset {
namespace {

// Windows has no iconv: charset names map to code pages for MultiByteToWideChar.
std::optional<unsigned> code_page_of(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, unsigned>, 16> code_pages{{
        {"gb18030", 54936}, {"gbk", 54936}, {"gb2312", 54936}, {"x-gbk", 54936}, {"cp936", 54936},
        {"big5", 950}, {"shift_jis", 932}, {"sjis", 932}, {"euc-kr", 51949}, {"euc-jp", 20932},
        {"iso-8859-1", 28591}, {"latin-1", 28591}, {"latin1", 28591},
        {"windows-1252", 1252}, {"cp1252", 1252}, {"us-ascii", 20127},
    }};
    for (const auto& [known, code_page] : code_pages) {
        if (known == name) return code_page;
    }
    return std::nullopt;
}

// The wide characters of bytes that are wholly valid in the code page; empty when they are not.
std::optional<std::wstring> to_wide(unsigned code_page, std::string_view bytes) {
    if (bytes.empty()) return std::wstring();
    int size = static_cast<int>(bytes.size());
    int wide_size = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (wide_size <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
    MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), wide_size);
    return wide;
}

std::string to_utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    int wide_size = static_cast<int>(wide.size());
    int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size, out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace

std::optional<std::string> decode(std::string_view bytes, std::string_view name) {
    std::optional<unsigned> code_page = code_page_of(name);
    if (!code_page) return std::nullopt;
    if (auto whole = to_wide(*code_page, bytes)) return to_utf8(*whole);

    // Some bytes are invalid: one character at a time (the longest is four bytes, in GB18030),
    // and a byte that starts no character becomes U+FFFD.
    std::wstring wide;
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t length = 1;
        std::optional<std::wstring> character;
        for (; length <= 4 && at + length <= bytes.size(); ++length) {
            if ((character = to_wide(*code_page, bytes.substr(at, length)))) break;
        }
        if (character) {
            wide += *character;
            at += length;
        } else {
            wide += L'\xFFFD';
            ++at;
        }
    }
    return to_utf8(wide);
}

}  // namespace morvik::platform::charset
