#pragma once
// The Windows window's rules, without Windows: how its page address maps onto the app's
// origin, which posted messages become calls, and where the WebView2 runtime is installed.
// Kept apart from the window so that they are tested where no runtime can run.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/call_channel.hpp"
#include "shell/page_rules.hpp"

namespace morvik::shell::webview2 {

// WebView2 serves the front-end folder under this virtual host (a name reserved for
// examples, so no real site can ever answer for it).
inline constexpr std::string_view VIRTUAL_HOST = "morvik.example";

// "index.html" -> "https://morvik.example/index.html".
std::string page_address(std::string_view page);

// The same address under the app's origin ("morvik://app/..."), so that the shared rules
// judge it; none for any other address.
std::optional<std::string> as_app_address(std::string_view uri);

// Where a navigation of the window may go. An address of the app's own scheme is refused
// here: in this window the page lives under the virtual host.
NavigationVerdict judge(std::string_view uri);

// What becomes of a message the page posted: a call for the queue, or a reason to drop it.
struct RoutedMessage {
    std::optional<PageCall> call;
    std::string refusal;  // when there is no call, why (for the log)
};
// `source` is the address of the document that posted; `message` its text, none when the
// page posted something other than a string.
RoutedMessage route_message(std::string_view source, std::optional<std::string> message, std::uint64_t page_load);

// Where the installed Evergreen runtime is registered.
enum class RegistryRoot { local_machine_32, local_machine_64, current_user };
// Reads a text value; none when the key or the value is missing.
using RegistryReader =
    std::function<std::optional<std::wstring>(RegistryRoot root, const std::wstring& key, const std::wstring& name)>;

struct Runtime {
    std::wstring version;
    std::filesystem::path client_library;  // EmbeddedBrowserWebView.dll
};

// The newest registered runtime whose client library is there; none when there is none.
std::optional<Runtime> find_runtime(const RegistryReader& registry,
                                    const std::function<bool(const std::filesystem::path&)>& file_exists);

// Without the runtime: the installed Edge, else Chrome, by its "App Paths" registration
// (per user first); none when neither is there.
std::optional<std::filesystem::path> find_app_browser(const RegistryReader& registry,
                                                      const std::function<bool(const std::filesystem::path&)>& file_exists);

// The command line that opens the address in an app window of the browser, placed and sized
// as the program's window would be. The browser keeps its data in profile, a folder of the
// program's own: a browser of its own, whose process ends when the player closes the window.
std::wstring app_window_command(const std::filesystem::path& browser, std::string_view address, int left, int top,
                                int width, int height, const std::filesystem::path& profile);

// Where the user gets the runtime.
inline constexpr std::string_view RUNTIME_DOWNLOAD_ADDRESS = "https://developer.microsoft.com/zh-cn/microsoft-edge/webview2/";

}  // namespace morvik::shell::webview2
