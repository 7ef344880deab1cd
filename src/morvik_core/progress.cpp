/*
 * Thins a stream of progress updates and hands the rest to the workspace's sink, swallowing any
 * std::exception the sink throws.
 */
#include "progress.hpp"

namespace morvik::progress {
namespace {

constexpr std::chrono::milliseconds INTERVAL{100};

}  // namespace

Reporter::Reporter(const Workspace& workspace, std::string task, std::string subject, std::string unit)
    : workspace_(workspace), task_(std::move(task)), subject_(std::move(subject)), unit_(std::move(unit)) {}

void Reporter::update(std::uint64_t done, std::uint64_t total) {
    auto now = std::chrono::steady_clock::now();
    // With total 0 no update counts as the last one, while overshooting does: 12 of 10 is sent at
    // once.
    bool last = total != 0 && done >= total;
    if (sent_any_ && !last && now - last_sent_ < INTERVAL) return;
    ProgressSink sink = workspace_.progress_sink();
    // Noted before the sink is checked, so the interval also applies while no sink is set.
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
