#pragma once
// Loopback ports for the tests that start programs or hold a port another program wants
// (POSIX sockets: those suites are built on Linux only).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace morvik::test_support {

// Holds a listening socket on 127.0.0.1:port for as long as it lives (another program's port).
class PortHolder {
public:
    explicit PortHolder(int port) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address = loopback(port);
        int yes = 1;
        ::setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        held_ = ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(socket_, 4) == 0;
    }
    ~PortHolder() { ::close(socket_); }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;
    bool held() const { return held_; }

    static sockaddr_in loopback(int port, const char* host = "127.0.0.1") {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, host, &address.sin_addr);
        return address;
    }

private:
    int socket_;
    bool held_ = false;
};

inline bool can_connect(const char* host, int port) {
    int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = PortHolder::loopback(port, host);
    bool connected = ::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(sock);
    return connected;
}

}  // namespace morvik::test_support
