#pragma once
// What the page may load, where it may go and who may call the back end. Shared by every
// window backend and the bridge; no GUI here, so the rules are tested without a display.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace morvik::shell {

// The page's own origin: files of the front-end folder are served under it.
inline constexpr std::string_view APP_SCHEME = "morvik";
inline constexpr std::string_view APP_ORIGIN = "morvik://app";

// Sent with every page file: only the page's own files run, images may come from the web
// and the loopback image server, and nothing can be framed, fetched or posted elsewhere.
extern const std::string CONTENT_SECURITY_POLICY;

// "index.html" -> "morvik://app/index.html" (segments percent-encoded).
std::string page_address(std::string_view page);

// A document of the app's origin ("morvik://app/..."). The window answers calls only from these.
bool is_app_address(std::string_view uri);

enum class NavigationVerdict {
    stay,             // the app's own page: load it in the window
    open_in_browser,  // http or https: hand it to the default browser, never load it here
    refuse,           // anything else (file:, data:, javascript:, other origins): do nothing
};
NavigationVerdict judge_navigation(std::string_view uri);

// The file of the front-end folder an app address names; none for another origin, a
// malformed escape, an encoded separator or NUL, or a step out of the folder. "/" gives index.html.
std::optional<std::filesystem::path> resolve_page_file(const std::filesystem::path& root, std::string_view uri);

// Content type of a page file by its extension ("application/octet-stream" when unknown).
std::string content_type_for(const std::filesystem::path& file);

// The bridge answers a browser only from its own loopback origin; a request without an
// Origin header comes from a tool (curl, tests), not from a page, and is let through.
bool loopback_origin_allowed(std::optional<std::string_view> origin, int port);

// The Host a loopback server on port accepts: "127.0.0.1:port" or "localhost:port". Any other
// name is a page that had a name of its own point at the loopback (DNS rebinding).
bool loopback_host_allowed(std::string_view host, int port);

// An origin the program's own page has: the window's ("morvik://app", or WebView2's virtual
// host), or a loopback page of the bridge or the browser app window ("http://127.0.0.1:N").
bool is_own_page_origin(std::string_view origin);

}  // namespace morvik::shell
