#pragma once
// A first-in first-out pool of at most N workers; workers start as tasks arrive.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace morvik {

class ThreadPool {
public:
    explicit ThreadPool(std::size_t max_workers);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Queues a task; false once the pool has been closed.
    bool submit(std::function<void()> task);
    // Stops accepting tasks, runs every task already queued, and joins the workers.
    void finish();

private:
    void work();

    std::size_t max_workers_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> workers_;
    std::size_t idle_ = 0;
    bool closed_ = false;
};

}  // namespace morvik
