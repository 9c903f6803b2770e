#include "blocking_pool.hpp"

namespace quorvel {

BlockingPool::~BlockingPool() { shutdown(); }

bool BlockingPool::submit(std::function<void()> task) {
    std::lock_guard<std::mutex> l(mutex_);
    if (closed_) return false;
    queue_.push_back(std::move(task));
    if (idle_ < queue_.size() && workers_.size() < max_workers_) {
        workers_.emplace_back([this](std::stop_token stop) { work(stop); });
    } else {
        wake_.notify_one();
    }
    return true;
}

void BlockingPool::shutdown() {
    std::vector<std::jthread> workers;
    {
        std::lock_guard<std::mutex> l(mutex_);
        closed_ = true;
        queue_.clear();
        workers.swap(workers_);
    }
    for (auto& w : workers) w.request_stop();
    wake_.notify_all();
    workers.clear();  // joins
}

void BlockingPool::work(std::stop_token stop) {
    std::unique_lock<std::mutex> l(mutex_);
    for (;;) {
        ++idle_;
        bool woke = wake_.wait(l, stop, [&] { return !queue_.empty(); });
        --idle_;
        if (!woke) return;
        auto task = std::move(queue_.front());
        queue_.pop_front();
        l.unlock();
        try {
            task();
        } catch (...) {
            // A task reports its own failures; one that throws must not take
            // the worker (and the process) with it.
        }
        l.lock();
    }
}

}  // namespace quorvel
