#include "http_client.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace morvik::platform::http {
namespace {

void ensure_global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool starts_with_ignore_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && curl_strnequal(text.data(), prefix.data(), prefix.size());
}

bool equals_ignore_case(std::string_view text, std::string_view word) {
    return text.size() == word.size() && starts_with_ignore_case(text, word);
}

std::string_view trim_blanks(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r' ||
                              value.back() == '\n')) {
        value.remove_suffix(1);
    }
    return value;
}

// What the callbacks learn about the exchange in progress.
struct Exchange {
    Response response;
    bool request_sent = false;      // the current request went out on an open connection
    bool headers_started = false;   // a status line of the current reply arrived
    long reply_status = 0;          // of the reply whose headers are being read
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<Exchange*>(user)->response.body.append(data, size * count);
    return size * count;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& exchange = *static_cast<Exchange*>(user);
    std::string_view line(data, size * count);
    if (starts_with_ignore_case(line, "http/")) {
        // A new reply (after a redirect or an interim reply): forget the earlier headers.
        exchange.response.content_type.clear();
        exchange.response.content_disposition.clear();
        exchange.headers_started = true;
        auto space = line.find(' ');
        exchange.reply_status = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
        return line.size();
    }
    if (trim_blanks(line).empty()) {
        if (exchange.reply_status >= 300 && exchange.reply_status < 400) {
            // curl follows it with a new request, perhaps on a new connection.
            exchange.request_sent = false;
            exchange.headers_started = false;
        }
        return line.size();
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return line.size();
    std::string_view name = trim_blanks(line.substr(0, colon));
    std::string_view value = trim_blanks(line.substr(colon + 1));
    if (equals_ignore_case(name, "content-type")) exchange.response.content_type = value;
    if (equals_ignore_case(name, "content-disposition") && exchange.response.content_disposition.empty()) {
        exchange.response.content_disposition = value;
    }
    return line.size();
}

int on_request_ready(void* user, char*, char*, int, int) {
    auto& exchange = *static_cast<Exchange*>(user);
    exchange.request_sent = true;
    exchange.headers_started = false;
    return CURL_PREREQFUNC_OK;
}

// The authorities trusted beside those curl loads itself: the ones shipped with the program,
// and the request's extra ones.
struct Authorities {
    std::filesystem::path shipped;
    std::filesystem::path extra;
};

// Adds the certificates of a PEM file to the store; how many it added.
int add_authorities_from(X509_STORE* store, const std::filesystem::path& path) {
    // Read through the path itself: OpenSSL's own file opening takes a narrow name, which on
    // Windows cannot hold every character of a folder's name.
    std::ifstream file(path, std::ios::binary);
    std::string pem((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file.good() && !file.eof()) return 0;
    std::unique_ptr<BIO, decltype(&BIO_free)> input(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                   &BIO_free);
    if (!input) return 0;
    int added = 0;
    while (X509* certificate = PEM_read_bio_X509(input.get(), nullptr, nullptr, nullptr)) {
        if (X509_STORE_add_cert(store, certificate) == 1) ++added;
        X509_free(certificate);
    }
    return added;
}

CURLcode add_authorities(CURL*, void* ssl_context, void* data) {
    const auto& authorities = *static_cast<const Authorities*>(data);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_context));
    if (!authorities.shipped.empty()) add_authorities_from(store, authorities.shipped);
    if (authorities.extra.empty() || add_authorities_from(store, authorities.extra) > 0) return CURLE_OK;
    return CURLE_SSL_CACERT_BADFILE;
}

[[noreturn]] void raise_failure(CURLcode code, const char* detail, const Exchange& exchange) {
    std::string text = detail[0] ? detail : curl_easy_strerror(code);
    if (code == CURLE_OPERATION_TIMEDOUT) {
        if (!exchange.request_sent) throw ConnectionFailure(text);
        throw TransferFailure("网络请求超时: " + text);
    }
    if (code == CURLE_TOO_MANY_REDIRECTS || exchange.headers_started) {
        throw TransferFailure("网络传输中断: " + text);
    }
    // Never reached, never sent, or closed before any reply.
    throw ConnectionFailure(text);
}

