#pragma once
// The HTTP controller on external-controller, as the client drives it.

#include <cstdint>
#include <string>
#include <vector>

#include "mixed.hpp"
#include "model.hpp"
#include "support.hpp"

namespace standin {

// Splits a request path at "/" and only then percent-decodes each segment, so
// that "%2F" stays inside its segment.
std::vector<std::string> path_segments(const std::string& path);

// Serves on `at` (port 0 picks a free one) until the process ends. Gives the
// bound port, or 0 when the address cannot be bound.
std::uint16_t start_controller(const Endpoint& at, Core& core, Connections& connections, const MixedPort& mixed);

}  // namespace standin
