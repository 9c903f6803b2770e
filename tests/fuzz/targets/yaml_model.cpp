// The YAML value model: whatever it reads, it writes as a text that reads back
// as the same value, and both of its writers give that text byte for byte.
#include <nlohmann/json.hpp>

#include "fuzz_check.hpp"
#include "yaml.hpp"

using namespace quorvel;

QUORVEL_FUZZ_TARGET {
    auto value = yaml::parse(input);
    if (!value) return;
    auto text = yaml::emit(*value);
    FUZZ_REQUIRE(text.has_value());
    auto events = yaml::detail::emit_through_events(*value);
    FUZZ_REQUIRE(events.has_value() && *events == *text);
    auto back = yaml::parse(*text);
    FUZZ_REQUIRE(back.has_value());
    FUZZ_REQUIRE(*back == *value);
    auto again = yaml::emit(*back);
    FUZZ_REQUIRE(again.has_value() && *again == *text);
    // The JSON view must not trip over anything the reader accepts.
    (void)yaml::to_json(*value);
}
