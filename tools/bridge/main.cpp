// morvik_bridge PORT: the back end without a window, serving the call table and web/
// on 127.0.0.1:PORT, for tests, the page's browser tests and machines without a display.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <thread>

#include <httplib.h>

#include "morvik_core/handlers.hpp"
#include "morvik_core/logging_config.hpp"
#include "morvik_core/startup.hpp"
#include "morvik_core/text.hpp"
#include "program.hpp"
#include "shell/call_channel.hpp"
#include "shell/page_rules.hpp"

namespace {

using morvik::Json;

void reply_text(httplib::Response& response, int status, const std::string& text) {
    response.status = status;
    response.set_content(text, "text/plain; charset=utf-8");
}

void serve_call(morvik::Workspace& workspace, const httplib::Request& request, httplib::Response& response, int port,
                std::mutex& one_at_a_time) {
    // Requests from a page of another origin never reach the calls.
    std::optional<std::string> origin;
    if (request.has_header("Origin")) origin = request.get_header_value("Origin");
    if (!morvik::shell::loopback_origin_allowed(origin, port)) return reply_text(response, 403, "来源不被允许");

    Json arguments;
    try {
        arguments = morvik::json_io::parse_owned(request.body);
    } catch (const std::exception&) {
        arguments = nullptr;
    }
    using Kind = morvik::shell::CallOutcome::Kind;
    // Calls run one at a time, as in the window.
    std::unique_lock lock(one_at_a_time);
    auto outcome = morvik::shell::carry_call(workspace, morvik::handlers::all_calls(), request.matches[1].str(),
                                            std::move(arguments));
    lock.unlock();
    switch (outcome.kind) {
        case Kind::answered:
            response.set_content(outcome.result.dump(-1, ' ', false, Json::error_handler_t::replace),
                                 "application/json; charset=utf-8");
            return;
        case Kind::unknown_call: return reply_text(response, 404, outcome.message);
        case Kind::not_an_array: return reply_text(response, 400, "请求体必须是 JSON 数组");
        case Kind::argument_mismatch: return reply_text(response, 400, outcome.message);
        case Kind::internal_failure: return reply_text(response, 500, outcome.message);
    }
}

// The call table and the page's files over loopback HTTP, until SIGTERM or SIGINT.
class Bridge final : public morvik::program::FrontEnd {
public:
    Bridge(int port, const sigset_t& stop_signals) : port_(port), stop_signals_(stop_signals) {}

    int run(morvik::Workspace& workspace) override {
        auto log = morvik::logger();
        httplib::Server server;
        std::mutex one_at_a_time;
        server.Post(R"(/api/([A-Za-z0-9_]+))", [&](const httplib::Request& request, httplib::Response& response) {
            serve_call(workspace, request, response, port_, one_at_a_time);
        });
        server.set_mount_point("/", morvik::text::path_to_utf8(workspace.at(morvik::startup::FRONTEND_FOLDER)));
        server.set_file_extension_and_mimetype_mapping("js", "text/javascript");
        server.set_file_extension_and_mimetype_mapping("mjs", "text/javascript");
        // The page gets the same policy here as in the window, so its browser tests meet it too.
        server.set_file_request_handler([](const httplib::Request&, httplib::Response& response) {
            response.set_header("Content-Security-Policy", morvik::shell::CONTENT_SECURITY_POLICY);
            response.set_header("X-Content-Type-Options", "nosniff");
        });

        std::thread stopper([&] {
            int received = 0;
            sigwait(&stop_signals_, &received);
            server.stop();
        });
        stopper.detach();

        if (!server.bind_to_port("127.0.0.1", port_)) {
            log->critical("测试桥无法监听 127.0.0.1:{}", port_);
            return 1;
        }
        log->info("测试桥已就绪: http://127.0.0.1:{}/", port_);
        server.listen_after_bind();
        log->info("测试桥已停止");
        return 0;
    }

private:
    int port_;
    sigset_t stop_signals_;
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

    // SIGTERM and SIGINT are taken by one thread that stops the server; blocked before any
    // other thread starts, so that every thread inherits the mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    std::error_code ec;
    std::filesystem::path working_folder = std::filesystem::current_path(ec);
    if (ec) {
        std::cerr << "morvik_bridge: " << ec.message() << "\n";
        return 1;
    }
    morvik::Workspace workspace(working_folder);
    Bridge bridge(port, stop_signals);
    int status = morvik::program::run(workspace, morvik::startup::library_folders_for(argv[0]), bridge);
    // As in the program: the loopback image server's thread is abandoned, not torn down.
    std::fflush(nullptr);
    std::_Exit(status);
}
