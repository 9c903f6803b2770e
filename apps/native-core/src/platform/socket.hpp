#pragma once
// Sockets opened for libraries that let the client open them (libcurl).

#include <cstdint>

namespace quorvel::platform {

// A socket of the given family, type and protocol (the system's numbers, as
// the library hands them over) that no child process inherits: the core must
// not hold the client's connections open. -1 when the system refuses.
std::intptr_t open_uninherited_socket(int family, int type, int protocol);

}  // namespace quorvel::platform
