#include "platform/socket.hpp"

#include <sys/socket.h>

namespace quorvel::platform {

std::intptr_t open_uninherited_socket(int family, int type, int protocol) {
    return ::socket(family, type | SOCK_CLOEXEC, protocol);
}

}  // namespace quorvel::platform
