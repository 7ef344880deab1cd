/*
 * Call before bind: SO_REUSEADDR lets a restart bind despite connections in TIME_WAIT.
 */
#include "loopback_socket.hpp"

#include <sys/socket.h>

namespace morvik::platform {

void refuse_port_sharing(std::uintptr_t socket) {
    int yes = 1;
    setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace morvik::platform
