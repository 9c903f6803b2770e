#pragma once
// Whether the current user may run a TUN core: an administrator with an
// elevated token on Windows, a user with the network administration
// capability (or root) here.

#include <atomic>

namespace quorvel::platform {

// The system's own answer.
bool system_is_administrator();

using AdministratorTest = bool (*)();

inline std::atomic<AdministratorTest> administrator_test_override{nullptr};

// The answer the runtime acts on: the system's, unless a test put its own in.
inline bool is_administrator() {
    AdministratorTest test = administrator_test_override.load();
    return test ? test() : system_is_administrator();
}

// Installs `test` (nullptr gives back the system's answer) and returns the
// one it replaces. Tests use it to see the refusal without losing rights.
inline AdministratorTest replace_administrator_test(AdministratorTest test) {
    return administrator_test_override.exchange(test);
}

}  // namespace quorvel::platform
