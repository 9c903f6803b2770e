#pragma once
// What the runtime reports about a running core beyond its status: the
// bounded summary of its open connections for the web UI, and the memory
// figures of processes. And the transport test: one request to the
// service's health path through the worker core the policy calls for, timed
// from sending to the end of the body.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "api_transport.hpp"
#include "common.hpp"
#include "json_record.hpp"
#include "platform/process.hpp"

namespace quorvel {

// At most this many connections, chain entries and characters per text reach
// the web UI.
inline constexpr std::size_t kMaxSummaryItems = 2000;
inline constexpr std::size_t kMaxSummaryChains = 20;
inline constexpr std::size_t kMaxSummaryText = 512;

// The controller's "connections" answer (or null without a connection) as
// {"download_total","items","total","truncated","upload_total"}. Never fails.
nlohmann::json connections_summary(const nlohmann::json& value);

// One connection object as one summary item.
nlohmann::json summarize_connection(const nlohmann::json& connection);

// The first `n` Unicode characters of `text` (whole text when shorter); a
// multi-byte character is never split.
std::string truncate_chars(std::string_view text, std::size_t n);

// Working-set size in bytes of a process (the client's own when `process_id`
// is its id), or none when the system cannot say.
std::optional<std::uint64_t> process_memory_bytes(platform::ProcessId process_id);
using platform::current_process_id;

// ---- the transport test ----------------------------------------------------------
struct Health {
    std::string status;
};

template <>
struct json::Record<Health> {
    static constexpr UnknownKeys unknown_keys = UnknownKeys::Skip;
    static constexpr auto fields() { return std::tuple{required("status", &Health::status)}; }
};

json::JsonResult<Health> parse_health(std::string_view bytes);

// Takes over the caller's reference to the test and drops it before it
// returns, so that a probe worker only this test held stops with it. The
// latency in whole milliseconds, or "API_PROXY_TEST_TIMEOUT",
// "API_PROXY_TEST_FAILED", "API_PROXY_TEST_CANCELLED" or an error of the
// worker's start.
Result<std::uint64_t> test_api_proxy(std::shared_ptr<TestJob> test_job);

}  // namespace quorvel
