// The catalogue client: page queries and downloads of catalogue mods into the library.
#include <cmath>
#include <memory>
#include <new>

#include <curl/curl.h>
#include <fmt/format.h>

#include "../constants.hpp"
#include "../errors.hpp"
#include "../logging_config.hpp"
#include "../mods.hpp"
#include "../online_mods.hpp"
#include "../platform/http_client.hpp"
#include "../progress.hpp"
#include "../text.hpp"
#include "../utils.hpp"
#include "internal.hpp"

namespace morvik::online_mods {
namespace {

// Used both for a failed connection and for a status outside 200-299.
constexpr const char* UNREACHABLE = "无法连接在线MOD接口，请稍后重试";
constexpr const char* NO_DOWNLOAD_LINK = "在线接口未返回有效的下载链接";
constexpr const char* DOWNLOAD_FAILED = "下载MOD文件失败，请稍后重试";
// Deeper replies are refused rather than risking the stack when they are handled.
constexpr int MAX_REPLY_DEPTH = 512;

Logger log() { return get_logger("online_mods"); }

std::string text_form(const Json& value) { return json_io::display(value); }

using CurlText = std::unique_ptr<char, decltype(&curl_free)>;

// curl's encoder keeps exactly the unreserved characters; a form writes a blank as "+".
std::string form_encode(std::string_view value) {
    CurlText escaped(curl_easy_escape(nullptr, value.data(), static_cast<int>(value.size())), &curl_free);
    if (!escaped) throw std::bad_alloc();
    std::string out;
    // Replacing "%20" is unambiguous because curl has already escaped a literal "+" as "%2B" and a
    // literal "%" as "%25": "a b+c" becomes "a%20b%2Bc" and then "a+b%2Bc".
    for (std::string_view rest = escaped.get(); !rest.empty();) {
        if (rest.substr(0, 3) == "%20") {
            out += '+';
            rest.remove_prefix(3);
        } else {
            out += rest.front();
            rest.remove_prefix(1);
        }
    }
    return out;
}

// "%XX" stands for a byte; the bytes are read as UTF-8; "+" and a lone "%" stay.
std::string percent_decode(std::string_view value) {
    int length = 0;
    CurlText bytes(curl_easy_unescape(nullptr, value.data(), static_cast<int>(value.size()), &length), &curl_free);
    if (!bytes) throw std::bad_alloc();
    // Built from the reported length, not up to the first zero byte, because "%00" decodes to a
    // zero inside the text.
    return text::to_valid_utf8(std::string_view(bytes.get(), static_cast<std::size_t>(length)));
}

// Removes c from both ends and leaves it inside: "''a'b'" stripped of "'" gives "a'b". Text made
// of nothing but c gives an empty string.
std::string strip_all(std::string value, char c) {
    std::size_t begin = value.find_first_not_of(c);
    if (begin == std::string::npos) return {};
    return value.substr(begin, value.find_last_not_of(c) - begin + 1);
}

// at must not exceed the size of text, or the unsigned subtraction wraps round; word must be given
// in lower case.
bool starts_with_ignore_case(std::string_view text, std::size_t at, std::string_view word) {
    return text.size() - at >= word.size() && text::ascii_lower(text.substr(at, word.size())) == word;
}

// The name captured at one place of a Content-Disposition value, following the pattern
// filename\*?=(?:UTF-8'')?"?([^";]+)"? with its backtracking order. Written by hand:
// std::regex recurses per character, and a long header could exhaust the stack.
std::optional<std::string_view> filename_at(std::string_view value, std::size_t at) {
    if (!starts_with_ignore_case(value, at, "filename")) return std::nullopt;
    // 8 is the length of "filename".
    std::size_t p = at + 8;
    if (p < value.size() && value[p] == '*') ++p;
    if (p >= value.size() || value[p] != '=') return std::nullopt;
    ++p;
    // Takes the run up to the next quote, semicolon or the end. An empty run is no match, as the
    // pattern's "+" asks for at least one character.
    auto capture_from = [&](std::size_t q) -> std::optional<std::string_view> {
        std::size_t end = value.find_first_of("\";", q);
        if (end == std::string_view::npos) end = value.size();
        if (end == q || q >= value.size()) return std::nullopt;
        return value.substr(q, end - q);
    };
    // The opening quote is optional and a closing one is not demanded, so "a.zip" is found with
    // both quotes, with the first alone or with none.
    auto after_charset = [&](std::size_t q) -> std::optional<std::string_view> {
        if (q < value.size() && value[q] == '"') {
            if (auto quoted = capture_from(q + 1)) return quoted;
        }
        return capture_from(q);
    };
    // For filename*=UTF-8''a%20b.zip the capture is "a%20b.zip", still encoded. When nothing can
    // be captured after the charset mark, the search starts again at the mark itself, just as the
    // pattern would give its optional group back.
    if (starts_with_ignore_case(value, p, "utf-8''")) {
        if (auto name = after_charset(p + 7)) return name;
    }
    return after_charset(p);
}

Json parse_reply(const std::string& text) {
    // A byte-order mark makes the body invalid JSON; the parser would skip it silently.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) throw RuntimeFailure("在线MOD接口返回了无效的数据");
    // Called by the parser while it reads, so nesting is cut off before a deep value is built. Its
    // exception is not a parse_error and passes the catch below unchanged.
    auto limit_depth = [](int depth, Json::parse_event_t, Json&) {
        if (depth > MAX_REPLY_DEPTH) throw RuntimeFailure("在线MOD接口返回了无效的数据");
        return true;
    };
    try {
        // The last two arguments make malformed text raise parse_error and make comments in the
        // JSON count as malformed.
        return Json::parse(text, limit_depth, true, false);
    } catch (const Json::parse_error&) {
        throw RuntimeFailure("在线MOD接口返回了无效的数据");
    }
}

// The entry's preview pointed at the local copy when one is cached.
void attach_cached_image(Workspace& workspace, Json& entry) {
    Json image_url;
    // The first key with a usable value wins; if none has one, image_url stays null and is handed
    // on like that.
    for (const char* key : {"Image_address", "image", "preview", "preview_url"}) {
        auto it = entry.find(key);
        if (it != entry.end() && utils::is_truthy(*it)) {
            image_url = *it;
            break;
        }
    }
    Json identifier;
    for (const char* key : {"id", "ID", "mod_id", "name"}) {
        auto it = entry.find(key);
        // Only null and the empty string are passed over, so a numeric id of 0 is a valid
        // identifier and becomes "0".
        if (it == entry.end() || it->is_null() || (it->is_string() && it->get_ref<const std::string&>().empty())) {
            continue;
        }
        identifier = text_form(*it);
        break;
    }
    auto local = cache_online_mod_image(workspace, image_url, identifier);
    // Without a cached copy the entry keeps its remote address, and a later query can pick up the
    // local one.
    if (!local) return;
    // Keeps the remote address before Image_address is replaced by the local one; an address the
    // catalogue supplied under this key is not overwritten.
    if (!entry.contains("Remote_image_address")) entry["Remote_image_address"] = image_url;
    entry["Image_address"] = *local;
}

// Prefers the name, then the id, then the time, so there is a file name even when nothing is
// known: id 42 without a name gives "mod_42.zip".
std::string fallback_file_name(const std::string& name_text, const std::string& id_text) {
    if (!name_text.empty()) return mods::sanitize_mod_identifier(name_text) + ".zip";
    if (!id_text.empty()) return "mod_" + id_text + ".zip";
    return text::compact_timestamp_now() + ".zip";
}

// A field the catalogue gave as text or a number, as it came; anything else counts as unset.
std::optional<Json> given_value(const Json& source, const char* key) {
    auto it = source.is_object() ? source.find(key) : source.end();
    if (!source.is_object() || it == source.end()) return std::nullopt;
    // Zero is a number and counts as given; an empty string, a boolean, null, an array or an
    // object does not.
    if (it->is_number() || (it->is_string() && !it->get_ref<const std::string&>().empty())) return *it;
    return std::nullopt;
}

// Numbers and text are brought to the same trimmed form, so a listed id of 42 matches a requested
// "42".
std::string listed_identifier(const Json& listed) {
    for (const char* key : {"id", "ID", "mod_id"}) {
        if (auto value = given_value(listed, key)) return text::trim(text_form(*value));
    }
    return {};
}

// Where a download came from, kept with the mod so that the library knows its catalogue entry
// by the entry's own id. The download-link reply speaks first (it is the catalogue's answer for
// this very package), then the entry as the page listed it, when that is the same entry.
// Whatever the catalogue did not give stays absent.
Json catalogue_identity(const Json& reply, const Json& listed, const std::string& id_text,
                        const std::string& name_text) {
    Json identity = Json::object();
    // The id the caller asked for outranks the one in the reply, while for the name below the
    // reply comes first.
    if (!id_text.empty()) {
        identity["id"] = id_text;
    } else if (auto id = given_value(reply, "id")) {
        identity["id"] = text::trim(text_form(*id));
    }
    if (auto name = given_value(reply, "name"); name && name->is_string()) {
        identity["name"] = *name;
    } else if (!name_text.empty()) {
        identity["name"] = name_text;
    }
    // With neither id nor name the mod could not be matched to an entry, so no identity is kept at
    // all.
    if (!identity.contains("id") && !identity.contains("name")) return nullptr;
    // Compared by id when one was requested, otherwise by name. Without this check, the update
    // time and version of a different entry could end up on this mod.
    const bool same_entry = listed.is_object() && (id_text.empty() ? given_value(listed, "name") == Json(name_text)
                                                                   : listed_identifier(listed) == id_text);
    // The two fields are settled separately: if the reply gives just a version, updated_at can
    // still come from the listed entry.
    for (const char* key : {"updated_at", "version"}) {
        if (auto value = given_value(reply, key)) {
            identity[key] = *value;
        } else if (auto listed_value = same_entry ? given_value(listed, key) : std::optional<Json>()) {
            identity[key] = *listed_value;
        }
    }
    identity["downloaded_at"] = text::iso_timestamp_now();
    return identity;
}

}  // namespace

// Turns whatever the page sent into page digits, falling back to "1" for null, booleans, arrays,
// objects and unreadable text. Working on digits instead of a machine integer means a very long
// number in a string neither overflows nor fails.
std::string normalize_page_number(const Json& page) {
    // Drops leading zeros and lifts anything below one to "1": "007" gives "7", while "000" and a
    // negative number give "1".
    auto at_least_one = [](std::string digits, bool negative) {
        std::size_t first = digits.find_first_not_of('0');
        if (negative || first == std::string::npos) return std::string("1");
        return digits.substr(first);
    };
    if (page.is_number_integer()) {  // signed or unsigned
        std::string digits = page.dump();
        bool negative = digits.front() == '-';
        return at_least_one(negative ? digits.substr(1) : digits, negative);
    }
    if (page.is_number_float()) {
        // The fraction is cut off, not rounded: 2.9 gives "2", and 0.5 becomes 0 and so "1".
        double whole = std::trunc(page.get<double>());
        return at_least_one(fmt::format("{:.0f}", std::fabs(whole)), whole < 0);
    }
    if (!page.is_string()) return "1";
    std::string value = text::trim(page.get_ref<const std::string&>());
    bool negative = false;
    if (!value.empty() && (value[0] == '+' || value[0] == '-')) {
        negative = value[0] == '-';
        value.erase(0, 1);
    }
    // Past one optional sign only digits are accepted: " +12 " gives "12", but "3.5" and "1e3"
    // give "1".
    if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) return "1";
    return at_least_one(value, negative);
}

