#include "charset.hpp"

#include <windows.h>

#include <cctype>
#include <map>

namespace morvik::platform {
namespace {

// Windows converts by code page, not by name: the charsets the catalogue may declare.
UINT code_page_of(std::string name) {
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static const std::map<std::string, UINT> pages = {
        {"GB18030", 54936}, {"ISO-8859-1", 28591}, {"BIG5", 950}, {"SHIFT_JIS", 932},
        {"EUC-KR", 51949}, {"WINDOWS-1252", 1252}, {"UTF-16LE", 1200}, {"US-ASCII", 20127}};
    auto found = pages.find(name);
    return found == pages.end() ? 0 : found->second;
}

}  // namespace

bool convert_to_utf8(std::string_view bytes, const std::string& charset, std::string& out) {
    UINT page = code_page_of(charset);
    if (page == 0) return false;
    out.clear();
    if (bytes.empty()) return true;
    // Undecodable bytes come out as U+FFFD, as the converter does without MB_ERR_INVALID_CHARS.
    int length = MultiByteToWideChar(page, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(page, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), length);
    int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, out.data(), size, nullptr, nullptr);
    return true;
}

}  // namespace morvik::platform
