#include "file_names.hpp"

namespace morvik::platform {

const bool BACKSLASH_SEPARATES = false;

// A name's bytes as they are: Linux names are bytes, and UTF-8 by convention.
std::string path_to_utf8(const std::filesystem::path& path) { return path.native(); }

bool fits_name_limit(std::string_view utf8) { return utf8.size() <= 255; }

std::string comparable_name(std::string_view utf8) { return std::string(utf8); }

std::string keep_network_prefix(std::string_view, std::string normal) { return normal; }

}  // namespace morvik::platform
