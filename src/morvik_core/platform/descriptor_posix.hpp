#pragma once
// An open POSIX file descriptor, closed exactly once.
#include <utility>

#include <unistd.h>

namespace morvik::platform {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    // Closes now: a failed close after writing is a failed write, which the caller must hear.
    bool close() { return ::close(std::exchange(fd_, -1)) == 0; }
    // Hands the descriptor to an owner that closes it (fdopendir, fdopen).
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

}  // namespace morvik::platform
