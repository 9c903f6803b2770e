#include <unistd.h>

#include "platform/process.hpp"

namespace quorvel::platform {

ProcessId current_process_id() { return static_cast<ProcessId>(::getpid()); }

}  // namespace quorvel::platform