// Keys keep the order they were given in. The "?" is added unconditionally, so the configured
// endpoint must not carry a query of its own.
std::string _build_online_api_url(const Workspace& workspace, const QueryKeys& keys) {
    std::string query;
    for (const auto& [key, value] : keys) {
        if (!query.empty()) query += '&';
        query += form_encode(key) + "=" + form_encode(value);
    }
    return workspace.ONLINE_MOD_API_ENDPOINT() + "?" + query;
}

Json _fetch_online_mod_json(const Workspace& workspace, const QueryKeys& keys, const Headers& headers) {
    platform::http::Response response;
    try {
        response = platform::http::get({_build_online_api_url(workspace, keys), headers,
                                        constants::ONLINE_MOD_QUERY_TIMEOUT, {},
                                        workspace.deployment().catalogue_ca_bundle});
    } catch (const platform::http::ConnectionFailure&) {
        throw RuntimeFailure(UNREACHABLE);
    }
    if (response.status < 200 || response.status > 299) throw RuntimeFailure(UNREACHABLE);
    // The body is converted from the charset named in its content type first, as the JSON parser
    // expects UTF-8.
    std::string text = text::decode(response.body, platform::http::charset_of(response.content_type));
    Json reply = parse_reply(text);
    // Has to come before the lookups below: value() on anything but an object throws a JSON type
    // error instead of this message.
    if (!reply.is_object()) throw RuntimeFailure("在线MOD接口响应格式异常");
    // A reply without "ok" counts as refused. The catalogue's own error text is passed on when
    // there is one, otherwise a general message.
    if (!utils::is_truthy(reply.value("ok", Json()))) {
        Json error = reply.value("error", Json());
        throw RuntimeFailure(utils::is_truthy(error) ? text_form(error) : "获取在线MOD信息失败");
    }
    return reply;
}

