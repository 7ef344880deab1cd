/*
 * Decides by text alone which addresses, files, origins and hosts belong to the program's page.
 * is_app_address is the base: judge_navigation uses it to keep a navigation in the window, and
 * resolve_page_file to accept an address before it splits, decodes and checks the path.
 * page_address goes the other way and encodes a page name into such an address. The origin and
 * host checks compare whole strings, and what fits no rule is refused. Nothing here touches the
 * disk or keeps state between calls.
 */
#include "page_rules.hpp"
#include "webview2_rules.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "morvik_core/text.hpp"

namespace fs = std::filesystem;

namespace morvik::shell {
namespace {

// The policy below names this address for images and for connections; its port is fixed, unlike
// the one LoopbackPage may be given.
constexpr std::string_view LOOPBACK_SERVER = "http://127.0.0.1:5000";

bool starts_with_ignore_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text::ascii_lower(text.substr(0, prefix.size())) == prefix;
}

// -1 marks a character that is no hex digit; percent_decode relies on it to refuse the escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Written by hand to be strict: a malformed escape refuses the address instead of passing through.
std::optional<std::string> percent_decode(std::string_view encoded) {
    std::string decoded;
    decoded.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            decoded += encoded[i];
            continue;
        }
        // Both digits must exist: "%4" has size 2, and 0 + 2 >= 2 refuses it, while "%41" has size
        // 3 and goes on.
        if (i + 2 >= encoded.size()) return std::nullopt;
        int high = hex_value(encoded[i + 1]);
        int low = hex_value(encoded[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // "%41" gives 4 * 16 + 1 = 65, the letter "A". The loop's own ++i steps over the last
        // digit after i += 2.
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}

// A character the default browser may receive as it stands: printable ASCII but blank and quotes.
bool plain_url_character(char c) {
    // Bytes of non-ASCII text fail whether char is signed or not: they are negative in one case
    // and at least 0x80 in the other.
    return c > 0x20 && c < 0x7f && c != '"' && c != '\'' && c != '`' && c != '\\' && c != '<' && c != '>';
}

}  // namespace

// A std::string at namespace scope is built during start-up, so a static initialiser in another
// source file must not read it: it may run earlier.
const std::string CONTENT_SECURITY_POLICY =
    "default-src 'self'; script-src 'self'; style-src 'self'; font-src 'self' data:; "
    // Catalogue previews show from their own https address until the image cache holds them.
    "img-src 'self' data: blob: https: " + std::string(LOOPBACK_SERVER) + "; "
    "connect-src 'self' " + std::string(LOOPBACK_SERVER) + "; "
    "media-src 'self'; worker-src 'self'; object-src 'none'; frame-src 'none'; "
    "frame-ancestors 'none'; base-uri 'none'; form-action 'none'";

// Bytes are read as unsigned char because a negative value would index HEX out of range. "/" stays
// as it is to keep folders apart; a blank becomes "%20", and the UTF-8 bytes C3 A9 become
// "%C3%A9".
std::string page_address(std::string_view page) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string address = std::string(APP_ORIGIN) + "/";
    for (unsigned char c : page) {
        bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~' || c == '/';
        if (unreserved) {
            address += static_cast<char>(c);
        } else {
            address += '%';
            address += HEX[c >> 4];
            address += HEX[c & 0xf];
        }
    }
    return address;
}

bool is_app_address(std::string_view uri) {
    // The "/" after the host matters: "morvik://app.other/" and "morvik://app@other/" are not ours.
    std::string prefix = std::string(APP_ORIGIN) + "/";
    return starts_with_ignore_case(uri, prefix);
}

// The app's own address is tested first, as its scheme is not a web one and would otherwise be
// refused.
NavigationVerdict judge_navigation(std::string_view uri) {
    if (is_app_address(uri)) return NavigationVerdict::stay;
    bool web = starts_with_ignore_case(uri, "https://") || starts_with_ignore_case(uri, "http://");
    if (!web) return NavigationVerdict::refuse;
    std::size_t host_start = uri.find("//") + 2;
    if (host_start >= uri.size() || uri[host_start] == '/') return NavigationVerdict::refuse;
    // The whole address is checked and refused on the first bad character, not repaired; non-ASCII
    // parts must arrive already encoded.
    for (char c : uri) {
        if (!plain_url_character(c)) return NavigationVerdict::refuse;
    }
    return NavigationVerdict::open_in_browser;
}

// Works on the text only; whether the file exists is left to the caller.
std::optional<fs::path> resolve_page_file(const fs::path& root, std::string_view uri) {
    if (!is_app_address(uri)) return std::nullopt;
    std::string_view path = uri.substr(APP_ORIGIN.size() + 1);
    path = path.substr(0, path.find_first_of("?#"));
    if (path.empty()) path = "index.html";

    fs::path file = root;
    std::size_t start = 0;
    // "<=" lets the last segment through even when it is empty: "a/" gives "a", then "", and start
    // becomes 3, past the size of 2.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        // Split first, decode after: "a%2Fb" stays one segment, whose decoded "/" is then refused.
        // The reverse order would take it for two folders.
        auto segment = percent_decode(path.substr(start, end - start));
        if (!segment) return std::nullopt;
        // A decoded separator, NUL or drive colon would change which file is meant.
        if (segment->find_first_of(std::string_view("/\\:\0", 4)) != std::string::npos) return std::nullopt;
        // Tested after decoding, so "%2e%2e" is refused as well.
        if (*segment == "..") return std::nullopt;
        // Empty and "." segments add nothing, so "a//./b" gives the same file as "a/b".
        if (!segment->empty() && *segment != ".") file /= text::utf8_to_path(*segment);
        start = end + 1;
    }
    if (file == root) return std::nullopt;
    return file;
}

std::string content_type_for(const fs::path& file) {
    // The size must match the number of rows: a spare element would be a pair of empty strings and
    // would match a file without an extension.
    static const std::array<std::pair<std::string_view, std::string_view>, 17> TYPES{{
        {".html", "text/html"},
        {".htm", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".txt", "text/plain"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
    }};
    // Only the last extension counts, in any case: "A.PNG" is image/png.
    std::string extension = text::ascii_lower(text::path_to_utf8(file.extension()));
    for (const auto& [suffix, type] : TYPES) {
        if (extension == suffix) return std::string(type);
    }
    return "application/octet-stream";
}

// The comparison is exact, so "https", another port or the origin "null" is refused.
bool loopback_origin_allowed(std::optional<std::string_view> origin, int port) {
    if (!origin) return true;
    return *origin == fmt::format("http://127.0.0.1:{}", port) || *origin == fmt::format("http://localhost:{}", port);
}

bool loopback_host_allowed(std::string_view host, int port) {
    return host == fmt::format("127.0.0.1:{}", port) || host == fmt::format("localhost:{}", port);
}

bool is_own_page_origin(std::string_view origin) {
    if (origin == APP_ORIGIN || origin == "https://" + std::string(webview2::VIRTUAL_HOST)) return true;
    for (std::string_view loopback : {"http://127.0.0.1:", "http://localhost:"}) {
        if (origin.substr(0, loopback.size()) != loopback) continue;
        std::string_view port = origin.substr(loopback.size());
        return !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string_view::npos;
    }
    return false;
}

}  // namespace morvik::shell
