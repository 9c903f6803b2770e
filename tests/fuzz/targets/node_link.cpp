// The proxy description parser: whatever it accepts comes out as a runtime
// configuration the generator takes again, with the one proxy in its group.
#include "config.hpp"
#include "fuzz_check.hpp"
#include "node_link.hpp"

using namespace quorvel;

QUORVEL_FUZZ_TARGET {
    auto config = parse_node_link(input);
    if (!config) return;
    auto again = build_runtime_config(*config, 9090, "secret", false);
    FUZZ_REQUIRE(again.has_value());
    FUZZ_REQUIRE(again->nodes.size() == 1 && again->nodes[0].name == "Internal API");
    FUZZ_REQUIRE(again->groups.size() == 1 && again->groups[0].name == "Internal");
    FUZZ_REQUIRE(again->groups[0].members == std::vector<std::string>{"Internal API"});
}
