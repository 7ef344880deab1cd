#pragma once
// Progress of long work (an import, a download) for the page. The events travel beside the
// calls, never inside a reply: {"task", "subject", "done", "total", "unit"}. They go to the
// workspace's progress sink; without one they go nowhere.
#include <chrono>
#include <cstdint>
#include <string>

#include "workspace.hpp"

namespace morvik::progress {

// One piece of work. The first and the last update (done == total) are always sent; those
// in between at most every 100 ms, so a page is never flooded.
class Reporter {
public:
    Reporter(const Workspace& workspace, std::string task, std::string subject, std::string unit);
    // total 0: not known.
    void update(std::uint64_t done, std::uint64_t total);

private:
    const Workspace& workspace_;
    std::string task_, subject_, unit_;
    bool sent_any_ = false;
    std::chrono::steady_clock::time_point last_sent_{};
};

}  // namespace morvik::progress
