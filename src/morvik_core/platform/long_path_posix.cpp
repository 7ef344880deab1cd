/*
 * Hands paths back unchanged, as the 260-character limit belongs to Windows.
 */
#include "long_path.hpp"

namespace morvik::platform {

std::filesystem::path system_path(const std::filesystem::path& path) { return path; }

std::filesystem::path long_system_path(const std::filesystem::path& path) { return path; }

}  // namespace morvik::platform
