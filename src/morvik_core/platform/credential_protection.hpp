#pragma once
// Account credentials at rest: protected for the current user, stored as marked text.
// Windows uses the system's per-user data protection; elsewhere AES-256-GCM with a
// random key kept in a file that only the user can read.
#include <filesystem>
#include <string>
#include <string_view>

namespace morvik::platform {

// Every protected value starts with this mark; anything else is a clear key.
inline constexpr std::string_view PROTECTED_CREDENTIAL_MARK = "morvik-protected:";

bool is_protected_credential(std::string_view stored);

// key_folder: off Windows, the folder holding the per-user key file; unused on Windows.

// The marked text form of a credential. Failures (no key file can be made) raise.
std::string protect_credential(std::string_view clear, const std::filesystem::path& key_folder);

// The credential in the clear. A value protected by another user, another machine or
// another platform raises RuntimeFailure, whose message never holds the stored value.
std::string unprotect_credential(std::string_view stored, const std::filesystem::path& key_folder);

// Off Windows $XDG_DATA_HOME/morvik, or ~/.local/share/morvik, read at each call; empty on Windows.
std::filesystem::path default_credential_key_folder();

}  // namespace morvik::platform
