/*
 * Puts the front-end folder and the call table behind one HTTP server on 127.0.0.1. bind() comes
 * first, since the port it stores is part of the Host and Origin checks and of address(); serve()
 * then installs the handlers and blocks until stop(). A request passes the pre-routing handler,
 * which checks the Host and, when a secret is set, the key or cookie. It then goes to a file of
 * the folder or to serve_call, which checks the Origin, runs the call under a mutex shared by all
 * requests and turns the outcome into a status and a body.
 */
#include "shell/loopback_page.hpp"

#include <mutex>

#include <fmt/format.h>
#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "morvik_core/handlers.hpp"
#include "morvik_core/json_io.hpp"
#include "morvik_core/text.hpp"
#include "shell/call_channel.hpp"
#include "shell/page_rules.hpp"

namespace morvik::shell {
namespace {

// Shared by the Set-Cookie header and the lookup in serve(), so both sides change together.
constexpr const char* SECRET_COOKIE = "morvik_key";

// The charset is spelled out because the refusal texts are Chinese in UTF-8.
void reply_text(httplib::Response& response, int status, const std::string& text) {
    response.status = status;
    response.set_content(text, "text/plain; charset=utf-8");
}

// The lengths must match first, because CRYPTO_memcmp reads secret.size() bytes from both strings.
// Unlike ==, its running time does not tell where the first difference is.
bool same_secret(const std::string& given, const std::string& secret) {
    return given.size() == secret.size() && CRYPTO_memcmp(given.data(), secret.data(), secret.size()) == 0;
}

// The value of one cookie of the request's Cookie headers.
std::optional<std::string> cookie_of(const httplib::Request& request, std::string_view name) {
    // Headers are a multimap, so a request with several Cookie headers has each of them searched;
    // the first match wins.
    auto [first, last] = request.headers.equal_range("Cookie");
    for (auto header = first; header != last; ++header) {
        std::string_view cookies = header->second;
        while (!cookies.empty()) {
            // Without a ";" the find gives npos and substr takes the rest, which makes it the last
            // pair.
            std::size_t end = cookies.find(';');
            std::string_view pair = cookies.substr(0, end);
            cookies = end == std::string_view::npos ? std::string_view() : cookies.substr(end + 1);
            while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
            // The size test comes first so that pair[name.size()] exists. For "morvik_key=ab" the
            // name has 10 characters and pair[10] is "="; "morvik_key2=ab" has "2" there and is
            // passed over. "morvik_key=" gives an empty value, not nullopt.
            if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=') {
                return std::string(pair.substr(name.size() + 1));
            }
        }
    }
    return std::nullopt;
}

// Answers one POST to /api/NAME, with NAME taken from the route's first capture group and the body
// as the argument array.
void serve_call(Workspace& workspace, const httplib::Request& request, httplib::Response& response, int port,
                std::mutex& one_at_a_time) {
    // Requests from a page of another origin never reach the calls.
    std::optional<std::string> origin;
    if (request.has_header("Origin")) origin = request.get_header_value("Origin");
    if (!loopback_origin_allowed(origin, port)) return reply_text(response, 403, "来源不被允许");

    Json arguments;
    try {
        arguments = json_io::parse_owned(request.body);
    } catch (const std::exception&) {
        // null is not an array, so a body that does not parse is refused as bad arguments rather
        // than ending the request with an exception.
        arguments = nullptr;
    }
    using Kind = CallOutcome::Kind;
    // Calls run one at a time, as in the window.
    std::unique_lock lock(one_at_a_time);
    // The server handles requests on several threads; the lock keeps two of them from working on
    // the workspace at once.
    auto outcome = carry_call(workspace, handlers::all_calls(), request.matches[1].str(), std::move(arguments));
    // Released before the result is turned into text, so a large answer does not hold up the next
    // call.
    lock.unlock();
    switch (outcome.kind) {
        case Kind::answered:
            // With the replace handler, bytes that are not valid UTF-8 become U+FFFD; the default
            // handler would throw here. No status is set, which httplib sends as 200.
            response.set_content(outcome.result.dump(-1, ' ', false, Json::error_handler_t::replace),
                                 "application/json; charset=utf-8");
            return;
        case Kind::unknown_call: return reply_text(response, 404, outcome.message);
        case Kind::not_an_array: return reply_text(response, 400, "请求体必须是 JSON 数组");
        case Kind::argument_mismatch: return reply_text(response, 400, outcome.message);
        case Kind::internal_failure: return reply_text(response, 500, outcome.message);
    }
}

}  // namespace