using HandlePointer = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// Handles kept between requests. A handle keeps its open connections, TLS sessions and loaded
// trust store, so that the next request to the same host skips the connection, the handshake
// and the loading. A handle is only taken again with the same extra authorities, so that a
// connection is never reused under a trust it was not verified with.
class HandlePool {
public:
    HandlePointer take(const std::filesystem::path& authorities) {
        {
            std::lock_guard lock(mutex_);
            for (auto it = idle_.begin(); it != idle_.end(); ++it) {
                if (it->first != authorities) continue;
                HandlePointer handle = std::move(it->second);
                idle_.erase(it);
                return handle;
            }
        }
        return HandlePointer(curl_easy_init(), &curl_easy_cleanup);
    }

    // The handle's options are cleared first: nothing it held points into a finished request.
    void give_back(HandlePointer handle, const std::filesystem::path& authorities) {
        curl_easy_reset(handle.get());
        std::lock_guard lock(mutex_);
        if (idle_.size() >= MAX_IDLE) idle_.erase(idle_.begin());
        idle_.emplace_back(authorities, std::move(handle));
    }

private:
    static constexpr std::size_t MAX_IDLE = 8;
    std::mutex mutex_;
    std::vector<std::pair<std::filesystem::path, HandlePointer>> idle_;
};

HandlePool& handle_pool() {
    // Never destroyed: image workers may still hand handles back while the process ends.
    static HandlePool* pool = new HandlePool;
    return *pool;
}

int on_transfer(void* data, curl_off_t total, curl_off_t done, curl_off_t, curl_off_t) {
    const auto& report = *static_cast<const std::function<void(std::uint64_t, std::uint64_t)>*>(data);
    // Nothing may leave a callback of curl's; progress never stops the transfer.
    try {
        report(static_cast<std::uint64_t>(std::max<curl_off_t>(done, 0)),
               static_cast<std::uint64_t>(std::max<curl_off_t>(total, 0)));
    } catch (...) {
    }
    return 0;
}

}  // namespace

std::string requote_url(std::string_view url) {
    // curl's own encoder turns blanks in the query into "+", which changes their meaning.
    static constexpr std::string_view kept = "-._~:/?#[]@!$&'()*+,;=%";
    std::string out;
    out.reserve(url.size());
    for (char c : url) {
        auto byte = static_cast<unsigned char>(c);
        bool alphanumeric = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
        if (alphanumeric || kept.find(c) != std::string_view::npos) {
            out += c;
        } else {
            out += fmt::format("%{:02X}", byte);
        }
    }
    return out;
}

namespace {

Response perform(CURL* curl, const Request& request) {

    std::string url = requote_url(request.url);
    Exchange exchange;
    char detail[CURL_ERROR_SIZE] = {0};
    const long seconds = std::max<long>(1, static_cast<long>((request.timeout.count() + 999) / 1000));

    curl_slist* headers = curl_slist_append(nullptr, "Accept-Encoding: identity");
    for (const auto& [name, value] : request.headers) {
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    }
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers, &curl_slist_free_all);

    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "morvik");
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, seconds);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Windows keeps its trusted authorities in the system store, not in a file; elsewhere
    // curl ignores this and reads the system's bundle.
    curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, on_request_ready);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &exchange);

    const Authorities authorities{shipped_authorities(), request.extra_authorities};
    if (!authorities.shipped.empty() || !authorities.extra.empty()) {
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, add_authorities);
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &authorities);
    }

    if (request.on_progress) {
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_transfer);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &request.on_progress);
    }
    CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK) raise_failure(code, detail, exchange);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &exchange.response.status);
    return std::move(exchange.response);
}

}  // namespace

Response get(const Request& request) {
    ensure_global_init();
    HandlePointer handle = handle_pool().take(request.extra_authorities);
    if (!handle) throw ConnectionFailure("无法初始化网络连接");
    try {
        Response response = perform(handle.get(), request);
        handle_pool().give_back(std::move(handle), request.extra_authorities);
        return response;
    } catch (...) {
        handle_pool().give_back(std::move(handle), request.extra_authorities);
        throw;
    }
}

std::string charset_of(std::string_view content_type) {
    std::size_t start = content_type.find(';');
    while (start != std::string_view::npos) {
        std::size_t end = content_type.find(';', start + 1);
        std::string_view parameter = content_type.substr(start + 1, end == std::string_view::npos ? end : end - start - 1);
        start = end;
        auto equals = parameter.find('=');
        if (equals == std::string_view::npos) continue;
        if (!equals_ignore_case(trim_blanks(parameter.substr(0, equals)), "charset")) continue;
        std::string_view value = trim_blanks(parameter.substr(equals + 1));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        return std::string(value);
    }
    return {};
}

}  // namespace morvik::platform::http
