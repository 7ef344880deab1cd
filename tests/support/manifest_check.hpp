#pragma once
// The Windows programs' application manifest: what it must say, and reading it back from a
// built program.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::test_support {

// The settings every program's manifest needs that xml lacks, named in English.
std::vector<std::string> missing_manifest_settings(std::string_view xml);

// The manifest embedded in a built Windows program (resource 1 of type RT_MANIFEST); none
// when the program has none, or off Windows.
std::optional<std::string> embedded_manifest(const std::filesystem::path& program);

}  // namespace morvik::test_support
