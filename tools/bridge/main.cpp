// morvik_bridge PORT: the back end without a window, serving the call table and web/
// on 127.0.0.1:PORT, for tests, the page's browser tests and machines without a display.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

#include "morvik_core/logging_config.hpp"
#include "morvik_core/platform/stop_requests.hpp"
#include "morvik_core/startup.hpp"
#include "program.hpp"
#include "shell/loopback_page.hpp"

namespace {

// The call table and the page's files over loopback HTTP, until a stop is requested.
class Bridge final : public morvik::program::FrontEnd {
public:
    explicit Bridge(int port) : port_(port) {}

    int run(morvik::Workspace& workspace) override {
        auto log = morvik::logger();
        morvik::shell::LoopbackPage page(workspace, workspace.at(morvik::startup::FRONTEND_FOLDER), std::nullopt);
        if (page.bind(port_) == 0) {
            log->critical("测试桥无法监听 127.0.0.1:{}", port_);
            return 1;
        }
        std::thread stopper([&page] {
            morvik::platform::wait_for_stop_request();
            page.stop();
        });
        stopper.detach();
        log->info("测试桥已就绪: http://127.0.0.1:{}/", port_);
        page.serve();
        log->info("测试桥已停止");
        return 0;
    }

private:
    int port_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: morvik_bridge PORT\n";
        return 2;
    }
    int port = std::atoi(argv[1]);
    if (port <= 0 || port > 65535) {
        std::cerr << "morvik_bridge: invalid port " << argv[1] << "\n";
        return 2;
    }

    // A stop request is taken by one thread that stops the server.
    morvik::platform::take_stop_requests();

    std::error_code ec;
    std::filesystem::path working_folder = std::filesystem::current_path(ec);
    if (ec) {
        std::cerr << "morvik_bridge: " << ec.message() << "\n";
        return 1;
    }
    morvik::Workspace workspace(working_folder);
    Bridge bridge(port);
    int status = morvik::program::run(workspace, morvik::startup::library_folders_for(argv[0]), bridge);
    // As in the program: the loopback image server's thread is abandoned, not torn down.
    std::fflush(nullptr);
    std::_Exit(status);
}
