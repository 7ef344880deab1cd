// morvik: the load phase, then the start-up sequence; the window runs until it is closed.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>

#include "image_server.hpp"
#include "morvik_core/constants.hpp"
#include "morvik_core/handlers.hpp"
#include "morvik_core/logging_config.hpp"
#include "morvik_core/startup.hpp"
#include "shell/window_shell.hpp"

namespace fs = std::filesystem;

namespace {

using morvik::shell::WindowOptions;
using morvik::shell::WindowShell;

const WindowOptions MAIN_WINDOW{"index.html", 1300, 700, 100, 100, "edge"};

std::string error_text(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "未知错误";
    }
}

// An error that ends the program before the log can take it goes to standard error.
int end_with(const std::exception_ptr& error) {
    std::cerr << "morvik: " << morvik::logging_config::describe_trace(error) << std::endl;
    return 1;
}

void open_window(WindowShell& shell) {
    try {
        shell.start(MAIN_WINDOW);
    } catch (const std::exception& error) {
        morvik::logger()->warn("Edge 浏览器不可用，尝试使用默认模式: {}", error.what());
        WindowOptions fallback = MAIN_WINDOW;
        fallback.mode.reset();
        shell.start(fallback);
    }
}

int run() {
    try {
        morvik::startup::run_load_phase();
    } catch (...) {
        return end_with(std::current_exception());
    }
    auto log = morvik::logger();
    std::unique_ptr<WindowShell> shell = morvik::shell::create_window_shell();
    try {
        shell->initialise("web");
        log->info("已使用前端目录 'web' 初始化窗口外壳");
    } catch (...) {
        log->error("窗口外壳初始化失败: {}", error_text(std::current_exception()));
        return end_with(std::current_exception());
    }
    shell->expose(morvik::handlers::call_table());

    int status = 0;
    try {
        log->info("===== 应用启动 =====");
        morvik::startup::_ensure_runtime_files();
        morvik::image_server::_start_background_services();
        open_window(*shell);
    } catch (...) {
        std::exception_ptr error = std::current_exception();
        log->critical("启动失败: {}\n{}", error_text(error), morvik::logging_config::describe_trace(error));
        status = 1;
    }
    // Downloads already handed to the image pool are finished before the program ends.
    morvik::constants::ONLINE_MOD_IMAGE_EXECUTOR().finish();
    return status;
}

}  // namespace

int main(int, char** argv) {
    std::error_code ec;
    fs::path executable = fs::exists("/proc/self/exe", ec) ? fs::path("/proc/self/exe") : fs::path(argv[0]);
    morvik::startup::set_library_folders(morvik::startup::library_folders_for(executable));
    int status = run();
    // The loopback server's thread is abandoned, as a background thread; tearing down static
    // objects under it could crash the exit, so the process ends here.
    std::fflush(nullptr);
    std::_Exit(status);
}
