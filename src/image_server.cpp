#include "image_server.hpp"

#include <string_view>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>

#include "morvik_core/constants.hpp"
#include "morvik_core/json_io.hpp"
#include "morvik_core/logging_config.hpp"
#include "morvik_core/platform/browser.hpp"
#include "morvik_core/platform/loopback_socket.hpp"
#include "morvik_core/text.hpp"


namespace fs = std::filesystem;

namespace morvik::image_server {
namespace {

constexpr const char* LISTEN_HOST = "127.0.0.1";
constexpr const char* TEXT_TYPE = "text/plain; charset=utf-8";

Logger log() { return get_logger("image_server"); }

// A name below the cache folder with "/" between its parts: nothing absolute, no drive
// or stream colon, no backslash, no NUL, no parent-folder step.
bool is_safe_image_name(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    if (name.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

std::string image_content_type(const fs::path& file) {
    std::string extension = text::ascii_lower(text::path_to_utf8(file.extension()));
    if (extension == ".png") return "image/png";
    if (extension == ".jpg" || extension == ".jpeg") return "image/jpeg";
    if (extension == ".gif") return "image/gif";
    if (extension == ".webp") return "image/webp";
    return "application/octet-stream";
}

void serve_online_mod_image(const fs::path& folder, const httplib::Request& request, httplib::Response& response) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder, ec)) {
        response.status = 503;
        response.set_content("缓存目录不可用", TEXT_TYPE);
        return;
    }
    // The path arrives percent-decoded, so encoded steps such as "%2e%2e/" are checked here too.
    const std::string name = request.matches[1];
    response.status = 404;
    if (!is_safe_image_name(name)) return;
    try {
        fs::path file = folder / text::utf8_to_path(name);
        if (!fs::is_regular_file(file, ec)) return;
        response.set_content(json_io::read_bytes(file), image_content_type(file));
        response.status = 200;
    } catch (const std::exception&) {
        response.status = 404;
    }
}

void open_browser(const std::string& website, httplib::Response& response) {
    std::thread([website] { open_website(website); }).detach();
    response.set_content("已启动窗口", TEXT_TYPE);
}

bool is_web_address(std::string_view address) {
    std::string lower = text::ascii_lower(address.substr(0, 8));
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

}  // namespace

std::unique_ptr<httplib::Server> _create_server_app(const Workspace& workspace) {
    auto app = std::make_unique<httplib::Server>();
    app->set_socket_options([](socket_t socket) { platform::refuse_port_sharing(static_cast<std::uintptr_t>(socket)); });
    app->Get("/open_browser", [&workspace](const httplib::Request&, httplib::Response& response) {
        open_browser(workspace.deployment().website_url, response);
    });
    app->Get(R"(/online_mod_images/(.+))", [&workspace](const httplib::Request& request, httplib::Response& response) {
        serve_online_mod_image(workspace.at(constants::ONLINE_MOD_IMAGE_CACHE_DIR), request, response);
    });
    return app;
}

void run_server(httplib::Server& app) {
    try {
        if (!app.bind_to_port(LISTEN_HOST, constants::IMAGE_SERVER_PORT)) {
            throw std::runtime_error(
                fmt::format("无法监听 {}:{}，端口可能已被占用", LISTEN_HOST, constants::IMAGE_SERVER_PORT));
        }
        if (!app.listen_after_bind()) throw std::runtime_error("本地服务器意外停止");
    } catch (...) {
        std::exception_ptr error = std::current_exception();
        log()->error("本地服务器启动失败: {}\n{}", logging_config::error_message(error),
                     logging_config::describe_trace(error));
    }
}

void open_website(const std::string& target) {
    if (!is_web_address(target)) return;
    std::string failure;
    platform::open_in_browser(target, failure);
}

void _start_background_services(const Workspace& workspace) {
    auto app = _create_server_app(workspace);
    std::thread([app = std::move(app)]() mutable { run_server(*app); }).detach();
}

}  // namespace morvik::image_server
