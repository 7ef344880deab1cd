// morvik: the load phase, then the start-up sequence; the window runs until it is closed.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>

#include "morvik_core/constants.hpp"
#include "morvik_core/handlers.hpp"
#include "morvik_core/logging_config.hpp"
#include "morvik_core/platform/instance_lock.hpp"
#include "morvik_core/platform/program_folders.hpp"
#include "morvik_core/startup.hpp"
#include "program.hpp"
#include "shell/window_shell.hpp"

namespace fs = std::filesystem;

namespace {

using morvik::Workspace;
using morvik::shell::WindowOptions;
using morvik::shell::WindowShell;

const WindowOptions MAIN_WINDOW{"index.html", 1300, 700, 100, 100, "edge"};

class Window final : public morvik::program::FrontEnd {
public:
    explicit Window(fs::path frontend_folder) : frontend_folder_(std::move(frontend_folder)) {}

    void initialise(Workspace& workspace) override {
        auto log = morvik::logger();
        try {
            shell_->initialise(frontend_folder_);
            log->info("已使用前端目录 'web' 初始化窗口外壳");
        } catch (...) {
            log->error("窗口外壳初始化失败: {}", morvik::logging_config::error_message(std::current_exception()));
            throw;
        }
        shell_->expose(workspace, morvik::handlers::all_calls());
    }

    // The running window comes to the front where the system allows; otherwise a message box.
    void tell_already_running(Workspace& workspace, const std::string& message) override {
        if (morvik::platform::bring_holder_to_front(workspace.at(morvik::constants::INSTANCE_LOCK_FILE))) return;
        if (!morvik::shell::show_message_box("morvik", message)) FrontEnd::tell_already_running(workspace, message);
    }

    int run(Workspace&) override {
        try {
            shell_->start(MAIN_WINDOW);
        } catch (const std::exception& error) {
            morvik::logger()->warn("Edge 浏览器不可用，尝试使用默认模式: {}", error.what());
            WindowOptions fallback = MAIN_WINDOW;
            fallback.mode.reset();
            shell_->start(fallback);
        }
        return 0;
    }

private:
    fs::path frontend_folder_;
    std::unique_ptr<WindowShell> shell_ = morvik::shell::create_window_shell();
};

}  // namespace

// The entry point of each platform (entry_posix.cpp, entry_win32.cpp) calls this.
int morvik_main() {
    morvik::platform::ProgramFolders folders;
    try {
        folders = morvik::platform::program_folders();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "morvik: %s\n", error.what());
        return 1;
    }
    Workspace workspace(folders.working_folder);
    Window window(folders.frontend_folder);
    int status = morvik::program::run(workspace, morvik::startup::library_folders_for(folders.executable), window);
    // The loopback server's thread is abandoned, as a background thread; tearing down objects
    // under it could crash the exit, so the process ends here.
    std::fflush(nullptr);
    std::_Exit(status);
}
