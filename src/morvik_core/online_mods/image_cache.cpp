// The preview image cache: local copies of catalogue images, fetched in the background.
#include <memory>
#include <system_error>

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/evp.h>

#include "../constants.hpp"
#include "../json_io.hpp"
#include "../logging_config.hpp"
#include "../online_mods.hpp"
#include "../platform/http_client.hpp"
#include "../text.hpp"
#include "internal.hpp"

namespace fs = std::filesystem;

namespace morvik::online_mods {
namespace {

// Turns a catalogue image reference into the address of a local copy when one is on disk, and
// otherwise queues a background download and answers nothing, so that a later call can find the
// file. cache_online_mod_image resolves the URL and hashes it with the identifier into a key,
// which serves both as the file's base name and as the entry in the workspace's in-progress set.
// Calling threads and pool jobs share that set under its lock: a key goes in before its job is
// queued and is erased when the job ends or is refused.
Logger log() { return get_logger("online_mods"); }

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

UrlHandle parse_url(const std::string& url) {
    UrlHandle handle(curl_url(), &curl_url_cleanup);
    if (!handle) throw UrlParseError("out of memory");
    // Spaces and schemes that libcurl cannot transfer are accepted at this step;
    // cache_online_mod_image narrows the scheme later through is_http_url.
    CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_ALLOW_SPACE | CURLU_NON_SUPPORT_SCHEME);
    if (code != CURLUE_OK) throw UrlParseError(curl_url_strerror(code));
    return handle;
}

std::string url_part(const UrlHandle& handle, CURLUPart part) {
    char* value = nullptr;
    CURLUcode code = curl_url_get(handle.get(), part, &value, 0);
    if (code != CURLUE_OK) {
        // An absent query or fragment counts as an empty part; other failures, such as a missing
        // host, are thrown.
        if (code == CURLUE_NO_QUERY || code == CURLUE_NO_FRAGMENT) return {};
        throw UrlParseError(curl_url_strerror(code));
    }
    // curl_url_get hands over its own allocation, so the text is copied before curl_free releases
    // it.
    std::string text(value);
    curl_free(value);
    return text;
}

// The scheme of a URL as RFC 3986 spells it ("" when the text has none).
std::string scheme_of(const std::string& url) {
    if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return {};
    for (std::size_t i = 1; i < url.size(); ++i) {
        char c = url[i];
        if (c == ':') return url.substr(0, i);
        // A character that no scheme may hold ends the search before a later colon can count:
        // "img/a:b.png" stops at the slash and has no scheme.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
    }
    return {};
}

// True when what follows "scheme:" is "//" with a host part that is not empty.
bool has_network_location(const std::string& after_scheme) {
    if (after_scheme.rfind("//", 0) != 0) return false;
    // The host runs from index 2 to the next delimiter: "//host/x" ends at 6 and passes, while
    // "///x" ends at 2 and has no host.
    std::size_t end = after_scheme.find_first_of("/?#", 2);
    return (end == std::string::npos ? after_scheme.size() : end) > 2;
}

void forget_in_progress(Workspace& workspace, const std::string& key) {
    std::lock_guard lock(workspace.ONLINE_MOD_IMAGE_IN_PROGRESS_LOCK());
    workspace.ONLINE_MOD_IMAGE_IN_PROGRESS().erase(key);
}

// Logs the outcome of one download; never throws.
void fetch_into_cache(const std::string& url, const fs::path& cache_file, const fs::path& extra_authorities) {
    platform::http::Response response;
    try {
        // Only a connection failure is handled here; other exceptions go up to
        // _download_and_store_online_image, which catches them.
        response = platform::http::get({url, {}, constants::ONLINE_MOD_DOWNLOAD_TIMEOUT, {}, extra_authorities});
    } catch (const platform::http::ConnectionFailure& failure) {
        log()->debug("后台下载在线MOD预览图失败 ({}): {}", url, failure.what());
        return;
    }
    if (response.status < 200 || response.status > 299) {
        log()->debug("后台下载在线MOD预览图失败 ({}): HTTP {}", url, response.status);
        return;
    }
    // A response without a content type is let through. Otherwise only the start is compared, in
    // lower case, so "Image/PNG; q=1" passes.
    if (!response.content_type.empty() && text::ascii_lower(response.content_type).rfind("image/", 0) != 0) {
        log()->debug("在线MOD预览图内容类型异常: {} ({})", response.content_type, url);
        return;
    }
    // An empty file would pass the is_regular_file check in cache_online_mod_image and be served
    // as a finished copy from then on.
    if (response.body.empty()) {
        log()->debug("在线MOD预览图内容为空: {}", url);
        return;
    }
    try {
        // Under a temporary name first, so a cut-off write never counts as a complete copy.
        json_io::write_bytes_atomic(cache_file, response.body);
    } catch (const std::exception& error) {
        log()->warn("写入在线MOD预览图缓存失败 ({}): {}", text::path_to_utf8(cache_file), error.what());
    }
}

}  // namespace

