#include "platform/os_error.hpp"

#include <cerrno>
#include <cstring>

namespace quorvel::platform {

std::string os_error_text(int code) {
    char buffer[256];
    // The GNU form returns the message, which may or may not live in buffer.
    std::string message = ::strerror_r(code, buffer, sizeof buffer);
    while (!message.empty() && std::strchr(" \t\r\n", message.back()) != nullptr) message.pop_back();
    return message + " (os error " + std::to_string(code) + ")";
}

int last_os_error() { return errno; }

}  // namespace quorvel::platform
