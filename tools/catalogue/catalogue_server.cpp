#include "catalogue_server.hpp"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <httplib.h>

#include "certificates.hpp"
#include "morvik_core/json_io.hpp"
#include "morvik_core/platform/charset.hpp"
#include "morvik_core/text.hpp"

namespace fs = std::filesystem;

namespace morvik::catalogue {
namespace {

constexpr const char* JSON_TYPE = "application/json; charset=utf-8";
constexpr const char* ENDPOINT = "/mod/api.php";
constexpr const char* MOVED_ENDPOINT = "/mod/api-moved.php";

// One table serves both directions, finding a fault by its name and listing the names, so a new
// Fault can be chosen by name once it has a row here.
const std::vector<std::pair<Fault, std::string>>& fault_table() {
    static const std::vector<std::pair<Fault, std::string>> table = {
        {Fault::none, "none"},
        {Fault::not_json, "not_json"},
        {Fault::json_list, "json_list"},
        {Fault::ok_false_with_error, "ok_false_with_error"},
        {Fault::ok_false, "ok_false"},
        {Fault::status_500, "status_500"},
        {Fault::slow, "slow"},
        {Fault::redirect, "redirect"},
        {Fault::gbk, "gbk"},
    };
    return table;
}

std::string to_gbk(const std::string& utf8) {
    std::string out;
    if (!platform::convert_from_utf8(utf8, "GBK", out)) throw std::runtime_error("text not representable in GBK");
    return out;
}

// A page that is missing, not a number or too large for an int counts as page 1, and so does zero
// or a negative one. std::stoi stops at the first character that is not a digit, so 3abc gives
// page 3.
int page_parameter(const httplib::Request& request) {
    try {
        return std::max(1, std::stoi(request.get_param_value("page")));
    } catch (const std::exception&) {
        return 1;
    }
}

}  // namespace

std::optional<Fault> fault_from_name(std::string_view name) {
    for (const auto& [fault, text] : fault_table()) {
        if (text == name) return fault;
    }
    return std::nullopt;
}

std::string fault_names() {
    std::string names;
    for (const auto& [fault, text] : fault_table()) names += (names.empty() ? "" : ", ") + text;
    return names;
}

// What handlers and setters share is guarded by mutex. The port is the exception: start writes it
// before the listening thread exists, so origin reads it without the lock.
struct CatalogueServer::State {
    CertificateFiles certificates;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    // Signalled by stop and hold_images; slow replies and held images wait on it.
    std::condition_variable changed;
    bool stopping = false;
    bool images_held = false;
    std::vector<CatalogueMod> mods;
    std::map<std::string, ServedImage> images;
    int page_size = 6;
    Fault fault = Fault::none;
    std::chrono::milliseconds slow_delay{3000};
    // While set, this reply takes the place of the fault and of the normal answer at both API
    // paths.
    std::optional<CannedReply> canned;
    std::vector<RecordedRequest> requests;

    std::string origin() const { return "https://127.0.0.1:" + std::to_string(port); }

    Json entry_of(const CatalogueMod& mod) const {
        Json entry = {{"id", mod.id}, {"name", mod.name}, {"description", mod.description},
                      {"author", mod.author}, {"updated_at", mod.updated_at}};
        if (!mod.version.empty()) entry["version"] = mod.version;
        // The key itself comes from the mod, so entries in one reply can carry their image under
        // different field names. Without an image address the key is left out.
        if (!mod.image_url.empty()) entry[mod.image_field] = mod.image_url;
        return entry;
    }

    // Filters by a part of the name in either letter case, sorts by update time and cuts out one
    // page. The caller holds the mutex, because found points into mods.
    Json query_reply(const httplib::Request& request) const {
        std::string search = text::to_lower(request.get_param_value("name"));
        // Anything but exactly asc, a missing header included, sorts the newest first.
        bool ascending = request.get_header_value("X-Sort-Order") == "asc";
        std::vector<const CatalogueMod*> found;
        for (const auto& mod : mods) {
            if (search.empty() || text::to_lower(mod.name).find(search) != std::string::npos) found.push_back(&mod);
        }
        // The stable sort keeps mods with equal times in the order set_mods gave them, so an entry
        // does not move between pages from one request to the next.
        std::stable_sort(found.begin(), found.end(), [&](const CatalogueMod* a, const CatalogueMod* b) {
            return ascending ? a->updated_at < b->updated_at : a->updated_at > b->updated_at;
        });
        int page = page_parameter(request);
        Json data = Json::array();
        // With a page size of 6, page 2 covers the indexes 6 to 11. A page past the end gives an
        // empty list, while total still counts all matches. The cast comes before the
        // multiplication so that a huge page number does not overflow an int.
        for (std::size_t i = static_cast<std::size_t>(page - 1) * page_size;
             i < found.size() && i < static_cast<std::size_t>(page) * page_size; ++i) {
            data.push_back(entry_of(*found[i]));
        }
        return {{"ok", true}, {"data", data}, {"page", page}, {"page_size", page_size}, {"total", found.size()}};
    }