std::optional<std::string> _extract_filename_from_headers(std::string_view content_disposition) {
    // Positions are tried from left to right and the first match decides, so in filename="a.zip";
    // filename*=UTF-8''b.zip the result is "a.zip".
    for (std::size_t at = 0; at < content_disposition.size(); ++at) {
        auto captured = filename_at(content_disposition, at);
        if (!captured) continue;
        // Quotes are stripped before decoding, so a quote written as "%22" stays part of the name,
        // while 'my%20mod.zip' in single quotes gives "my mod.zip".
        std::string name = strip_all(strip_all(text::trim(text::to_valid_utf8(*captured)), '"'), '\'');
        name = percent_decode(name);
        // A match that is empty after stripping ends the search; later parameters are not tried,
        // and the caller uses its fallback name.
        if (name.empty()) return std::nullopt;
        return name;
    }
    return std::nullopt;
}

DownloadedPackage _download_online_mod_file(const Workspace& workspace, const std::string& link,
                                            const std::string& name_text, const std::string& id_text) {
    platform::http::Response response;
    // The page knows the mod by its id, or by its name when it has no id.
    progress::Reporter reporter(workspace, "download", id_text.empty() ? name_text : id_text, "bytes");
    try {
        // The callback holds reporter by reference, which is why reporter is declared outside the
        // try block and outlives the transfer.
        response = platform::http::get({link, {}, constants::ONLINE_MOD_DOWNLOAD_TIMEOUT,
                                        [&](std::uint64_t done, std::uint64_t total) { reporter.update(done, total); },
                                        workspace.deployment().catalogue_ca_bundle});
    } catch (const platform::http::ConnectionFailure&) {
        throw RuntimeFailure(DOWNLOAD_FAILED);
    }
    if (response.status < 200 || response.status > 299) throw RuntimeFailure(DOWNLOAD_FAILED);
    auto name = _extract_filename_from_headers(response.content_disposition);
    // The package is held in memory as a whole, so the body is moved into the result instead of
    // copied.
    return {std::move(response.body), name ? *name : fallback_file_name(name_text, id_text)};
}

