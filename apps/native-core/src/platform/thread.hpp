#pragma once
// Threads the standard library cannot make: one with a stack of a chosen size.

#include <cstddef>

namespace quorvel::platform {

// Runs `work(argument)` on a new thread named `name` with a stack of
// `stack_bytes` and returns when it has ended. 0, or the system's error code
// when the thread cannot be made (then `work` does not run).
int run_on_thread_with_stack(const char* name, std::size_t stack_bytes, void (*work)(void*), void* argument);

}  // namespace quorvel::platform
