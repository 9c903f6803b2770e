#pragma once
// The client's single-instance guard: session.lock held exclusively for the
// life of the process. Never read or written; the system lets go of it when
// the process ends, however it ends.

#include <string>

#include "common.hpp"

namespace quorvel::platform {

class SessionLock {
public:
    // Opens (creating when missing, keeping any content) and locks the file
    // without sharing. Error: the system error text.
    static Result<SessionLock> acquire(const std::string& path);

    SessionLock() = default;
    SessionLock(SessionLock&& other) noexcept;
    SessionLock& operator=(SessionLock&& other) noexcept;
    SessionLock(const SessionLock&) = delete;
    SessionLock& operator=(const SessionLock&) = delete;
    ~SessionLock();

    bool held() const { return fd_ >= 0; }

private:
    explicit SessionLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace quorvel::platform
