#pragma once
// The transport test: one request to the service's health path through the
// worker core the policy calls for, timed from sending to the end of the body.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>

#include "api_transport.hpp"
#include "common.hpp"
#include "json_record.hpp"

namespace quorvel {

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