    Json download_reply(const httplib::Request& request) const {
        std::string id = request.get_param_value("id");
        std::string name = request.get_param_value("name");
        if (id.empty() && name.empty()) return {{"ok", false}, {"error", "缺少MOD标识"}};
        auto match = std::find_if(mods.begin(), mods.end(), [&](const CatalogueMod& mod) {
            // When both are given, the id decides and the name is ignored. Unlike the search, a
            // name must match in full and in the same letter case, and the first match wins.
            return id.empty() ? mod.name == name : mod.id == id;
        });
        if (match == mods.end()) return {{"ok", false}, {"error", "未找到该MOD"}};
        // A mod without a link of its own is served from here: origin() and package_path form an
        // address that answer_file answers.
        std::string link = match->download_url.empty() ? origin() + match->package_path : match->download_url;
        // The entry's identity beside the link: what a client records of the package it fetched.
        Json reply = {{"ok", true}, {"download_url", link}, {"id", match->id}, {"name", match->name},
                      {"updated_at", match->updated_at}};
        if (!match->version.empty()) reply["version"] = match->version;
        return reply;
    }

    // Waits for the delay, or less when the server stops.
    void pause(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds delay) {
        // Waiting releases the mutex, so other requests and the setters go on meanwhile. A wake-up
        // from hold_images does not cut the delay short, because the condition looks at stopping
        // alone.
        changed.wait_for(lock, delay, [this] { return stopping; });
    }

    // Decides in a fixed order: the canned reply, then the fault, then the requested action. Most
    // faults return at once; slow and gbk go on to the normal answer and change its timing or its
    // encoding.
    void answer_endpoint(const httplib::Request& request, httplib::Response& response) {
        std::unique_lock lock(mutex);
        if (canned) {
            response.status = canned->status;
            response.set_content(canned->body, canned->content_type);
            return;
        }
        // The moved path ignores the fault. Otherwise a client that followed the redirect would be
        // redirected again without end.
        Fault active = request.path == MOVED_ENDPOINT ? Fault::none : fault;
        switch (active) {
            case Fault::not_json: response.set_content("<html><body>维护中</body></html>", "text/html; charset=utf-8"); return;
            case Fault::json_list: response.set_content(R"([{"ok": true}])", JSON_TYPE); return;
            case Fault::ok_false_with_error:
                response.set_content(Json{{"ok", false}, {"error", "在线目录维护中"}}.dump(), JSON_TYPE);
                return;
            case Fault::ok_false: response.set_content(R"({"ok": false})", JSON_TYPE); return;
            case Fault::status_500:
                // The body is a valid success reply, so a client can notice this fault by the
                // status alone.
                response.status = 500;
                response.set_content(R"({"ok": true, "data": []})", JSON_TYPE);
                return;
            case Fault::redirect: {
                // Carries the query over with its question mark: /mod/api.php?page=2 leads to
                // /mod/api-moved.php?page=2. Without a question mark find returns npos, which
                // std::min lowers to the size, and substr gives an empty string.
                std::string query = request.target.substr(std::min(request.target.find('?'), request.target.size()));
                response.set_redirect(MOVED_ENDPOINT + query, 302);
                return;
            }
            // Leaves the switch without returning, so the normal answer follows, built from the
            // mods as they are after the wait.
            case Fault::slow: pause(lock, slow_delay); break;
            default: break;
        }
        std::string action = request.get_param_value("action");
        Json reply = action == "query"      ? query_reply(request)
                     : action == "download" ? download_reply(request)
                                            : Json{{"ok", false}, {"error", "未知的操作"}};
        std::string body = reply.dump(-1, ' ', false);
        if (active == Fault::gbk) {
            response.set_content(to_gbk(body), "application/json; charset=GBK");
        } else {
            response.set_content(body, JSON_TYPE);
        }
    }