std::string _ensure_absolute_url(const Workspace& workspace, const std::string& url) {
    const std::string endpoint = workspace.ONLINE_MOD_API_ENDPOINT();
    std::string reference = url;
    if (std::string scheme = scheme_of(url); !scheme.empty()) {
        std::string rest = url.substr(scheme.size() + 1);
        if (has_network_location(rest)) {
            // The parsed handle is dropped; the call matters only for the UrlParseError it throws
            // on a malformed URL.
            parse_url(url);  // unchanged, but only when it can be taken apart
            return url;
        }
        // Something like "data:image/png" cannot be resolved against an endpoint of another
        // scheme, so it is returned as given and the caller's is_http_url test turns it away.
        if (text::ascii_lower(scheme) != scheme_of(endpoint)) return url;
        reference = rest;  // "https:x" is a relative reference with the endpoint's own scheme
    }
    // curl resolves these two against the folder, not the endpoint itself.
    if (reference.empty()) return endpoint;
    if (reference.front() == '#') return endpoint + reference;
    UrlHandle handle = parse_url(endpoint);
    CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, reference.c_str(), CURLU_ALLOW_SPACE);
    if (code != CURLUE_OK) throw UrlParseError(curl_url_strerror(code));
    return url_part(handle, CURLUPART_URL);
}

bool is_http_url(std::string_view url) {
    std::string lower = text::ascii_lower(url.substr(0, 8));
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

std::string url_path_component(const std::string& url) {
    std::string path = url_part(parse_url(url), CURLUPART_PATH);
    std::size_t last_slash = path.rfind('/');
    // The search starts at the last slash so that a ";" in an earlier segment survives:
    // "/a;b/c.png;v=1" becomes "/a;b/c.png".
    std::size_t parameters = path.find(';', last_slash == std::string::npos ? 0 : last_slash);
    if (parameters != std::string::npos) path.erase(parameters);
    return path;
}

bool _ensure_online_image_cache_dir(const Workspace& workspace) {
    const fs::path folder = workspace.at(constants::ONLINE_MOD_IMAGE_CACHE_DIR);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!ec && fs::is_directory(folder, ec)) return true;
    // Without an error code of its own, a path that exists but is no folder would be logged with
    // the text for success.
    if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
    log()->warn("创建在线MOD图片缓存目录失败: {}", ec.message());
    return false;
}

std::string _determine_image_extension(std::string_view path) {
    std::size_t segment_start = path.find_last_of("/\\");
    std::string_view segment = segment_start == std::string_view::npos ? path : path.substr(segment_start + 1);
    std::size_t dot = segment.rfind('.');
    // Dots at the start of a name do not begin an extension: "photo.PNG" goes on with ".PNG",
    // while ".png" and "..png" fall back to ".jpg".
    if (dot == std::string_view::npos || segment.substr(0, dot).find_first_not_of('.') == std::string_view::npos) {
        return ".jpg";
    }
    std::string extension = text::ascii_lower(segment.substr(dot));
    // The extension becomes part of a file name, so only a listed suffix is passed on, whatever
    // the URL ends in.
    return constants::ALLOWED_PREVIEW_SUFFIXES.count(extension) ? extension : ".jpg";
}

