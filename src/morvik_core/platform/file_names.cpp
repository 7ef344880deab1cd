#include "file_names.hpp"

namespace morvik::platform {

std::filesystem::path utf8_to_path(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace morvik::platform