    // Looks for a mod package first and then for an image at the same path. Only images can be
    // held back; a package goes out at once.
    void answer_file(const httplib::Request& request, httplib::Response& response) {
        std::unique_lock lock(mutex);
        for (const auto& mod : mods) {
            if (mod.package_path != request.path) continue;
            if (mod.content_disposition) response.set_header("Content-Disposition", *mod.content_disposition);
            response.set_content(mod.package, "application/zip");
            return;
        }
        // This iterator is used again after the wait below, during which set_image may run. That
        // is allowed because std::map keeps its iterators valid on insertion and set_image never
        // erases. An image replaced meanwhile is sent in its new form.
        auto image = images.find(request.path);
        if (image == images.end()) {
            response.status = 404;
            return;
        }
        // Waiting gives up the mutex, so a test can still call hold_images(false) or stop to let
        // the image go.
        changed.wait(lock, [this] { return !images_held || stopping; });
        if (!image->second.content_type.empty()) {
            response.set_content(image->second.bytes, image->second.content_type);
            return;
        }
        // A plain body would get a default type; a provider without one goes out without the header.
        response.set_content_provider(image->second.bytes.size(), "",
                                      [bytes = image->second.bytes](std::size_t offset, std::size_t length,
                                                                    httplib::DataSink& sink) {
                                          // The server calls this after answer_file has returned
                                          // and released the mutex, so it reads from the copy of
                                          // the bytes the lambda owns and not from images.
                                          sink.write(bytes.data() + offset, length);
                                          return true;
                                      });
    }

    void record(const httplib::Request& request) {
        RecordedRequest recorded;
        recorded.path = request.path;
        auto question = request.target.find('?');
        if (question != std::string::npos) recorded.raw_query = request.target.substr(question + 1);
        // Parsed from the raw text, which keeps the order the client sent.
        std::size_t start = 0;
        // For example, name=a+b&page=2 gives the pairs name, "a b" and page, "2", as the plus is
        // decoded to a space. A piece without an equals sign becomes a name with an empty value,
        // and repeated names are all kept.
        while (start < recorded.raw_query.size()) {
            std::size_t end = recorded.raw_query.find('&', start);
            if (end == std::string::npos) end = recorded.raw_query.size();
            std::string pair = recorded.raw_query.substr(start, end - start);
            auto equals = pair.find('=');
            recorded.parameters.emplace_back(httplib::detail::decode_url(pair.substr(0, equals), true),
                                             equals == std::string::npos
                                                 ? std::string()
                                                 : httplib::detail::decode_url(pair.substr(equals + 1), true));
            start = end + 1;
        }
        recorded.sort_order = request.get_header_value("X-Sort-Order");
        recorded.accept_encoding = request.get_header_value("Accept-Encoding");
        // The parsing above works on local data, so the lock is held just for the append.
        std::lock_guard lock(mutex);
        requests.push_back(std::move(recorded));
    }

    void control(const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/_control/requests") {
            Json list = Json::array();
            std::lock_guard lock(mutex);
            for (const auto& each : requests) {
                list.push_back({{"path", each.path}, {"query", each.raw_query}, {"sort_order", each.sort_order}});
            }
            response.set_content(list.dump(), JSON_TYPE);
            return;
        }
        // Any control path other than /_control/requests ends up here and sets the fault from
        // mode. A missing mode reads as an empty name, which no row of the table has, so it gets
        // the 400 with the list of valid names.
        auto chosen = fault_from_name(request.get_param_value("mode"));
        if (!chosen) {
            response.status = 400;
            response.set_content("unknown fault; one of: " + fault_names(), "text/plain; charset=utf-8");
            return;
        }
        std::lock_guard lock(mutex);
        fault = *chosen;
        response.set_content("fault: " + request.get_param_value("mode"), "text/plain; charset=utf-8");
    }

    void build() {
        server = std::make_unique<httplib::SSLServer>(certificates.server.string().c_str(),
                                                      certificates.server_key.string().c_str());
        if (!server->is_valid()) throw std::runtime_error("the TLS server could not load its certificate");
        // Clients built with sanitizers on a busy machine can take seconds over the handshake.
        server->set_read_timeout(60, 0);
        server->set_write_timeout(60, 0);
        server->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
            // Control requests are left out of the record, so that a test reading it sees just
            // what the client under test sent.
            if (request.path.rfind("/_control/", 0) != 0) record(request);
            // Unhandled lets the request go on to the routes below.
            return httplib::Server::HandlerResponse::Unhandled;
        });
        auto endpoint = [this](const httplib::Request& q, httplib::Response& r) { answer_endpoint(q, r); };
        server->Get(ENDPOINT, endpoint);
        server->Get(MOVED_ENDPOINT, endpoint);
        server->Get("/_control/.*", [this](const httplib::Request& q, httplib::Response& r) { control(q, r); });
        // Routes are tried in the order they were added, so this pattern, which matches any path,
        // has to stay last.
        server->Get("/.*", [this](const httplib::Request& q, httplib::Response& r) { answer_file(q, r); });
    }
};

