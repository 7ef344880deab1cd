#pragma once
// The home folders behind "~" and "~name".
#include <string>

namespace morvik::platform {

// The current user's home folder as UTF-8; empty when the system names none.
std::string home_folder();

// The home folder of the named user; empty when unknown, and always on Windows.
std::string home_folder_of(const std::string& user);

}  // namespace morvik::platform
