// The strict reader of the client's JSON records: every record it accepts is
// written, read back and written again to the same text. The first byte picks
// the record, the rest is the document.
#include <string>

#include "api_transport.hpp"
#include "fuzz_check.hpp"
#include "json_record.hpp"
#include "monitor.hpp"
#include "profile.hpp"
#include "settings.hpp"

using namespace quorvel;

namespace {

template <typename T>
void round_trip(std::string_view document) {
    auto record = json::parse_record<T>(document);
    if (!record) return;
    auto written = json::write_record(*record);
    FUZZ_REQUIRE(written.has_value());
    auto back = json::parse_record<T>(*written);
    FUZZ_REQUIRE(back.has_value());
    auto again = json::write_record(*back);
    FUZZ_REQUIRE(again.has_value() && *again == *written);
    FUZZ_REQUIRE(json::record_to_value(*record).has_value());
}

}  // namespace

QUORVEL_FUZZ_TARGET {
    if (input.empty()) return;
    std::string_view document = input.substr(1);
    switch (static_cast<unsigned char>(input[0]) % 6) {
        case 0: round_trip<Subscription>(document); break;
        case 1: round_trip<CoreSettings>(document); break;
        case 2: round_trip<Preferences>(document); break;
        case 3: round_trip<Policy>(document); break;
        case 4: round_trip<Cached>(document); break;
        case 5: {
            round_trip<Health>(document);
            if (auto value = json::parse_bounded_value(document)) (void)value->dump();
            break;
        }
    }
}
