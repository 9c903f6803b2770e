#include <unistd.h>

#include "monitor.hpp"

namespace quorvel {

platform::ProcessId current_process_id() { return static_cast<platform::ProcessId>(::getpid()); }

}  // namespace quorvel
