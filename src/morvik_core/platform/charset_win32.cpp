#include "charset.hpp"

#include <windows.h>

#include <cctype>
#include <map>
#include <optional>
#include <string>

namespace morvik::platform {
namespace {

// UTF-16LE has a code page number (1200) that only managed code knows: the conversion functions
// refuse it, so its text is taken as wide characters directly.
constexpr UINT UTF_16LE = 1200;

// Windows converts by code page, not by name: the charsets the catalogue may declare.
UINT code_page_of(std::string name) {
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static const std::map<std::string, UINT> pages = {
        {"GB18030", 54936}, {"GBK", 936}, {"GB2312", 936}, {"ISO-8859-1", 28591}, {"BIG5", 950}, {"SHIFT_JIS", 932},
        {"EUC-KR", 51949}, {"WINDOWS-1252", 1252}, {"UTF-16LE", UTF_16LE}, {"US-ASCII", 20127}};
    auto found = pages.find(name);
    return found == pages.end() ? 0 : found->second;
}

// The wide characters of bytes wholly valid in the code page; none when some are not.
std::optional<std::wstring> to_wide(UINT page, std::string_view bytes) {
    if (bytes.empty()) return std::wstring();
    if (page == UTF_16LE) {
        if (bytes.size() % 2) return std::nullopt;
        std::wstring wide(bytes.size() / 2, L'\0');
        for (std::size_t i = 0; i < wide.size(); ++i) {
            wide[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                           (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
        }
        return wide;
    }
    int size = static_cast<int>(bytes.size());
    int length = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (length <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(), length);
    return wide;
}

}  // namespace

bool convert_to_utf8(std::string_view bytes, const std::string& charset, std::string& out) {
    UINT page = code_page_of(charset);
    if (page == 0) return false;
    out.clear();
    std::wstring wide;
    if (auto whole = to_wide(page, bytes)) {
        wide = std::move(*whole);
    } else {
        // Some bytes are invalid (what the converter makes of them differs by code page): one
        // character at a time, at most four bytes (GB18030), and a byte that starts none
        // becomes U+FFFD.
        for (std::size_t at = 0; at < bytes.size();) {
            std::size_t length = 1;
            std::optional<std::wstring> character;
            for (; length <= 4 && at + length <= bytes.size(); ++length) {
                if ((character = to_wide(page, bytes.substr(at, length)))) break;
            }
            if (character) {
                wide += *character;
                at += length;
            } else {
                wide += L'\xFFFD';
                ++at;
            }
        }
    }
    if (wide.empty()) return true;
    int length = static_cast<int>(wide.size());
    int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, out.data(), size, nullptr, nullptr);
    return true;
}

bool convert_from_utf8(std::string_view utf8, const std::string& charset, std::string& out) {
    UINT page = code_page_of(charset);
    auto wide = to_wide(CP_UTF8, utf8);
    if (page == 0 || !wide) return false;
    out.clear();
    if (wide->empty()) return true;
    int length = static_cast<int>(wide->size());
    if (page == UTF_16LE) {
        for (wchar_t c : *wide) {
            out += static_cast<char>(c & 0xFF);
            out += static_cast<char>((c >> 8) & 0xFF);
        }
        return true;
    }
    // GB18030 holds every character, and Windows refuses the lossy flag for it.
    BOOL lossy = FALSE;
    BOOL* used_default = page == 54936 ? nullptr : &lossy;
    int size = WideCharToMultiByte(page, 0, wide->data(), length, nullptr, 0, nullptr, used_default);
    if (size <= 0 || lossy) return false;
    out.resize(static_cast<std::size_t>(size));
    WideCharToMultiByte(page, 0, wide->data(), length, out.data(), size, nullptr, nullptr);
    return true;
}

}  // namespace morvik::platform