std::string image_cache_key(const std::string& identifier, const std::string& absolute_url) {
    // The separator keeps the two parts apart: "1" with "2x" and "12" with "x" would otherwise
    // hash the same text.
    std::string material = text::to_valid_utf8(identifier + "|" + absolute_url);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(material.data(), material.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    // Two digits per byte keep leading zeros (10 becomes "0a"), so the 32 bytes of SHA-256 always
    // give 64 characters.
    for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

void _download_and_store_online_image(Workspace& workspace, const std::string& url, const fs::path& cache_file,
                                      const std::string& key, const fs::path& extra_authorities) {
    try {
        // The folder is checked again because it may have gone between queuing and running.
        if (_ensure_online_image_cache_dir(workspace)) fetch_into_cache(url, cache_file, extra_authorities);
    } catch (const std::exception& error) {
        log()->debug("后台下载在线MOD预览图出现异常 ({}): {}", url, error.what());
    } catch (...) {
        log()->debug("后台下载在线MOD预览图出现异常 ({}): {}", url, "未知错误");
    }
    // Reached after success and failure alike, since both handlers above swallow the exception. A
    // key left behind would keep cache_online_mod_image from ever queuing this image again.
    forget_in_progress(workspace, key);
}

std::optional<std::string> cache_online_mod_image(Workspace& workspace, const Json& image_url, const Json& identifier) {
    if (!image_url.is_string() || image_url.get_ref<const std::string&>().empty()) return std::nullopt;
    const std::string& given = image_url.get_ref<const std::string&>();
    std::string absolute;
    std::string extension;
    try {
        absolute = _ensure_absolute_url(workspace, given);
        if (!is_http_url(absolute)) return std::nullopt;
        if (!_ensure_online_image_cache_dir(workspace)) return std::nullopt;
        extension = _determine_image_extension(url_path_component(absolute));
    } catch (const UrlParseError& error) {
        log()->debug("无法解析在线MOD图片URL: {} ({})", given, error.what());
        return std::nullopt;
    }

    // Images without an identifier are told apart by their URL alone.
    std::string id_text = identifier.is_null() ? std::string() : json_io::display(identifier);
    std::string key = image_cache_key(id_text, absolute);
    std::string file_name = key + extension;
    fs::path cache_file = workspace.at(constants::ONLINE_MOD_IMAGE_CACHE_DIR) / file_name;
    std::error_code ec;
    // The file's presence alone decides: an existing copy is served without asking the network
    // whether the image has changed.
    if (fs::is_regular_file(cache_file, ec)) return constants::ONLINE_MOD_IMAGE_BASE_URL + "/" + file_name;

    bool added;
    {
        std::lock_guard lock(workspace.ONLINE_MOD_IMAGE_IN_PROGRESS_LOCK());
        // Insertion and test are one step under the lock, so of several calls for the same image
        // only the one that inserted the key queues a job.
        added = workspace.ONLINE_MOD_IMAGE_IN_PROGRESS().insert(key).second;
    }
    if (added) {
        // The pool belongs to the workspace, which outlives its jobs. The deployment is read
        // here, on the caller's thread.
        bool accepted = workspace.ONLINE_MOD_IMAGE_EXECUTOR().submit(
            [&workspace, absolute, cache_file, key, authorities = workspace.deployment().catalogue_ca_bundle] {
                // The strings and paths are captured by value because the caller's locals are gone
                // by the time the job runs.
                _download_and_store_online_image(workspace, absolute, cache_file, key, authorities);
            });
        if (!accepted) {
            log()->debug("提交在线MOD预览图下载任务失败 ({}): {}", absolute, "下载线程池已关闭");
            // A refused job never reaches its own cleanup, so the key is released here.
            forget_in_progress(workspace, key);
        }
    }
    return std::nullopt;
}

}  // namespace morvik::online_mods
