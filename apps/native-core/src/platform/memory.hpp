#pragma once
// Working-set size of a process, for the status reports.

#include <cstdint>
#include <optional>

#include "platform/process.hpp"

namespace quorvel::platform {

// Bytes of the client's own process in physical memory; empty when the
// system cannot say.
std::optional<std::uint64_t> current_process_working_set();
// The same for another process by id.
std::optional<std::uint64_t> process_working_set(ProcessId pid);

}  // namespace quorvel::platform