// Only stores its arguments and creates the server; no port is opened before bind(). The workspace
// is held by reference and must outlive this object.
LoopbackPage::LoopbackPage(Workspace& workspace, std::filesystem::path frontend_folder,
                           std::optional<std::string> secret)
    : workspace_(workspace),
      frontend_folder_(std::move(frontend_folder)),
      secret_(std::move(secret)),
      server_(std::make_unique<httplib::Server>()) {}

// Defined here because the header only forward-declares httplib::Server, and unique_ptr needs the
// complete type to delete it.
LoopbackPage::~LoopbackPage() = default;

int LoopbackPage::bind(int port) {
    // bind_to_any_port returns the chosen port or a negative number, bind_to_port only a bool;
    // both are brought to "port or -1", and the next line turns failure into 0.
    port_ = port == 0 ? server_->bind_to_any_port("127.0.0.1") : (server_->bind_to_port("127.0.0.1", port) ? port : -1);
    if (port_ <= 0) port_ = 0;
    return port_;
}

void LoopbackPage::serve() {
    // The route handler holds a shared pointer to the mutex, as the server keeps that handler
    // after serve() returns.
    auto one_at_a_time = std::make_shared<std::mutex>();
    // Runs before routes and files alike. Handled ends the request with the response as it stands;
    // Unhandled lets routing go on.
    server_->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        if (!loopback_host_allowed(request.get_header_value("Host"), port_)) {
            reply_text(response, 403, "访问被拒绝：只能通过 127.0.0.1 访问");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (secret_) {
            // A right key also sets the cookie, so the scripts, styles and calls that follow need
            // no key in their address. A wrong key is not final: the cookie is still tried.
            if (request.has_param("key") && same_secret(request.get_param_value("key"), *secret_)) {
                response.set_header("Set-Cookie", fmt::format("{}={}; Path=/; HttpOnly; SameSite=Strict",
                                                              SECRET_COOKIE, *secret_));
                return httplib::Server::HandlerResponse::Unhandled;
            }
            auto cookie = cookie_of(request, SECRET_COOKIE);
            if (cookie && same_secret(*cookie, *secret_)) return httplib::Server::HandlerResponse::Unhandled;
            reply_text(response, 403, "访问被拒绝：请从程序打开页面");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server_->Post(R"(/api/([A-Za-z0-9_]+))", [this, one_at_a_time](const httplib::Request& request,
                                                                    httplib::Response& response) {
        serve_call(workspace_, request, response, port_, *one_at_a_time);
    });
    server_->set_mount_point("/", text::path_to_utf8(frontend_folder_));
    // Under the nosniff header set below, browsers refuse a script whose type is not a JavaScript
    // one, so both extensions are mapped explicitly.
    server_->set_file_extension_and_mimetype_mapping("js", "text/javascript");
    server_->set_file_extension_and_mimetype_mapping("mjs", "text/javascript");
    // The page gets the same policy here as in the window.
    server_->set_file_request_handler([](const httplib::Request&, httplib::Response& response) {
        response.set_header("Content-Security-Policy", CONTENT_SECURITY_POLICY);
        response.set_header("X-Content-Type-Options", "nosniff");
    });
    server_->listen_after_bind();
}

// serve() blocks its thread, so this has to come from another one.
void LoopbackPage::stop() { server_->stop(); }

std::string LoopbackPage::address() const {
    std::string address = fmt::format("http://127.0.0.1:{}/", port_);
    if (secret_) address += "?key=" + *secret_;
    return address;
}

std::string new_page_secret() {
    unsigned char bytes[32];
    // Anything but 1 means the bytes were not filled with random data, so no secret is made from
    // them.
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("无法生成访问密钥");
    std::string hex;
    // Two digits for each byte, so 10 gives "0a" and the result has 64 characters. Hex digits need
    // no escaping in the address or the cookie.
    for (unsigned char byte : bytes) hex += fmt::format("{:02x}", byte);
    return hex;
}

}  // namespace morvik::shell
