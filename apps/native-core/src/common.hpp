#pragma once
// Shared vocabulary of the back end: results that carry the user's message, and
// a lock that remembers when a holder failed abnormally.

#include <exception>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace quorvel {

// Every operation that can fail gives its value or the finished message the
// user sees; there are no error classes.
template <typename T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
    return std::unexpected<std::string>(std::move(message));
}

// A value behind a mutex. When an exception leaves a critical section the lock
// is marked poisoned: the program goes on, and every later taker is told so and
// applies its own rule (a fixed message, skipping a turn).
template <typename T>
class Guarded {
public:
    template <typename... Args>
    explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}

    class Lock {
    public:
        Lock(Lock&&) noexcept = default;
        ~Lock() {
            if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) {
                owner_->poisoned_ = true;
            }
        }
        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }

    private:
        friend class Guarded;
        Lock(Guarded* owner, std::unique_lock<std::mutex> lock)
            : owner_(owner), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {}
        Guarded* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_;
    };

    // Waits for the lock; empty when it is poisoned.
    std::optional<Lock> lock() {
        std::unique_lock<std::mutex> l(mutex_);
        if (poisoned_) return std::nullopt;
        return Lock(this, std::move(l));
    }

    // Takes the lock only when it is free and not poisoned.
    std::optional<Lock> try_lock() {
        std::unique_lock<std::mutex> l(mutex_, std::try_to_lock);
        if (!l.owns_lock() || poisoned_) return std::nullopt;
        return Lock(this, std::move(l));
    }

    bool poisoned() const {
        std::lock_guard<std::mutex> l(mutex_);
        return poisoned_;
    }

    // For tests and for code that must mark an abnormal end by hand.
    void poison() {
        std::lock_guard<std::mutex> l(mutex_);
        poisoned_ = true;
    }

private:
    mutable std::mutex mutex_;
    bool poisoned_ = false;
    T value_;
};

}  // namespace quorvel
