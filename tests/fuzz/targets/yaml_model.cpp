// The YAML value model: whatever it reads, it writes as a text that reads back
// as the same value (or refuses a tag that cannot), and both of its writers
// give that text byte for byte.
#include <nlohmann/json.hpp>

#include "fuzz_check.hpp"
#include "yaml.hpp"

using namespace quorvel;

QUORVEL_FUZZ_TARGET {
    auto value = yaml::parse(input);
    if (!value) return;
    auto text = yaml::emit(*value);
    auto events = yaml::detail::emit_through_events(*value);
    // The one value the writer refuses: a tag with no spelling that reads back.
    if (!text) {
        FUZZ_REQUIRE(text.error() == "cannot write YAML: a tag cannot be written to read back");
        FUZZ_REQUIRE(!events.has_value());
        return;
    }
    FUZZ_REQUIRE(events.has_value() && *events == *text);
    auto back = yaml::parse(*text);
    FUZZ_REQUIRE(back.has_value());
    FUZZ_REQUIRE(*back == *value);
    auto again = yaml::emit(*back);
    FUZZ_REQUIRE(again.has_value() && *again == *text);
    // The JSON view must not trip over anything the reader accepts.
    (void)yaml::to_json(*value);
}
