// Parsing a call's arguments without copying its large texts. A mod package arrives as one
// Base64 text of hundreds of megabytes; the JSON reader would copy it byte by byte into a
// growing buffer and then once more into the value. Here every long plain text (no escapes)
// is lifted out before parsing, the rest is parsed as usual, and the longest text then takes
// over the caller's buffer in place.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <fmt/format.h>

#include "json_io.hpp"
#include "text.hpp"

namespace morvik::json_io {
namespace {

constexpr std::size_t LONG_TEXT = 1 << 16;

struct Literal {
    std::size_t begin = 0, end = 0;  // the content, without its quotes
    std::size_t size() const { return end - begin; }
};

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A text is lifted when it holds no escapes (so it reads as it stands) and is valid JSON
// text: no control characters, no ill-formed UTF-8. Anything else is left in place for the
// reader. Eight bytes at a time while they are ASCII: a package's text is hundreds of
// megabytes of it.
bool is_plain_text(std::string_view content) {
    constexpr std::uint64_t ONES = 0x0101010101010101ULL, HIGH = 0x8080808080808080ULL;
    std::size_t at = 0;
    for (; at + 8 <= content.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, content.data() + at, 8);
        if (word & HIGH) break;
        // Below 0x80, a byte plus 0x60 keeps its top bit clear exactly when it is below 0x20.
        if (((word + 0x60 * ONES) & HIGH) != HIGH) return false;
        std::uint64_t backslashes = word ^ ('\\' * ONES);
        if ((backslashes - ONES) & ~backslashes & HIGH) return false;
    }
    bool ascii = true;
    for (std::size_t i = at; i < content.size(); ++i) {
        auto c = static_cast<unsigned char>(content[i]);
        if (c < 0x20 || c == '\\') return false;
        ascii = ascii && c < 0x80;
    }
    // Everything before `at` is ASCII, so no character starts before it and ends after.
    return ascii || text::is_valid_utf8(content.substr(at));
}

// Long texts outside keys, found by following the quotes. Stops at anything it cannot
// follow (an unclosed text); what it has found until then is still sound to lift.
std::vector<Literal> find_long_texts(std::string_view json) {
    std::vector<Literal> found;
    std::size_t at = 0;
    while (true) {
        const char* quote = static_cast<const char*>(std::memchr(json.data() + at, '"', json.size() - at));
        if (!quote) return found;
        Literal literal{static_cast<std::size_t>(quote - json.data()) + 1, 0};
        std::size_t scan = literal.begin;
        while (true) {
            const char* close = static_cast<const char*>(std::memchr(json.data() + scan, '"', json.size() - scan));
            if (!close) return found;
            std::size_t end = static_cast<std::size_t>(close - json.data());
            std::size_t backslashes = 0;
            while (end - backslashes > literal.begin && json[end - backslashes - 1] == '\\') ++backslashes;
            scan = end + 1;
            if (backslashes % 2 == 0) break;
        }
        literal.end = scan - 1;
        std::size_t next = scan;
        while (next < json.size() && is_json_space(json[next])) ++next;
        bool is_key = next < json.size() && json[next] == ':';
        if (!is_key && literal.size() >= LONG_TEXT &&
            is_plain_text(json.substr(literal.begin, literal.size()))) {
            found.push_back(literal);
        }
        at = scan;
    }
}

// The start of a lifted text's marker, as JSON text and as the parsed text: an escaped NUL
// and a random part per parse, so that no text of a page matches it by chance.
struct Marker {
    std::string escaped, parsed;
};

Marker new_marker() {
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    std::string name = fmt::format("morvik-long-text-{:016x}{:016x}-", engine(), engine());
    return {fmt::format("\\u0000{}", name), fmt::format("{}{}", '\0', name)};
}

// Puts each lifted text back where its marker stands, without recursion: a page may
// send deeply nested lists.
void put_back(Json& root, const std::string& marker, std::vector<std::string>& lifted) {
    std::vector<Json*> pending{&root};
    while (!pending.empty()) {
        Json* value = pending.back();
        pending.pop_back();
        if (value->is_structured()) {
            for (auto& child : *value) pending.push_back(&child);
        } else if (value->is_string()) {
            const std::string& text = value->get_ref<const std::string&>();
            if (text.size() > marker.size() && text.compare(0, marker.size(), marker) == 0) {
                std::size_t index = std::stoul(text.substr(marker.size()));
                *value = std::move(lifted.at(index));
            }
        }
    }
}

}  // namespace

Json parse_owned(std::string json) {
    std::vector<Literal> long_texts = find_long_texts(json);
    if (long_texts.empty()) return parse(json);

    Marker marker = new_marker();
    std::string skeleton;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < long_texts.size(); ++i) {
        skeleton.append(json, copied, long_texts[i].begin - copied);
        skeleton += marker.escaped + std::to_string(i);
        copied = long_texts[i].end;
    }
    skeleton.append(json, copied, std::string::npos);
    Json root;
    try {
        root = parse(skeleton);
    } catch (const Json::parse_error&) {
        return parse(json);  // the reader's own account of the fault, with its true positions
    }

    // The longest text keeps the caller's buffer; the others are copied out before it moves.
    auto longest = std::max_element(long_texts.begin(), long_texts.end(),
                                    [](const Literal& a, const Literal& b) { return a.size() < b.size(); });
    std::vector<std::string> lifted(long_texts.size());
    for (std::size_t i = 0; i < long_texts.size(); ++i) {
        if (&long_texts[i] != &*longest) lifted[i] = json.substr(long_texts[i].begin, long_texts[i].size());
    }
    json.erase(longest->end);
    json.erase(0, longest->begin);
    lifted[static_cast<std::size_t>(longest - long_texts.begin())] = std::move(json);

    put_back(root, marker.parsed, lifted);
    return root;
}

}  // namespace morvik::json_io
