#pragma once
// The user's default browser.
#include <string>

namespace morvik::platform {

// Hands the address to the default browser as one argument of its own (no shell ever reads
// it) and waits until the system's opener has taken it. Returns false with failure set to
// the system's reason when no opener could be started.
bool open_in_browser(const std::string& address, std::string& failure);

}  // namespace morvik::platform
