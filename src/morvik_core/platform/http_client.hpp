#pragma once
// HTTP GET over libcurl: verified HTTPS (system trust store plus the caller's extra
// certificate authorities), redirects followed, time-outs on connecting and on each wait
// for data, bodies uncompressed; the charset a reply declares.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvik::platform::http {

struct Request {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    // Bounds the connection and every wait for data, not the exchange as a whole.
    std::chrono::milliseconds timeout{30000};
    // When given, hears (bytes of the body received, bytes announced or 0) as the body comes.
    std::function<void(std::uint64_t done, std::uint64_t total)> on_progress;
    // A PEM file of certificate authorities trusted beside the system's; empty: none.
    std::filesystem::path extra_authorities;
};

struct Response {
    long status = 0;
    std::string body;
    std::string content_type;         // empty when the reply has none
    std::string content_disposition;  // empty when the reply has none
};

// The server was never reached or the request never went out: name resolution,
// connection, TLS, sending, or no reply at all.
class ConnectionFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The exchange failed after the request went out: no answer within the time-out, a
// connection dropped while the body was read, too many redirects.
class TransferFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Sends the request and reads the final reply whole, whatever its status. Connections, TLS
// sessions and the loaded trust store are kept for the next request with the same extra
// authorities; any thread may call.
Response get(const Request& request);

// The certificate authorities shipped with the program: on Windows "cacert.pem" beside it
// (Debian's ca-certificates), since the system store holds only the roots Windows has fetched
// for its own TLS so far; elsewhere none, the system's bundle being whole. Empty when missing.
std::filesystem::path shipped_authorities();

// The "charset" parameter of a content type, unquoted; empty when none is named.
std::string charset_of(std::string_view content_type);

// Non-ASCII bytes, blanks and characters that may not stand in a URL as "%XX"; "%" stays.
std::string requote_url(std::string_view url);

}  // namespace morvik::platform::http
