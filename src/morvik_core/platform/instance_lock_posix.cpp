#include "instance_lock.hpp"

#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "descriptor_posix.hpp"

namespace morvik::platform {
namespace {

class FlockLock final : public InstanceLock {
public:
    explicit FlockLock(int fd) : descriptor_(fd) {}

private:
    // Closing the descriptor releases the lock.
    Descriptor descriptor_;
};

}  // namespace

std::unique_ptr<InstanceLock> try_lock_instance(const std::filesystem::path& file) {
    // flock belongs to the open file, so a second open in this same process is refused too.
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        throw std::filesystem::filesystem_error("cannot open lock file", file,
                                                std::error_code(errno, std::generic_category()));
    }
    Descriptor descriptor(fd);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return nullptr;
        throw std::filesystem::filesystem_error("cannot lock file", file,
                                                std::error_code(errno, std::generic_category()));
    }
    return std::make_unique<FlockLock>(descriptor.release());
}

bool bring_holder_to_front(const std::filesystem::path&) { return false; }

}  // namespace morvik::platform
