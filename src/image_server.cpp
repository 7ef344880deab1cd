#include "image_server.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>

#include "morvik_core/constants.hpp"
#include "morvik_core/json_io.hpp"
#include "morvik_core/logging_config.hpp"
#include "morvik_core/platform/file_attributes.hpp"
#include "morvik_core/platform/browser.hpp"
#include "morvik_core/platform/loopback_socket.hpp"
#include "morvik_core/text.hpp"


namespace fs = std::filesystem;

namespace morvik::image_server {
namespace {

constexpr const char* LISTEN_HOST = "127.0.0.1";
constexpr const char* TEXT_TYPE = "text/plain; charset=utf-8";
// A client that sends or takes nothing for this long loses its connection, and enough workers
// wait that dozens of slow clients (or a browser's many tabs) never hold up the page's images.
constexpr std::chrono::seconds CONNECTION_TIMEOUT{3};
constexpr std::chrono::seconds KEEP_ALIVE_TIMEOUT{2};
constexpr std::size_t SERVER_WORKERS = 64;

Logger log() { return get_logger("image_server"); }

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
    try {
        std::optional<fs::path> file = cached_image_file(folder, name);
        if (!file) return;
        response.set_content(json_io::read_bytes(*file), image_content_type(*file));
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

std::optional<fs::path> cached_image_file(const fs::path& folder, std::string_view name) {
    if (!is_safe_image_name(name)) return std::nullopt;
    // Each step below the folder is looked at itself: a planted link never leads anywhere.
    fs::path file = folder;
    for (const auto& part : text::utf8_to_path(name)) {
        if (part.empty() || part == ".") continue;
        file /= part;
        if (platform::is_link_or_junction(file)) return std::nullopt;
    }
    std::error_code ec;
    if (fs::symlink_status(file, ec).type() != fs::file_type::regular) return std::nullopt;
    // And where the file really is must still be inside the folder.
    fs::path real_folder = fs::canonical(folder, ec);
    fs::path real_file = ec ? fs::path() : fs::canonical(file, ec);
    if (ec) return std::nullopt;
    auto inside = std::mismatch(real_folder.begin(), real_folder.end(), real_file.begin(), real_file.end());
    if (inside.first != real_folder.end() || inside.second == real_file.end()) return std::nullopt;
    return file;
}

std::unique_ptr<httplib::Server> detail::_create_server_app(const Workspace& workspace) {
    auto app = std::make_unique<httplib::Server>();
    app->new_task_queue = [] { return new httplib::ThreadPool(SERVER_WORKERS); };
    app->set_read_timeout(CONNECTION_TIMEOUT);
    app->set_write_timeout(CONNECTION_TIMEOUT);
    app->set_keep_alive_timeout(KEEP_ALIVE_TIMEOUT.count());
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

void detail::_start_background_services(const Workspace& workspace) {
    auto app = detail::_create_server_app(workspace);
    std::thread([app = std::move(app)]() mutable { run_server(*app); }).detach();
}

}  // namespace morvik::image_server
