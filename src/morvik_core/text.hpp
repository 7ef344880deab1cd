#pragma once
// Text helpers: UTF-8 checks, path <-> UTF-8, Unicode-aware trim and lower-case, time stamps.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/file_names.hpp"

namespace morvik::text {

bool is_valid_utf8(std::string_view bytes);
// Replaces every ill-formed sequence by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

using platform::path_to_utf8;
using platform::utf8_to_path;

// Trims the characters Python's str.strip() removes (Unicode white space, U+3000 included).
std::string trim(std::string_view utf8);
// Unicode-aware simple lower-casing.
std::string to_lower(std::string_view utf8);
std::string ascii_lower(std::string_view text);
bool ends_with_ignore_ascii_case(std::string_view text, std::string_view suffix);

// A declared charset the decoder does not know.
class UnknownCharset : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// Bytes as UTF-8 text by the charset (UTF-8 when empty); undecodable bytes become U+FFFD.
// GBK and GB2312 are read as GB18030, their superset.
std::string decode(std::string_view bytes, std::string_view charset);

// Number of code points (a credential is masked with one "*" per character).
std::size_t code_point_count(std::string_view utf8);
std::string mask_secret(std::string_view utf8);

// Local time "2025-01-03T14:05:09.123456", the fraction left out when zero.
std::string iso_timestamp_now();
// Local time "%Y%m%d_%H%M%S".
std::string compact_timestamp_now();

}  // namespace morvik::text