CallResult query_online_mods(Workspace& workspace, const Json& page, const Json& name, const Json& sort_order) {
    return handle_errors("query_online_mods", log(), Json::array({page, name, sort_order}), [&]() -> Json {
        QueryKeys keys = {{"action", "query"}, {"page", normalize_page_number(page)}};
        if (!name.is_null()) {
            // A name given as a number is searched as text; one that is blank after trimming sets
            // no filter.
            std::string search = text::trim(text_form(name));
            if (!search.empty()) keys.emplace_back("name", search);
        }
        std::string order = utils::is_truthy(sort_order) ? text::to_lower(text_form(sort_order)) : std::string();
        // Case does not matter, so "ASC" works; any other value falls back to newest-style "desc".
        // The order travels as a request header, not as a query key.
        if (order != "asc" && order != "desc") order = "desc";

        Json reply = _fetch_online_mod_json(workspace, keys, {{"X-Sort-Order", order}});
        auto data = reply.find("data");
        if (data != reply.end() && data->is_array()) {
            // Entries are changed in place inside the reply; those that are not objects stay as
            // they came, and a reply without a data array is returned untouched.
            for (auto& entry : *data) {
                if (entry.is_object()) attach_cached_image(workspace, entry);
            }
        }
        return reply;
    });
}

CallResult download_online_mod(const Workspace& workspace, const Json& mod_id, const Json& mod_name,
                               const Json& overwrite, const Json& listed_entry) {
    return handle_errors("download_online_mod", log(), Json::array({mod_id, mod_name, overwrite}), [&]() -> Json {
        if (!utils::is_truthy(mod_id) && !utils::is_truthy(mod_name)) {
            throw BadValueError("缺少MOD标识，无法下载在线内容");
        }
        std::string id_text = utils::is_truthy(mod_id) ? text::trim(text_form(mod_id)) : std::string();
        std::string name_text = utils::is_truthy(mod_name) ? text::trim(text_form(mod_name)) : std::string();
        bool replace = utils::normalize_bool(overwrite);

        // Asks for a link in a JSON reply instead of the package itself; the package is then
        // fetched in a second request. Id and name are both sent when both are known.
        QueryKeys keys = {{"action", "download"}, {"as", "link"}};
        if (!id_text.empty()) keys.emplace_back("id", id_text);
        if (!name_text.empty()) keys.emplace_back("name", name_text);
        Json reply = _fetch_online_mod_json(workspace, keys);

        Json link = reply.value("download_url", Json());
        if (!link.is_string() || link.get_ref<const std::string&>().empty()) throw RuntimeFailure(NO_DOWNLOAD_LINK);
        std::string resolved;
        try {
            // The reply may give a relative link, so it is resolved first; the scheme check below
            // would reject it otherwise.
            resolved = _ensure_absolute_url(workspace, link.get<std::string>());
        } catch (const UrlParseError&) {
            throw RuntimeFailure(NO_DOWNLOAD_LINK);
        }
        if (!is_http_url(resolved)) throw RuntimeFailure(NO_DOWNLOAD_LINK);

        DownloadedPackage package = _download_online_mod_file(workspace, resolved, name_text, id_text);
        // The reply and the listed entry are reduced to an identity here, after the download has
        // succeeded, so downloaded_at is taken once the package has arrived.
        return mods::raw::import_mod_archive(workspace, package.filename, std::move(package.bytes), replace,
                                             catalogue_identity(reply, listed_entry, id_text, name_text));
    });
}

}  // namespace morvik::online_mods
