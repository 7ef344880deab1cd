#include "progress.hpp"

#include <mutex>

namespace morvik::progress {
namespace {

constexpr std::chrono::milliseconds INTERVAL{100};

std::mutex& sink_lock() {
    static std::mutex lock;
    return lock;
}

Sink& current_sink() {
    static Sink sink;
    return sink;
}

}  // namespace

void set_sink(Sink sink) {
    std::lock_guard lock(sink_lock());
    current_sink() = std::move(sink);
}

Reporter::Reporter(std::string task, std::string subject, std::string unit)
    : task_(std::move(task)), subject_(std::move(subject)), unit_(std::move(unit)) {}

void Reporter::update(std::uint64_t done, std::uint64_t total) {
    auto now = std::chrono::steady_clock::now();
    bool last = total != 0 && done >= total;
    if (sent_any_ && !last && now - last_sent_ < INTERVAL) return;
    Sink sink;
    {
        std::lock_guard lock(sink_lock());
        sink = current_sink();
    }
    sent_any_ = true;
    last_sent_ = now;
    if (!sink) return;
    // Progress is a courtesy: a page that cannot take it never fails the work.
    try {
        sink(Json{{"task", task_}, {"subject", subject_}, {"done", done}, {"total", total}, {"unit", unit_}});
    } catch (const std::exception&) {
    }
}

}  // namespace morvik::progress
