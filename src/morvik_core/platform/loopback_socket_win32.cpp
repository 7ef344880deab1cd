/*
 * Claims the port exclusively, which has to happen before bind; SO_REUSEADDR on Windows would
 * permit sharing.
 */
#include "loopback_socket.hpp"

#include <winsock2.h>

namespace morvik::platform {

void refuse_port_sharing(std::uintptr_t socket) {
    int yes = 1;
    setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
               sizeof yes);
}

}  // namespace morvik::platform
