// The runtime configuration generator: its output is itself a valid input
// that lists the same nodes and groups, and the same inputs give the same
// text. The first byte chooses the controller port and TUN.
#include "config.hpp"
#include "fuzz_check.hpp"

using namespace quorvel;

QUORVEL_FUZZ_TARGET {
    if (input.empty()) return;
    auto choice = static_cast<unsigned char>(input[0]);
    std::string_view subscription = input.substr(1);
    std::uint16_t port = choice & 1 ? 54321 : 0;
    bool tun = (choice & 2) != 0;
    auto first = build_runtime_config(subscription, port, "first-secret", tun);
    if (!first) return;
    FUZZ_REQUIRE(first->yaml.size() <= kMaxConfigBytes);
    FUZZ_REQUIRE(!first->groups.empty());
    auto same = build_runtime_config(subscription, port, "first-secret", tun);
    FUZZ_REQUIRE(same.has_value() && same->yaml == first->yaml);

    auto second = build_runtime_config(first->yaml, 40000, "second-secret", !tun);
    FUZZ_REQUIRE(second.has_value());
    FUZZ_REQUIRE(second->nodes == first->nodes);
    FUZZ_REQUIRE(second->groups == first->groups);
    // Once through, only the fixed block depends on the inputs.
    auto third = build_runtime_config(second->yaml, port, "first-secret", tun);
    FUZZ_REQUIRE(third.has_value() &&
                 third->yaml == build_runtime_config(first->yaml, port, "first-secret", tun)->yaml);
}
