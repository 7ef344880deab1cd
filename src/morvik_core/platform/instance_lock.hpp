#pragma once
// One program per working folder: an exclusive lock on a file there, held for as long as the
// holder lives. The system drops the lock when the process ends, however it ends, so a crash
// never leaves the folder locked.
#include <filesystem>
#include <memory>

namespace morvik::platform {

class InstanceLock {
public:
    virtual ~InstanceLock() = default;
};

// Takes the lock on file (created when missing, never through a link). Answers null when
// another holder has it, in this process or another; raises std::filesystem::filesystem_error
// when the file cannot be opened at all.
std::unique_ptr<InstanceLock> try_lock_instance(const std::filesystem::path& file);

// Brings the window of the process holding the lock on file to the front. Answers false where
// the system offers no such thing or no window was found (the caller then says it in words).
bool bring_holder_to_front(const std::filesystem::path& file);

}  // namespace morvik::platform
