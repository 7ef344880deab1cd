#pragma once
// Sizes of folder trees by the system's own listing calls: std::filesystem would stat every
// entry through a full path, which makes a walk several times slower on big trees.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace morvik::platform {

enum class ListingFailure { folder_unlisted, size_unread };
// Hears each entry the listing could not read, with the system's reason.
using ListingReport = std::function<void(ListingFailure kind, const std::filesystem::path& path,
                                         const std::string& reason)>;

// A folder, links followed.
bool is_listed_folder(const std::filesystem::path& path);

// Adds up the sizes of one folder's files and pushes its sub-folders onto stack. Symbolic
// links and junctions are neither counted nor followed; what cannot be read counts nothing.
std::uint64_t measure_listing(const std::filesystem::path& folder, std::vector<std::filesystem::path>& stack,
                              const ListingReport& report);

}  // namespace morvik::platform
