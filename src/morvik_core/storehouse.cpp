// Placeholder until the account book lands.
#include "storehouse.hpp"
#include "errors.hpp"

namespace morvik::storehouse {
namespace {
CallResult pending(const char* name) {
    return handle_errors(name, get_logger("storehouse"), Json::array(), []() -> Json { throw RuntimeFailure("该功能尚未完成"); });
}
}  // namespace
CallResult save_to_storehouse(const Json&, const Json&, const Json&, const Json&, const Json&, const Json&) { return pending("save_to_storehouse"); }
CallResult delete_from_storehouse(const Json&, const Json&) { return pending("delete_from_storehouse"); }
CallResult get_all_accounts(const Json&) { return pending("get_all_accounts"); }
CallResult modify_remark(const Json&, const Json&, const Json&) { return pending("modify_remark"); }
}  // namespace morvik::storehouse
