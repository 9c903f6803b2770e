// The traffic stream reader: the body arrives in chunks of any size; every
// line handed on is whole and within the bound, and every rate it reads is
// written and read back unchanged. The first byte sets the chunk size.
#include <string>

#include "fuzz_check.hpp"
#include "windows_traffic.hpp"

using namespace quorvel;

QUORVEL_FUZZ_TARGET {
    if (input.empty()) return;
    std::size_t chunk = static_cast<unsigned char>(input[0]) + 1;
    std::string_view body = input.substr(1);
    TrafficLineReader reader;
    std::size_t handed = 0;
    auto sink = [&](std::string_view line) {
        FUZZ_REQUIRE(!line.empty() && line.back() == '\n' && line.size() <= kMaxTrafficLine);
        FUZZ_REQUIRE(line.find('\n') == line.size() - 1);
        handed += line.size();
        auto rates = parse_rates(line);
        if (!rates) return;
        auto written = json::write_record(*rates);
        FUZZ_REQUIRE(written.has_value());
        auto back = parse_rates(*written);
        FUZZ_REQUIRE(back.has_value() && *back == *rates);
    };
    bool kept = true;
    for (std::size_t at = 0; kept && at < body.size(); at += chunk) kept = reader.feed(body.substr(at, chunk), sink);
    if (kept) {
        std::size_t last = body.rfind('\n');
        FUZZ_REQUIRE(handed == (last == std::string_view::npos ? 0 : last + 1));
    }
    (void)read_connections_totals(body);
}
