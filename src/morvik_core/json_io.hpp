#pragma once
// The JSON file convention: UTF-8, BOM skipped on reading, four-space indentation,
// non-ASCII written as itself, keys in built order, platform line breaks, no final
// newline; every file replaced in one step.
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace morvik {
using Json = nlohmann::ordered_json;
}

namespace morvik::json_io {

// Whole file as bytes; failures raise std::filesystem::filesystem_error.
std::string read_bytes(const std::filesystem::path& path);
// Whole file as UTF-8 text with a leading BOM removed; invalid UTF-8 raises DecodeError.
std::string read_text(const std::filesystem::path& path);
// Lists and objects nested deeper than this are refused wherever JSON is read: copying, writing
// and logging a value all recurse once per level.
inline constexpr int MAX_NESTING_DEPTH = 64;

// Parses text; invalid JSON, or JSON nested deeper than MAX_NESTING_DEPTH, raises Json::parse_error.
Json parse(std::string_view text);
// Same result as parse, for a text the caller gives up: long texts in it are not copied
// (a call's arguments may carry a whole mod package).
Json parse_owned(std::string text);
// read_text + parse.
Json read_file(const std::filesystem::path& path);

// Serialised form of a value, as written to disk.
std::string dump(const Json& value);
// Text form of a value for log placeholders: text as itself, anything else as compact JSON.
std::string display(const Json& value);

// Writes bytes under a temporary name in the same folder, flushes, then renames over path.
void write_bytes_atomic(const std::filesystem::path& path, std::string_view bytes);
void write_file(const std::filesystem::path& path, const Json& value);
// As write_file, but never replaces: when path exists, raises std::filesystem::filesystem_error
// (file_exists) and leaves it as it was.
void write_new_file(const std::filesystem::path& path, const Json& value);

// A short description of a parse failure, like a JSON reader's own.
std::string describe_parse_error(const Json::parse_error& error);

}  // namespace morvik::json_io
