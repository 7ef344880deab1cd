#include "shell/browser_app_window.hpp"

#include <cstdio>
#include <memory>
#include <thread>

#include <windows.h>
#include <shellapi.h>

#include "morvik_core/logging_config.hpp"
#include "morvik_core/platform/handle_win32.hpp"
#include "morvik_core/platform/stop_requests.hpp"
#include "morvik_core/text.hpp"
#include "shell/loopback_page.hpp"
#include "shell/registry_win32.hpp"
#include "shell/webview2_rules.hpp"
#include "shell/window_frame_win32.hpp"

namespace morvik::shell {
namespace {

using platform::Handle;

std::wstring wide(std::string_view utf8) { return text::utf8_to_path(utf8).wstring(); }

// failure: why WebView2 could not start, as its shell said; empty when it was not tried.
void explain_failed_runtime(const std::string& failure) {
    bool missing = failure.empty() || failure.find("未找到") != std::string::npos;
    std::string what = missing ? "未找到 Microsoft Edge WebView2 运行时，程序窗口无法显示。"
                               : "Microsoft Edge WebView2 运行时无法启动（" + failure + "），程序窗口无法显示。";
    std::string remedy = missing ? "安装运行时后重新启动程序即可使用程序窗口。运行时的官方下载地址：\n"
                                 : "重新安装或修复运行时后重新启动程序即可使用程序窗口。运行时的官方下载地址：\n";
    // On a thread of its own: the page is served while the box is open.
    std::thread([what, remedy] {
        std::wstring text = wide(what + "\n\n程序已改用浏览器的应用窗口打开页面，功能不受影响。\n" + remedy +
                                 std::string(webview2::RUNTIME_DOWNLOAD_ADDRESS) + "\n\n现在打开下载页面吗？");
        int answer = MessageBoxW(nullptr, text.c_str(), L"morvik", MB_YESNO | MB_ICONINFORMATION | MB_SETFOREGROUND);
        if (answer == IDYES) {
            ShellExecuteW(nullptr, L"open", wide(webview2::RUNTIME_DOWNLOAD_ADDRESS).c_str(), nullptr, nullptr,
                          SW_SHOWNORMAL);
        }
    }).detach();
}

// The browser's process, started on the page with a profile of the program's own; none when
// it cannot start.
Handle open_app_window(const std::filesystem::path& browser, const std::string& address, const WindowRect& place,
                       const std::filesystem::path& profile) {
    std::wstring command =
        webview2::app_window_command(browser, address, place.left, place.top, place.width, place.height, profile);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(browser.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return {};
    }
    CloseHandle(process.hThread);
    return Handle(process.hProcess);
}

// Without a browser window: the address in a box the player can copy it from. The program
// serves while the box is open; false when no box could be shown (no desktop to show it on:
// the box comes back at once).
bool show_address_until_closed(const std::string& address) {
    std::wstring text = wide("未找到 Microsoft Edge 或 Google Chrome。请在浏览器中打开以下地址使用 morvik：\n\n" + address +
                             "\n\n（按 Ctrl+C 可复制本窗口的文字。）\n关闭本窗口后 morvik 将退出。");
    ULONGLONG shown = GetTickCount64();
    int answer = MessageBoxW(nullptr, text.c_str(), L"morvik", MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
    return answer != 0 && GetTickCount64() - shown > 500;
}

// A browser that ends this soon handed the page to a copy of itself already running.
constexpr DWORD HANDED_OVER_MS = 3000;

}  // namespace

void run_in_browser_window(Workspace& workspace, const std::filesystem::path& frontend_folder,
                           const WindowOptions& options) {
    auto log = logger();
    // Shared with the thread that waits for a stop request, which outlives this call.
    auto page = std::make_shared<LoopbackPage>(workspace, frontend_folder, new_page_secret());
    if (page->bind(0) == 0) throw ShellError("无法启动本地页面服务");
    explain_failed_runtime(options.engine_failure);
    std::thread server([page] { page->serve(); });
    std::thread([page] {
        platform::wait_for_stop_request();
        page->stop();
    }).detach();

    // The address carries the secret: it goes to the browser, the box or standard output, never to the log.
    std::string address = page->address();
    auto browser = webview2::find_app_browser(read_registry, is_file);
    WindowRect place = centred_on_main_screen(options.width, options.height, 96);
    Handle process;
    if (browser) process = open_app_window(*browser, address, place, workspace.at("cache/browser-window"));
    bool browser_window = false;
    if (process) {
        log->info("已在浏览器应用窗口中打开页面: {}", text::path_to_utf8(*browser));
        // The program ends with the browser window the player closes.
        browser_window = WaitForSingleObject(process.get(), HANDED_OVER_MS) == WAIT_TIMEOUT;
        if (browser_window) WaitForSingleObject(process.get(), INFINITE);
    }
    if (!browser_window) {
        log->warn("未能打开浏览器应用窗口，页面地址显示在消息框和标准输出中");
        std::printf("页面地址: %s\n", address.c_str());
        std::fflush(stdout);
        if (!show_address_until_closed(address)) platform::wait_for_stop_request();
    }
    page->stop();
    server.join();
}

}  // namespace morvik::shell
