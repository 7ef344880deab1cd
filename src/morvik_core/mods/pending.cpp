// Placeholder until the mod library lands.
#include "../errors.hpp"
#include "../mods.hpp"

namespace morvik::mods {
namespace {
// Answers the mod library's calls with one fixed failure, whatever the arguments. The path helpers
// and raw::upload_mod throw RuntimeFailure straight to their caller; the outer upload_mod throws
// inside handle_errors instead, so that its caller gets a CallResult.
CallResult pending(const char* name) {
    return handle_errors(name, get_logger("mods"), Json::array(), []() -> Json { throw RuntimeFailure("该功能尚未完成"); });
}
// [[noreturn]] is what lets the functions below declare a result and yet have no return statement.
[[noreturn]] void missing() { throw RuntimeFailure("该功能尚未完成"); }
}  // namespace
std::filesystem::path find_mod_base_dir(const std::filesystem::path&) { missing(); }
std::filesystem::path locate_metadata_file(const std::filesystem::path&) { missing(); }
std::pair<std::string, std::string> extract_metadata_from_json(const std::filesystem::path&) { missing(); }
std::optional<std::filesystem::path> choose_preview_file(const std::filesystem::path&) { missing(); }
std::filesystem::path find_0000_dir(const std::filesystem::path&) { missing(); }
std::vector<std::string> collect_mod_files(const std::filesystem::path&) { missing(); }
namespace raw {
Json upload_mod(const Json&, const Json&, const Json&) { missing(); }
}  // namespace raw
CallResult upload_mod(const Json&, const Json&, const Json&) { return pending("upload_mod"); }
}  // namespace morvik::mods
