#pragma once
// The crash seam: every change the platform calls make to the file system (a write, a new
// folder, a rename, a removal) is reported here before it is made, and every flush after it.
// Tests install a seam to stop an operation after its n-th change, as if the process had been
// killed there, and to undo what a power cut would take back: every change not yet flushed.
// Nothing is installed in the program; a report then costs one atomic load. The seam is
// process-wide because the platform calls know no workspace.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace morvik::platform {

// Thrown by the seam in place of a change. It is no std::exception: only the test that
// installed the seam catches it, so no clean-up runs on the way out.
struct SimulatedCrash {
    std::uint64_t change;  // the change that did not happen
};

// What a power cut takes back of the changes not yet flushed.
enum class PowerCut {
    everything,     // file contents and folder entries (new, renamed and removed names)
    file_contents,  // file contents only: the folder entries stay as they were last made
};

class ChangeSeam {
public:
    // Counts changes; once crash_after (0: never) have been made, the next one and every later
    // one throw SimulatedCrash. With record_unflushed, keeps what each change replaced until a
    // flush makes it durable. Installs itself, replacing any seam installed before.
    ChangeSeam(std::uint64_t crash_after, bool record_unflushed);
    ~ChangeSeam();
    ChangeSeam(const ChangeSeam&) = delete;
    ChangeSeam& operator=(const ChangeSeam&) = delete;

    std::uint64_t changes() const;
    bool crashed() const;
    // Puts back what the unflushed changes replaced, newest first: the disk as a power cut at
    // this instant could leave it. Only with record_unflushed.
    void cut_power(PowerCut loss);

    struct Record;

private:
    friend struct SeamAccess;
    std::uint64_t crash_after_;
    bool record_;
    mutable std::mutex lock_;
    std::uint64_t changes_ = 0;
    bool crashed_ = false;
    std::vector<std::unique_ptr<Record>> unflushed_;
};

// The reports of the platform calls. Each before_ call counts one change and may throw
// SimulatedCrash; the change is then not made.
namespace change_seam {
// The bytes of file are about to be written (it may not exist yet).
void before_write(const std::filesystem::path& file);
// target is about to be replaced in one step by a file written and flushed beside it.
void before_replace(const std::filesystem::path& target);
void before_create_folder(const std::filesystem::path& folder);
// A file, a link or a whole folder tree is about to be removed.
void before_remove(const std::filesystem::path& path);
void before_rename(const std::filesystem::path& from, const std::filesystem::path& to);
// Attributes of path (and below) are about to change; counted, not recorded.
void before_attribute_change(const std::filesystem::path& path);
void after_file_flush(const std::filesystem::path& file);
void after_folder_flush(const std::filesystem::path& folder);
// Everything written on the volume is on the disk (the seam takes every path as on one volume).
void after_volume_flush();
// A seam is installed, to stop after some change or only to count: work that is otherwise
// spread over threads then runs in one, so that every run makes the same changes in the same
// order (threads that race to make one folder would each count it).
bool armed();
// The installed seam has thrown: nothing may change any more.
bool crashed();
}  // namespace change_seam

}  // namespace morvik::platform
