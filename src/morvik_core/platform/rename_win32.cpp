/*
 * Renames through the Win32 call and reports its raw error code, which is_permission_refusal then
 * sorts by value.
 */
#include "rename.hpp"
#include "long_path.hpp"

#include <windows.h>

#include "change_seam.hpp"

namespace fs = std::filesystem;

namespace morvik::platform {

// The zero flags also rule out copying, so moving to another volume fails with an error.
std::error_code rename_no_replace(const fs::path& source, const fs::path& destination) {
    change_seam::before_rename(source, destination);
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the destination exists.
    if (MoveFileExW(system_path(source).c_str(), system_path(destination).c_str(), 0)) return {};
    return std::error_code(static_cast<int>(GetLastError()), std::system_category());
}

bool is_permission_refusal(const std::error_code& error) {
    // Codes from rename_no_replace take this branch; errors in other categories, such as generic
    // errno values, reach the comparison below.
    if (error.category() == std::system_category()) {
        switch (error.value()) {
            case ERROR_ACCESS_DENIED:
            case ERROR_SHARING_VIOLATION:
            case ERROR_LOCK_VIOLATION:
            case ERROR_WRITE_PROTECT: return true;
            default: return false;
        }
    }
    return error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
}

}  // namespace morvik::platform
