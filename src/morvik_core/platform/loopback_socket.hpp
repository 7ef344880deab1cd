#pragma once
// Options of the loopback servers' listening sockets.
#include <cstdint>

namespace morvik::platform {

// Keeps a second program from binding the same port (Windows would allow it by default)
// while letting a restarted program bind again at once. socket is the system's handle.
void refuse_port_sharing(std::uintptr_t socket);

}  // namespace morvik::platform
