#pragma once
// A catalogue server of our own for tests and demos: the query and download-link
// protocol over HTTPS, package files, preview images, and switches for the faults a
// client has to survive.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvik::catalogue {

struct CatalogueMod {
    std::string id;
    std::string name;
    std::string description;
    std::string author;
    std::string updated_at;                     // the listing is sorted by it
    std::string version;                        // empty: the entry has none
    std::string image_field = "Image_address";  // the entry field that carries image_url
    std::string image_url;                      // as handed out: absolute, "/..." or relative; empty: none
    std::string package;                        // the bytes of the package file
    std::string package_path;                   // where the package is served, e.g. "/files/1001.zip"
    std::optional<std::string> content_disposition;  // sent with the package when set
    std::string download_url;  // handed out as it stands; empty: the absolute address of package_path
};

struct ServedImage {
    std::string bytes;
    std::string content_type;  // empty: the reply carries no Content-Type
};

struct RecordedRequest {
    std::string path;
    std::string raw_query;  // as it arrived, still encoded
    std::vector<std::pair<std::string, std::string>> parameters;  // decoded, in order
    std::string sort_order;       // the X-Sort-Order header, empty when absent
    std::string accept_encoding;  // the Accept-Encoding header, empty when absent
};

// Faults of the catalogue endpoint.
enum class Fault { none, not_json, json_list, ok_false_with_error, ok_false, status_500, slow, redirect, gbk };
std::optional<Fault> fault_from_name(std::string_view name);
std::string fault_names();  // for usage texts

// A reply the endpoint gives instead of its own, whatever was asked.
struct CannedReply {
    int status = 200;
    std::string content_type = "application/json; charset=utf-8";
    std::string body;
};

class CatalogueServer {
public:
    // Uses the certificates in the folder, making them first when they are missing.
    explicit CatalogueServer(const std::filesystem::path& certificate_folder);
    ~CatalogueServer();
    CatalogueServer(const CatalogueServer&) = delete;
    CatalogueServer& operator=(const CatalogueServer&) = delete;

    // Listens on 127.0.0.1 (port 0: any free port) on a thread of its own; returns the port.
    int start(int port = 0);
    void stop();

    std::string host() const;    // "127.0.0.1:PORT"
    std::string origin() const;  // "https://127.0.0.1:PORT"
    std::filesystem::path authority_file() const;

    void set_mods(std::vector<CatalogueMod> mods);
    void set_image(const std::string& path, ServedImage image);
    void set_page_size(int size);
    void set_fault(Fault fault);
    void set_slow_delay(std::chrono::milliseconds delay);
    void set_canned_reply(std::optional<CannedReply> reply);
    // While held, image requests wait (until released or stopped) before they are answered.
    void hold_images(bool held);

    std::vector<RecordedRequest> requests() const;
    // Requests whose path is the given one.
    std::vector<RecordedRequest> requests_to(std::string_view path) const;
    void clear_requests();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Writes "deployment.json" into the folder: the catalogue's host and, when trusted, its
// authority file, so that a working folder's program talks to this server.
void write_deployment_file(const std::filesystem::path& folder, const CatalogueServer& server,
                           bool trust_authority = true);

}  // namespace morvik::catalogue
