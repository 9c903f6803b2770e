#pragma once
// Hooks of the test build only, asked for through the harness's environment
// (the shipped client reads none of this):
//
//   QUORVEL_HARNESS_KILL_AT   the harness ends itself with SIGKILL, as a crash
//                             would, at one moment of the system-proxy road:
//     switch-before    the recovery file is published, the switch not made
//     switch-after     the switch is made, nothing after it has run
//     restore-written  a restore has put the earlier settings back, its
//                      recovery file is not yet removed
//   QUORVEL_HARNESS_READ_ONLY a folder that the harness sees read-only, through
//                             a mount namespace of its own (needs root)

#include <filesystem>
#include <optional>
#include <string>

namespace quorvel::harness {

// Call first thing in main, while the process has one thread. Returns the
// message when a hook that was asked for cannot be set up.
std::optional<std::string> install_test_hooks(const std::filesystem::path& recovery_file);

}  // namespace quorvel::harness
