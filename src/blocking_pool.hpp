#pragma once
// The pool of blocking worker threads that command bodies and the quit task
// run on, so that the main thread never waits for the core or the network.
// Workers are added while every one is busy (up to a cap), so a long latency
// batch never holds up a status call.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvel {

class BlockingPool {
public:
    explicit BlockingPool(std::size_t max_workers = 64) : max_workers_(max_workers) {}
    ~BlockingPool();
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    // Queues `task`. False once the pool is shutting down (the task is dropped).
    bool submit(std::function<void()> task);

    // Drops queued tasks and waits for running ones.
    void shutdown();

private:
    void work(std::stop_token stop);
    std::size_t max_workers_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::jthread> workers_;
    std::size_t idle_ = 0;
    bool closed_ = false;
};

}  // namespace quorvel
