#pragma once
// Renames that never replace what is already there, and the errors that mean "refused".
#include <filesystem>
#include <system_error>

namespace morvik::platform {

// Renames a file or folder; fails (file_exists or the system's own code) when destination
// exists instead of replacing it. The error is empty on success.
std::error_code rename_no_replace(const std::filesystem::path& source, const std::filesystem::path& destination);

// An error that means the system refused access: permissions, a file held open (Windows'
// sharing and lock violations), a write-protected medium.
bool is_permission_refusal(const std::error_code& error);

}  // namespace morvik::platform
