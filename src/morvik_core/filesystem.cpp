// Placeholder until the account folder rename lands.
#include "filesystem.hpp"
#include "errors.hpp"

namespace morvik::filesystem {
void _rename_with_permissions(const std::filesystem::path&, const std::filesystem::path&, const std::string&) { throw RuntimeFailure("该功能尚未完成"); }
CallResult rename_file(const Json&, const Json&, const Json&) {
    return handle_errors("rename_file", get_logger("filesystem"), Json::array(), []() -> Json { throw RuntimeFailure("该功能尚未完成"); });
}
}  // namespace morvik::filesystem
