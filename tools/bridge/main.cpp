// morvik_bridge PORT: the back end without a window, serving the call table and web/
// on 127.0.0.1:PORT, for tests, the page's browser tests and machines without a display.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <pthread.h>
#include <thread>

#include <httplib.h>

#include "image_server.hpp"
#include "morvik_core/constants.hpp"
#include "morvik_core/handlers.hpp"
#include "morvik_core/logging_config.hpp"
#include "morvik_core/startup.hpp"
#include "morvik_core/text.hpp"

namespace {

using morvik::Json;

// Requests from a page of another origin never reach the calls.
bool origin_allowed(const httplib::Request& request, int port) {
    if (!request.has_header("Origin")) return true;
    std::string origin = request.get_header_value("Origin");
    std::string suffix = ":" + std::to_string(port);
    return origin == "http://127.0.0.1" + suffix || origin == "http://localhost" + suffix;
}

void serve_call(const httplib::Request& request, httplib::Response& response, int port, std::mutex& one_at_a_time) {
    if (!origin_allowed(request, port)) {
        response.status = 403;
        response.set_content("来源不被允许", "text/plain; charset=utf-8");
        return;
    }
    const std::string name = request.matches[1];
    const auto* entry = morvik::handlers::find_call(name);
    if (!entry) {
        response.status = 404;
        response.set_content("未知的接口: " + name, "text/plain; charset=utf-8");
        return;
    }
    Json arguments;
    try {
        arguments = morvik::json_io::parse(request.body);
    } catch (const std::exception&) {
        arguments = nullptr;
    }
    if (!arguments.is_array()) {
        response.status = 400;
        response.set_content("请求体必须是 JSON 数组", "text/plain; charset=utf-8");
        return;
    }
    try {
        std::lock_guard lock(one_at_a_time);
        Json result = morvik::handlers::invoke(*entry, arguments);
        response.set_content(result.dump(-1, ' ', false, Json::error_handler_t::replace),
                             "application/json; charset=utf-8");
    } catch (const morvik::handlers::ArgumentMismatch& mismatch) {
        response.status = 400;
        response.set_content(mismatch.what(), "text/plain; charset=utf-8");
    }
}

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

    // SIGTERM and SIGINT are taken by one thread that stops the server.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    morvik::startup::set_library_folders(morvik::startup::library_folders_for(argv[0]));
    morvik::startup::run_load_phase();
    auto log = morvik::logger();
    log->info("===== 应用启动 =====");
    morvik::startup::_ensure_runtime_files();
    morvik::image_server::_start_background_services();

    httplib::Server server;
    std::mutex one_at_a_time;
    server.Post(R"(/api/([A-Za-z0-9_]+))", [&](const httplib::Request& request, httplib::Response& response) {
        serve_call(request, response, port, one_at_a_time);
    });
    server.set_mount_point("/", "web");
    server.set_file_extension_and_mimetype_mapping("js", "text/javascript");
    server.set_file_extension_and_mimetype_mapping("mjs", "text/javascript");

    std::thread stopper([&] {
        int received = 0;
        sigwait(&stop_signals, &received);
        server.stop();
    });
    stopper.detach();

    if (!server.bind_to_port("127.0.0.1", port)) {
        log->critical("测试桥无法监听 127.0.0.1:{}", port);
        return 1;
    }
    log->info("测试桥已就绪: http://127.0.0.1:{}/", port);
    server.listen_after_bind();
    log->info("测试桥已停止");
    morvik::constants::ONLINE_MOD_IMAGE_EXECUTOR().finish();
    return 0;
}
