#pragma once
// The system's own sealing of a credential for the current user, behind credential_protection.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::platform::sealing {

using Bytes = std::vector<unsigned char>;

// Follows the protected mark and names the sealing that made the value.
extern const std::string_view SCHEME;

// Failures raise RuntimeFailure; key_folder is where a per-user key lives, where one is needed.
Bytes seal(std::string_view clear, const std::filesystem::path& key_folder);
std::string unseal(const Bytes& sealed, const std::filesystem::path& key_folder);

}  // namespace morvik::platform::sealing
