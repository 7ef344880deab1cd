// Placeholder until the catalogue client lands.
#include "../errors.hpp"
#include "../online_mods.hpp"

namespace morvik::online_mods {
namespace {
// Stands in for the catalogue calls: query and download both go through pending, which throws
// RuntimeFailure inside handle_errors under the call's own name, while the image lookup answers
// that there is no local copy.
CallResult pending(const char* name) {
    return handle_errors(name, get_logger("online_mods"), Json::array(), []() -> Json { throw RuntimeFailure("该功能尚未完成"); });
}
}  // namespace
std::optional<std::string> cache_online_mod_image(const Json&, const Json&) { return std::nullopt; }
CallResult query_online_mods(const Json&, const Json&, const Json&) { return pending("query_online_mods"); }
CallResult download_online_mod(const Json&, const Json&, const Json&) { return pending("download_online_mod"); }
}  // namespace morvik::online_mods
