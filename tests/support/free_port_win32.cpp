/*
 * Finds a free loopback TCP port through Winsock, by binding port 0 and reading back the number
 * assigned.
 */
#include <winsock2.h>

#include "online_catalogue.hpp"

namespace morvik::test_support {

int free_port() {
    WSADATA data;
    // Sockets cannot be used before this call; WSACleanup below balances it.
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET sock = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int length = sizeof address;
    ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
    ::closesocket(sock);
    WSACleanup();
    return ntohs(address.sin_port);
}

}  // namespace morvik::test_support
