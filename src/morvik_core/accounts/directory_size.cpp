// The size of an account folder tree: a walk with its own stack (no depth limit) that
// takes sizes from the listing and never counts or follows links or junctions.
#include <vector>

#include "../accounts.hpp"
#include "logger.hpp"
#include "../platform/folder_listing.hpp"
#include "../text.hpp"

namespace fs = std::filesystem;

namespace morvik::accounts {
namespace {

void log_failure(platform::ListingFailure kind, const fs::path& path, const std::string& reason) {
    const char* what = kind == platform::ListingFailure::folder_unlisted ? "遍历目录失败" : "读取文件大小失败";
    log()->debug("{} {}: {}", what, text::path_to_utf8(path), reason);
}

}  // namespace

std::uint64_t detail::_calculate_directory_size(const fs::path& folder) {
    if (!platform::is_listed_folder(folder)) return 0;
    std::uint64_t total = 0;
    std::vector<fs::path> stack{folder};
    while (!stack.empty()) {
        fs::path current = std::move(stack.back());
        stack.pop_back();
        total += platform::measure_listing(current, stack, log_failure);
    }
    return total;
}

}  // namespace morvik::accounts
