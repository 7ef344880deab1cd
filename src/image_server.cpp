/*
 * Answers HTTP requests on the loopback address, either with images from a cache folder or by
 * opening a website in the browser. A check of the Host header comes before both routes. An image
 * name passes a check of its text, then a walk on disk that refuses links, before bytes are read.
 * The website's preflight and GET handlers share one opener object, whose lock and last opening
 * time limit how often the browser starts. The server is built first, then moved into a detached
 * thread that binds and listens, while its handlers keep a reference to the workspace.
 */
#include "image_server.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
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
#include "shell/page_rules.hpp"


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
    // Lowered first, so "A.PNG" is served as image/png too.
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
    // A cache folder that can't be made or is no folder answers 503, apart from the 404 of a
    // single missing image.
    if (ec || !fs::is_directory(folder, ec)) {
        response.status = 503;
        response.set_content("缓存目录不可用", TEXT_TYPE);
        return;
    }
    // The path arrives percent-decoded, so encoded steps such as "%2e%2e/" are checked here too.
    const std::string name = request.matches[1];
    // Set ahead so that the early return below already answers 404; 200 replaces it only once the
    // bytes have been read.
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

// Only the program's own page opens the website: it sends this header, which a page of another
// origin can send only after a preflight that is refused here, and an image tag or a link never.
constexpr const char* PAGE_HEADER = "X-Morvik-Page";
// However often the page asks, the browser opens at most once in this time.
constexpr std::chrono::seconds OPEN_INTERVAL{2};

void reply_refused(httplib::Response& response, int status, const char* text) {
    response.status = status;
    response.set_content(text, TEXT_TYPE);
}

// The origin of a request from the program's own page, or none; a request without Origin comes
// from a tool, not a page.
bool from_own_page(const httplib::Request& request) {
    return !request.has_header("Origin") || shell::is_own_page_origin(request.get_header_value("Origin"));
}

// Names the caller's own origin so the browser lets the page read the reply. It does no checking
// itself: callers run from_own_page first. Vary stops a cache from reusing the reply for another
// origin.
void allow_own_page(const httplib::Request& request, httplib::Response& response) {
    if (!request.has_header("Origin")) return;
    response.set_header("Access-Control-Allow-Origin", request.get_header_value("Origin"));
    response.set_header("Vary", "Origin");
}

class WebsiteOpener {
public:
    void preflight(const httplib::Request& request, httplib::Response& response) {
        // Stricter than open: a preflight without Origin is refused, since browsers send one with
        // it.
        if (!request.has_header("Origin") || !from_own_page(request)) return reply_refused(response, 403, "来源不被允许");
        allow_own_page(request, response);
        response.set_header("Access-Control-Allow-Methods", "GET");
        response.set_header("Access-Control-Allow-Headers", PAGE_HEADER);
        response.status = 204;
    }

    // Header and origin are checked before take_turn, so a refused request doesn't use up the
    // interval. The origin headers are set before it too, so the page can also read a 429.
    void open(const std::string& website, const httplib::Request& request, httplib::Response& response) {
        if (!request.has_header(PAGE_HEADER) || !from_own_page(request)) {
            log()->warn("拒绝了不是来自本程序页面的打开网站请求");
            return reply_refused(response, 403, "只有 morvik 自己的页面可以打开网站");
        }
        allow_own_page(request, response);
        if (!take_turn()) return reply_refused(response, 429, "请求过于频繁，请稍后再试");
        // The thread holds its own copy of the address and the reply doesn't wait for it, so
        // success means only that the attempt was started.
        std::thread([website] { open_website(website); }).detach();
        response.set_content("已启动窗口", TEXT_TYPE);
    }

private:
    // Test and update happen under one lock because requests run on several workers. After an
    // opening at 10.0 s, a request at 11.5 s is refused and leaves last_ alone, and one at 12.0 s
    // passes.
    bool take_turn() {
        std::lock_guard lock(mutex_);
        auto now = std::chrono::steady_clock::now();
        if (last_ && now - *last_ < OPEN_INTERVAL) return false;
        last_ = now;
        return true;
    }

    std::mutex mutex_;
    std::optional<std::chrono::steady_clock::time_point> last_;
};

bool is_web_address(std::string_view address) {
    std::string lower = text::ascii_lower(address.substr(0, 8));
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

}  // namespace

bool is_safe_image_name(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    // The length is given because the NUL would otherwise end the set after the colon.
    if (name.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        // Whole parts are compared: "a/../b" is refused at its second part, while "a..b" passes.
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
        // A trailing slash gives an empty part. A name such as "." leaves file at the folder
        // itself, which the regular-file test below turns away.
        if (part.empty() || part == ".") continue;
        file /= part;
        if (platform::is_link_or_junction(file)) return std::nullopt;
    }
    std::error_code ec;
    if (fs::symlink_status(file, ec).type() != fs::file_type::regular) return std::nullopt;
    // And where the file really is must still be inside the folder.
    fs::path real_folder = fs::canonical(folder, ec);
    // Skipped after a failure, because a second successful call would clear ec and hide the first
    // error.
    fs::path real_file = ec ? fs::path() : fs::canonical(file, ec);
    if (ec) return std::nullopt;
    // Compares path parts, not characters, so "/x/cache2/a.png" is not inside "/x/cache". The
    // folder must be used up with at least one part of the file left over.
    auto inside = std::mismatch(real_folder.begin(), real_folder.end(), real_file.begin(), real_file.end());
    if (inside.first != real_folder.end() || inside.second == real_file.end()) return std::nullopt;
    return file;
}

std::unique_ptr<httplib::Server> detail::_create_server_app(const Workspace& workspace) {
    auto app = std::make_unique<httplib::Server>();
    // The server takes ownership of the pool returned here.
    app->new_task_queue = [] { return new httplib::ThreadPool(SERVER_WORKERS); };
    app->set_read_timeout(CONNECTION_TIMEOUT);
    app->set_write_timeout(CONNECTION_TIMEOUT);
    app->set_keep_alive_timeout(KEEP_ALIVE_TIMEOUT.count());
    app->set_socket_options([](socket_t socket) { platform::refuse_port_sharing(static_cast<std::uintptr_t>(socket)); });
    app->set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
        if (shell::loopback_host_allowed(request.get_header_value("Host"), constants::IMAGE_SERVER_PORT)) {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        reply_refused(response, 403, "访问被拒绝：只能通过 127.0.0.1 访问");
        return httplib::Server::HandlerResponse::Handled;
    });
    // Both handlers hold the same opener, which lives as long as they do.
    auto opener = std::make_shared<WebsiteOpener>();
    app->Options("/open_browser", [opener](const httplib::Request& request, httplib::Response& response) {
        opener->preflight(request, response);
    });
    app->Get("/open_browser", [&workspace, opener](const httplib::Request& request, httplib::Response& response) {
        opener->open(workspace.deployment().website_url, request, response);
    });
    // The group also matches slashes: "/online_mod_images/sub/b.png" hands on "sub/b.png".
    app->Get(R"(/online_mod_images/(.+))", [&workspace](const httplib::Request& request, httplib::Response& response) {
        serve_online_mod_image(workspace.at(constants::ONLINE_MOD_IMAGE_CACHE_DIR), request, response);
    });
    return app;
}

void run_server(httplib::Server& app) {
    try {
        // Binding is separate from listening so that a taken port gets its own message.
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
    // The thread owns the server, which is destroyed once run_server returns.
    std::thread([app = std::move(app)]() mutable { run_server(*app); }).detach();
}

}  // namespace morvik::image_server
