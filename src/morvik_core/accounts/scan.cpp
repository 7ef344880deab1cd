// Placeholder until the scan, primary account and quick create land.
#include "../accounts.hpp"
#include "../errors.hpp"

namespace morvik::accounts {
namespace {
CallResult pending(const char* name) {
    return handle_errors(name, get_logger("accounts"), Json::array(), []() -> Json { throw RuntimeFailure("该功能尚未完成"); });
}
}  // namespace
std::uint64_t _calculate_directory_size(const std::filesystem::path&) { return 0; }
std::optional<std::filesystem::path> _resolve_local_save_root(const Json&) { return std::nullopt; }
CallResult scan_localdata_folders() { return pending("scan_localdata_folders"); }
CallResult get_quick_account_folders() { return pending("get_quick_account_folders"); }
CallResult set_primary_account(const Json&, bool, const Json&) { return pending("set_primary_account"); }
CallResult quick_create_account_from_folder(const Json&, const Json&, const Json&) { return pending("quick_create_account_from_folder"); }
void _merge_backup_directories(const std::filesystem::path&, const std::filesystem::path&) { throw RuntimeFailure("该功能尚未完成"); }
}  // namespace morvik::accounts