CatalogueServer::CatalogueServer(const fs::path& certificate_folder) : state_(std::make_unique<State>()) {
    state_->certificates = ensure_test_certificates(certificate_folder);
    state_->build();
}

// The listening thread and its handlers use state_, so they must have ended before it is
// destroyed.
CatalogueServer::~CatalogueServer() { stop(); }

// With port 0 the system picks a free port. Binding happens on the caller's thread, so a taken
// port is thrown to the caller, and the real port is known when start returns.
int CatalogueServer::start(int port) {
    int bound = port == 0 ? state_->server->bind_to_any_port("127.0.0.1")
                          : (state_->server->bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) throw std::runtime_error("the catalogue cannot listen on 127.0.0.1:" + std::to_string(port));
    state_->port = bound;
    state_->thread = std::thread([this] { state_->server->listen_after_bind(); });
    return bound;
}

// The order matters: handlers waiting on changed are released first, as the server cannot finish
// while one of them still blocks. The joinable check lets the destructor call this again after an
// explicit stop, or when start was never called.
void CatalogueServer::stop() {
    {
        std::lock_guard lock(state_->mutex);
        // Set under the mutex, so a handler cannot check the flag, miss the change and then sleep
        // through the notification.
        state_->stopping = true;
    }
    state_->changed.notify_all();
    state_->server->stop();
    if (state_->thread.joinable()) state_->thread.join();
}

std::string CatalogueServer::host() const { return "127.0.0.1:" + std::to_string(state_->port); }
std::string CatalogueServer::origin() const { return state_->origin(); }
fs::path CatalogueServer::authority_file() const { return state_->certificates.authority; }

void CatalogueServer::set_mods(std::vector<CatalogueMod> mods) {
    std::lock_guard lock(state_->mutex);
    state_->mods = std::move(mods);
}

void CatalogueServer::set_image(const std::string& path, ServedImage image) {
    std::lock_guard lock(state_->mutex);
    state_->images[path] = std::move(image);
}

void CatalogueServer::set_page_size(int size) {
    std::lock_guard lock(state_->mutex);
    // A size below 1 would leave every page empty, so it is raised to 1.
    state_->page_size = std::max(1, size);
}

void CatalogueServer::set_fault(Fault fault) {
    std::lock_guard lock(state_->mutex);
    state_->fault = fault;
}

void CatalogueServer::set_slow_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(state_->mutex);
    state_->slow_delay = delay;
}

void CatalogueServer::set_canned_reply(std::optional<CannedReply> reply) {
    std::lock_guard lock(state_->mutex);
    state_->canned = std::move(reply);
}

void CatalogueServer::hold_images(bool held) {
    {
        std::lock_guard lock(state_->mutex);
        state_->images_held = held;
    }
    state_->changed.notify_all();
}

std::vector<RecordedRequest> CatalogueServer::requests() const {
    std::lock_guard lock(state_->mutex);
    // Returns a copy made under the lock, so requests that arrive later do not change the caller's
    // list.
    return state_->requests;
}

std::vector<RecordedRequest> CatalogueServer::requests_to(std::string_view path) const {
    std::vector<RecordedRequest> matching;
    // requests() takes the lock itself, and std::mutex cannot be locked twice by one thread, so
    // this method must not hold it. The entries moved out belong to the copy, and the record stays
    // whole.
    for (auto& each : requests()) {
        if (each.path == path) matching.push_back(std::move(each));
    }
    return matching;
}

void CatalogueServer::clear_requests() {
    std::lock_guard lock(state_->mutex);
    state_->requests.clear();
}

// Call it after start, because host() contains the port chosen there. Without trust_authority the
// certificate entry is left out of the file altogether.
void write_deployment_file(const fs::path& folder, const CatalogueServer& server, bool trust_authority) {
    Json settings = {{"catalogue_host", server.host()}};
    if (trust_authority) settings["catalogue_ca_bundle"] = text::path_to_utf8(server.authority_file());
    json_io::write_file(folder / "deployment.json", settings);
}

}  // namespace morvik::catalogue
