/*
 * Runs submitted tasks on up to max_workers_ threads, starting one when a task arrives and no
 * worker is waiting. The queue, the idle count, the worker list and the closed flag are shared
 * under mutex_, while tasks run outside it.
 */
#include "thread_pool.hpp"

namespace morvik {

ThreadPool::ThreadPool(std::size_t max_workers) : max_workers_(max_workers == 0 ? 1 : max_workers) {}

ThreadPool::~ThreadPool() { finish(); }

bool ThreadPool::submit(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    queue_.push_back(std::move(task));
    if (idle_ == 0 && workers_.size() < max_workers_) {
        workers_.emplace_back([this] { work(); });
    } else {
        ready_.notify_one();
    }
    return true;
}

void ThreadPool::finish() {
    // Taken out under the lock but joined after it, because workers need the mutex to drain the
    // queue. A later call finds the list empty.
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        workers.swap(workers_);
    }
    ready_.notify_all();
    for (auto& worker : workers) {
        if (worker.joinable()) worker.join();
    }
}

void ThreadPool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            ++idle_;
            ready_.wait(lock, [this] { return closed_ || !queue_.empty(); });
            --idle_;
            if (queue_.empty()) return;  // closed and drained
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            task();
        } catch (...) {
            // A task reports its own failures; one that escapes must not end the worker.
        }
    }
}

}  // namespace morvik
