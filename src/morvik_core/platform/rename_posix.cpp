/*
 * Renames in one kernel step that refuses an existing destination, falling back to a separate
 * check where that is unsupported.
 */
#include "rename.hpp"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>

#include "change_seam.hpp"

namespace fs = std::filesystem;

namespace morvik::platform {

std::error_code rename_no_replace(const fs::path& source, const fs::path& destination) {
    change_seam::before_rename(source, destination);
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) return {};
    int error = errno;
    // EINVAL also means a folder moved into itself; the plain rename below then reports it again.
    if (error != EINVAL && error != ENOSYS) return std::error_code(error, std::generic_category());
    // A file system without RENAME_NOREPLACE: check first, then rename.
    std::error_code ec;
    // symlink_status counts a dangling link as existing; rename would replace it.
    if (fs::exists(fs::symlink_status(destination, ec))) return std::make_error_code(std::errc::file_exists);
    if (::rename(source.c_str(), destination.c_str()) == 0) return {};
    return std::error_code(errno, std::generic_category());
}

bool is_permission_refusal(const std::error_code& error) {
    return error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
}

}  // namespace morvik::platform
