#include "platform/session_lock.hpp"

#include <cerrno>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "private_files.hpp"

namespace quorvel::platform {

Result<SessionLock> SessionLock::acquire(const std::string& path) {
    // No O_TRUNC: the file's content is nobody's business and stays as it is.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return fail(os_error_text(std::error_code(errno, std::system_category())));
    // An advisory lock is what a second instance asks for; the system drops
    // it with the last descriptor, so a crash leaves no stale lock behind.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        ::close(fd);
        return fail(os_error_text(std::error_code(error, std::system_category())));
    }
    return SessionLock(fd);
}

SessionLock::SessionLock(SessionLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

SessionLock& SessionLock::operator=(SessionLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

SessionLock::~SessionLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace quorvel::platform
