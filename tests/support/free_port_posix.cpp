/*
 * Finds a free TCP port by binding a loopback socket and reading back the number the system chose.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "online_catalogue.hpp"

namespace morvik::test_support {

int free_port() {
    int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port is what asks the system to pick one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(sock);
    return ntohs(address.sin_port);
}

}  // namespace morvik::test_support
