#pragma once
// The live connection's traffic reader: one endless "/traffic" stream of JSON
// lines for the current rates, and a "/connections" poll once a second for the
// number of open connections and the totals. Both run on threads of their own
// and store into one small shared record, which the status snapshot copies.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>

#include "common.hpp"
#include "controller.hpp"
#include "json_record.hpp"

namespace quorvel {

// One line of the core's traffic stream.
struct Rates {
    std::uint64_t up = 0;
    std::uint64_t down = 0;
    std::optional<std::uint64_t> up_total;
    std::optional<std::uint64_t> down_total;
    bool operator==(const Rates&) const = default;
};

}  // namespace quorvel

template <>
struct quorvel::json::Record<quorvel::Rates> {
    static constexpr UnknownKeys unknown_keys = UnknownKeys::Skip;
    static constexpr auto fields() {
        using R = quorvel::Rates;
        return std::tuple{required("up", &R::up), required("down", &R::down), defaulted("upTotal", &R::up_total),
                          defaulted("downTotal", &R::down_total)};
    }
};

namespace quorvel {

// A stream sample older than this drops out of snapshots.
inline constexpr std::chrono::seconds kRatesFreshFor{3};
// A stream that sends nothing for this long is given up and reopened.
inline constexpr std::chrono::milliseconds kTrafficReadTimeout{3000};
// Longest stream line, its line feed included.
inline constexpr std::size_t kMaxTrafficLine = 4096;

struct TrafficState {
    std::optional<Rates> rates;
    std::chrono::steady_clock::time_point rates_at{};
    std::optional<std::uint64_t> connections;
    std::optional<std::uint64_t> upload_total;
    std::optional<std::uint64_t> download_total;
};

// What the status snapshot receives: `rates` only while fresh.
struct TrafficSnapshot {
    std::optional<Rates> rates;
    std::optional<std::uint64_t> connections;
    std::optional<std::uint64_t> upload_total;
    std::optional<std::uint64_t> download_total;
};

class TrafficClient {
public:
    TrafficClient(TrafficClient&&) noexcept;
    TrafficClient& operator=(TrafficClient&&) noexcept;
    // Stops both tasks (each ends at its next wait; a store under way
    // finishes first) and releases the shared record.
    ~TrafficClient();

    struct Tasks;

private:
    friend Result<TrafficClient> create_traffic_client(const CoreController& controller,
                                                       std::chrono::milliseconds read_timeout);
    friend TrafficSnapshot traffic_snapshot(const TrafficClient& client);
    TrafficClient(std::shared_ptr<Guarded<TrafficState>> state, std::unique_ptr<Tasks> tasks);

    std::shared_ptr<Guarded<TrafficState>> state_;
    std::unique_ptr<Tasks> tasks_;
};

// Starts both tasks against the controller's port with its secret. Failure:
// "Cannot create a Mihomo traffic client". `read_timeout` counts from the
// stream's last bytes.
Result<TrafficClient> create_traffic_client(const CoreController& controller,
                                            std::chrono::milliseconds read_timeout = kTrafficReadTimeout);

// A copy of the shared record; everything absent when its lock is poisoned.
TrafficSnapshot traffic_snapshot(const TrafficClient& client);
// The same rule on a bare record at the instant `now` (the freshness limit is
// inclusive: exactly 3 s old still counts).
TrafficSnapshot snapshot_of(const TrafficState& state, std::chrono::steady_clock::time_point now);

// One stream line as Rates: surrounding white space (the line feed, a carriage
// return before it) allowed, unknown keys skipped, null totals absent.
json::JsonResult<Rates> parse_rates(std::string_view bytes);

// Splits the stream's body into lines, bounded at kMaxTrafficLine bytes each.
// Each whole line goes to the sink; a line that grows past the bound makes
// feed() answer false, after which the answer must be dropped.
class TrafficLineReader {
public:
    template <typename Sink>
    bool feed(std::string_view chunk, Sink&& sink) {
        while (!chunk.empty()) {
            std::size_t cut = chunk.find('\n');
            std::size_t piece = cut == std::string_view::npos ? chunk.size() : cut + 1;
            if (buffer_.size() + piece > kMaxTrafficLine) {
                buffer_.clear();
                return false;
            }
            buffer_.append(chunk.substr(0, piece));
            chunk.remove_prefix(piece);
            if (buffer_.back() != '\n') break;
            sink(std::string_view(buffer_));
            buffer_.clear();
        }
        return true;
    }

private:
    std::string buffer_;
};

// The three values the poll keeps from a "/connections" answer body; all
// absent when the body is not one JSON value (nesting limit 128). The count is
// the length of "connections" when it is an array, 0 when it is null (the
// core's idle answer), absent otherwise.
struct ConnectionsTotals {
    std::optional<std::uint64_t> connections;
    std::optional<std::uint64_t> upload_total;
    std::optional<std::uint64_t> download_total;
};
std::optional<ConnectionsTotals> read_connections_totals(std::string_view body);

}  // namespace quorvel
