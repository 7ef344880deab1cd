#pragma once
// Steps shared by the catalogue client and the preview image cache.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../json_io.hpp"
#include "../workspace.hpp"

namespace morvik::online_mods {

using QueryKeys = std::vector<std::pair<std::string, std::string>>;
using Headers = std::vector<std::pair<std::string, std::string>>;

// A URL the parser cannot take apart; what() is the parser's own text.
class UrlParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Image cache and URLs.
// The URL as it is when absolute, else resolved against the catalogue endpoint.
std::string _ensure_absolute_url(const Workspace& workspace, const std::string& url);
bool is_http_url(std::string_view url);
// The path of a URL without scheme, host, query, fragment and ";" parameters of its last segment.
std::string url_path_component(const std::string& url);
bool _ensure_online_image_cache_dir(const Workspace& workspace);
std::string _determine_image_extension(std::string_view path);
std::string image_cache_key(const std::string& identifier, const std::string& absolute_url);
// Runs on the image pool; extra_authorities as the deployment named them when it was queued.
void _download_and_store_online_image(Workspace& workspace, const std::string& url,
                                      const std::filesystem::path& cache_file, const std::string& key,
                                      const std::filesystem::path& extra_authorities);

// Catalogue client.
std::string _build_online_api_url(const Workspace& workspace, const QueryKeys& keys);
Json _fetch_online_mod_json(const Workspace& workspace, const QueryKeys& keys, const Headers& headers = {});
std::optional<std::string> _extract_filename_from_headers(std::string_view content_disposition);
struct DownloadedPackage {
    std::string bytes;
    std::string filename;
};
DownloadedPackage _download_online_mod_file(const Workspace& workspace, const std::string& link,
                                            const std::string& name_text, const std::string& id_text);
// The page argument as decimal digits, at least 1.
std::string normalize_page_number(const Json& page);

}  // namespace morvik::online_mods
