#pragma once
// Progress of long work (an import, a download) for the page. The events travel beside the
// calls, never inside a reply: {"task", "subject", "done", "total", "unit"}.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "json_io.hpp"

namespace morvik::progress {

// Where events go; the window posts them to its page. Without a sink they go nowhere.
using Sink = std::function<void(const Json& event)>;
void set_sink(Sink sink);

// One piece of work. The first and the last update (done == total) are always sent; those
// in between at most every 100 ms, so a page is never flooded.
class Reporter {
public:
    Reporter(std::string task, std::string subject, std::string unit);
    // total 0: not known.
    void update(std::uint64_t done, std::uint64_t total);

private:
    std::string task_, subject_, unit_;
    bool sent_any_ = false;
    std::chrono::steady_clock::time_point last_sent_{};
};

}  // namespace morvik::progress
