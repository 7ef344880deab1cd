#include "shell/browser_app_window.hpp"

#include <cstdio>
#include <thread>

#include <windows.h>
#include <shellapi.h>

#include "morvik_core/logging_config.hpp"
#include "morvik_core/platform/stop_requests.hpp"
#include "morvik_core/text.hpp"
#include "shell/loopback_page.hpp"
#include "shell/registry_win32.hpp"
#include "shell/webview2_rules.hpp"

namespace morvik::shell {
namespace {

std::wstring wide(std::string_view utf8) { return text::utf8_to_path(utf8).wstring(); }

void explain_missing_runtime() {
    // On a thread of its own: the page is served while the box is open.
    std::thread([] {
        std::wstring text = wide(
            "未找到 Microsoft Edge WebView2 运行时，程序窗口无法显示。\n\n"
            "程序已改用浏览器的应用窗口打开页面，功能不受影响。\n"
            "安装运行时后重新启动程序即可使用程序窗口。运行时的官方下载地址：\n" +
            std::string(webview2::RUNTIME_DOWNLOAD_ADDRESS) + "\n\n现在打开下载页面吗？");
        int answer = MessageBoxW(nullptr, text.c_str(), L"morvik", MB_YESNO | MB_ICONINFORMATION | MB_SETFOREGROUND);
        if (answer == IDYES) {
            ShellExecuteW(nullptr, L"open", wide(webview2::RUNTIME_DOWNLOAD_ADDRESS).c_str(), nullptr, nullptr,
                          SW_SHOWNORMAL);
        }
    }).detach();
}

bool open_app_window(const std::filesystem::path& browser, const std::string& address, const WindowOptions& options) {
    std::wstring command =
        webview2::app_window_command(browser, address, options.left, options.top, options.width, options.height);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(browser.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

}  // namespace

void run_in_browser_window(Workspace& workspace, const std::filesystem::path& frontend_folder,
                           const WindowOptions& options) {
    auto log = logger();
    LoopbackPage page(workspace, frontend_folder, new_page_secret());
    if (page.bind(0) == 0) throw ShellError("无法启动本地页面服务");
    explain_missing_runtime();

    // The address carries the secret: it goes to the browser or to standard output, never to the log.
    std::string address = page.address();
    auto browser = webview2::find_app_browser(read_registry, is_file);
    if (browser && open_app_window(*browser, address, options)) {
        log->info("已在浏览器应用窗口中打开页面: {}", text::path_to_utf8(*browser));
    } else {
        log->warn("未找到 Microsoft Edge 或 Google Chrome，请在浏览器中打开标准输出中的页面地址");
        std::printf("页面地址: %s\n", address.c_str());
        std::fflush(stdout);
    }
    std::thread([&page] {
        platform::wait_for_stop_request();
        page.stop();
    }).detach();
    page.serve();
}

}  // namespace morvik::shell
