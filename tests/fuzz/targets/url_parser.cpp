// The URL parser: the serialisation of anything it accepts parses again, to
// the same URL, with the same parts.
#include "fuzz_check.hpp"
#include "url.hpp"

using namespace quorvel;

QUORVEL_FUZZ_TARGET {
    // A first line, when present, is a base the rest is read against.
    std::string_view relative = input;
    std::optional<url::Url> base;
    if (auto cut = input.find('\n'); cut != std::string_view::npos) {
        if (auto parsed = url::parse(input.substr(0, cut))) base = std::move(*parsed);
        relative = input.substr(cut + 1);
    }
    auto parsed = url::parse(relative, base ? &*base : nullptr);
    if (!parsed) return;
    std::string href = parsed->href();
    auto again = url::parse(href);
    FUZZ_REQUIRE(again.has_value());
    FUZZ_REQUIRE(again->href() == href);
    FUZZ_REQUIRE(again->origin() == parsed->origin());
    FUZZ_REQUIRE(again->host() == parsed->host());
    FUZZ_REQUIRE(again->pathname() == parsed->pathname());
    FUZZ_REQUIRE(again->search() == parsed->search());
    FUZZ_REQUIRE(again->hash() == parsed->hash());
    // Form pairs survive their own serialisation.
    auto pairs = url::parse_form(parsed->query().value_or(""));
    FUZZ_REQUIRE(url::parse_form(url::serialize_form(pairs)) == pairs);
    FUZZ_REQUIRE(url::percent_decode(url::percent_encode(relative, url::EncodeSet::Component)) == relative);
}
