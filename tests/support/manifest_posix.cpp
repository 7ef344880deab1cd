/*
 * Gives builds off Windows an embedded_manifest that opens nothing.
 */
#include "manifest_check.hpp"

namespace morvik::test_support {

std::optional<std::string> embedded_manifest(const std::filesystem::path&) { return std::nullopt; }

}  // namespace morvik::test_support
