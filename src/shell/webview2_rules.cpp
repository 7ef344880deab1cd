/*
 * Translates between the page's virtual host and the app's own origin, so that one set of
 * navigation and message rules serves this window too, and finds the browser pieces installed on
 * the machine. Navigations and the senders of posted messages both pass through as_app_address
 * before the shared rules see them. Registry and file access come in as functions, so the two
 * searches keep no state between calls. The command line for an app window is only built here, not
 * run.
 */
#include "shell/webview2_rules.hpp"

#include <array>
#include <cwctype>
#include <vector>

#include "morvik_core/text.hpp"

namespace morvik::shell::webview2 {
namespace {

std::string virtual_origin() { return "https://" + std::string(VIRTUAL_HOST); }

// The Evergreen runtime's client id in EdgeUpdate's registrations.
const std::wstring RUNTIME_KEY = L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// "130.0.2849.80" -> {130, 0, 2849, 80}; none for anything else, and for the "0.0.0.0" that a
// removed runtime leaves behind.
std::optional<std::vector<unsigned long>> version_parts(const std::wstring& version) {
    std::vector<unsigned long> parts;
    unsigned long part = 0;
    bool digits = false;
    // The added dot closes the last part, so nothing is left to do after the loop. An empty part,
    // as in "1..2" or after a trailing dot, meets a dot with no digits before it and gives none.
    for (wchar_t c : version + L".") {
        if (c >= L'0' && c <= L'9') {
            part = part * 10 + static_cast<unsigned long>(c - L'0');
            digits = true;
            // Checked after each digit, so part is at most 1000000 when the next digit comes and
            // the multiplication cannot overflow 32 bits.
            if (part > 1000000) return std::nullopt;
        } else if (c == L'.' && digits) {
            parts.push_back(part);
            part = 0;
            digits = false;
        } else {
            return std::nullopt;
        }
    }
    bool zero = true;
    for (unsigned long value : parts) zero = zero && value == 0;
    if (parts.size() != 4 || zero) return std::nullopt;
    return parts;
}

}  // namespace

std::string page_address(std::string_view page) {
    std::string app = shell::page_address(page);
    return virtual_origin() + app.substr(APP_ORIGIN.size());
}

std::optional<std::string> as_app_address(std::string_view uri) {
    std::string origin = virtual_origin();
    // Only the origin is compared without regard to case; the rest of the address keeps its
    // spelling.
    if (uri.size() < origin.size() || text::ascii_lower(uri.substr(0, origin.size())) != origin) return std::nullopt;
    std::string_view rest = uri.substr(origin.size());
    // "https://morvik.example.other/" and "https://morvik.example@other/" are not ours.
    if (rest.empty()) return std::string(APP_ORIGIN) + "/";
    // A port, a query or a longer host name directly after the origin gives none; only a path may
    // follow.
    if (rest.front() != '/') return std::nullopt;
    return std::string(APP_ORIGIN) + std::string(rest);
}

NavigationVerdict judge(std::string_view uri) {
    if (auto app = as_app_address(uri)) return judge_navigation(*app);
    // Addresses under the virtual host have returned already, so a stay from the shared rules is
    // turned into a refusal here. Other verdicts pass unchanged.
    NavigationVerdict verdict = judge_navigation(uri);
    return verdict == NavigationVerdict::stay ? NavigationVerdict::refuse : verdict;
}

RoutedMessage route_message(std::string_view source, std::optional<std::string> message, std::uint64_t page_load) {
    auto app = as_app_address(source);
    // The sender is judged before the message is looked at, so text from a foreign page is never
    // parsed.
    if (!app || !is_app_address(*app)) return {std::nullopt, "拒绝来自非应用页面的调用: " + text::to_valid_utf8(source)};
    if (!message) return {std::nullopt, "忽略无法识别的页面消息: 消息必须是文本"};
    try {
        PageCall call = read_page_call(std::move(*message));
        // The load number comes from the caller, not from the page's text.
        call.page_load = page_load;
        return {std::move(call), {}};
    } catch (const std::invalid_argument& error) {
        return {std::nullopt, std::string("忽略无法识别的页面消息: ") + error.what()};
    }
}

std::optional<Runtime> find_runtime(const RegistryReader& registry,
                                    const std::function<bool(const std::filesystem::path&)>& file_exists) {
    // A machine-wide install registers in the 32-bit view; a per-user one under the user.
    static constexpr std::array ROOTS{RegistryRoot::local_machine_32, RegistryRoot::local_machine_64,
                                      RegistryRoot::current_user};
    std::optional<Runtime> best;
    std::vector<unsigned long> best_parts;
    for (RegistryRoot root : ROOTS) {
        auto version = registry(root, RUNTIME_KEY, L"pv");
        auto location = registry(root, RUNTIME_KEY, L"location");
        if (!version || !location || location->empty()) continue;
        auto parts = version_parts(*version);
        if (!parts) continue;
        std::filesystem::path library =
            std::filesystem::path(*location) / *version / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
        // A registration without its library is skipped before the comparison, so it cannot hide
        // an older runtime that is complete.
        if (!file_exists(library)) continue;
        // The parts compare as numbers from the left: 130 beats 99, which as text would be the
        // other way round. On a tie the root listed first is kept.
        if (!best || *parts > best_parts) {
            best = Runtime{*version, library};
            best_parts = *parts;
        }
    }
    return best;
}

std::optional<std::filesystem::path> find_app_browser(const RegistryReader& registry,
                                                      const std::function<bool(const std::filesystem::path&)>& file_exists) {
    static constexpr std::array ROOTS{RegistryRoot::current_user, RegistryRoot::local_machine_64,
                                      RegistryRoot::local_machine_32};
    // The program is the outer loop, so Edge in any root is preferred to Chrome in the user's own.
    for (const wchar_t* program : {L"msedge.exe", L"chrome.exe"}) {
        std::wstring key = std::wstring(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\") + program;
        for (RegistryRoot root : ROOTS) {
            auto value = registry(root, key, L"");
            if (!value || value->empty()) continue;
            std::wstring path = *value;
            // Registrations are sometimes written quoted.
            if (path.size() >= 2 && path.front() == L'"' && path.back() == L'"') path = path.substr(1, path.size() - 2);
            // Only a full path: a bare name would be looked up in the current folder first.
            bool drive = path.size() > 3 && iswalpha(path[0]) && path[1] == L':' && path[2] == L'\\';
            // The test for a drive needs more than three characters, so "C:\" alone fails, as does
            // a network path that starts with two backslashes.
            std::filesystem::path browser(path);
            if (drive && file_exists(browser)) return browser;
        }
    }
    return std::nullopt;
}

std::wstring app_window_command(const std::filesystem::path& browser, std::string_view address, int left, int top,
                                int width, int height, const std::filesystem::path& profile) {
    // The quote opens before the switch's name and closes after the address, so the browser gets
    // the whole as one argument.
    std::wstring command = L"\"" + browser.wstring() + L"\" \"--app=";
    // The address is ours (loopback, port, hex secret): no quote or blank can be in it.
    for (char c : address) command += static_cast<wchar_t>(static_cast<unsigned char>(c));
    command += L"\" --window-position=" + std::to_wstring(left) + L"," + std::to_wstring(top) +
               L" --window-size=" + std::to_wstring(width) + L"," + std::to_wstring(height);
    // No Windows path holds a quote; a trailing backslash would escape the closing one.
    std::wstring folder = profile.wstring();
    while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    // Quoted as a whole like the address, since the folder's path may hold blanks.
    command += L" \"--user-data-dir=" + folder + L"\" --no-first-run --no-default-browser-check";
    return command;
}

}  // namespace morvik::shell::webview2
