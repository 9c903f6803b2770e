#pragma once
// Network interfaces looked up by name (the alias on Windows), for the wait
// until a TUN device is up.

#include <string>

#include "common.hpp"

namespace quorvel::platform {

// True when the interface named `name` exists and is operationally up (up
// and running, carrier on). Error: the system error text of the failed
// lookup or status query.
Result<bool> interface_operational(const std::string& name);

}  // namespace quorvel::platform
