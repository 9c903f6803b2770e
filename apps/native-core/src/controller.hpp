#pragma once
// Talking to a running Mihomo core through its HTTP controller on loopback:
// the ports and secret of a new core, single requests with the shared rules,
// node selection, and the wait until a fresh core is ready.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common.hpp"

namespace quorvel {

class CoreProcess;
class CoreHttpClient;

enum class HttpMethod { Get, Put, Patch, Delete };

// One per started core. Copies share the client and carry their own secret
// and ports, so requests to one core may run on several threads at once. The
// secret is never logged or shown: it only goes into the core's
// configuration and the authorization header.
struct CoreController {
    std::string secret;  // version 4 UUID, 36 characters
    std::shared_ptr<CoreHttpClient> client;
    std::uint16_t controller_port = 0;  // on 127.0.0.1
    std::uint16_t mixed_port = 0;       // on 127.0.0.1
};

// The time-out callers give to controller requests; the client adds a second.
inline constexpr std::chrono::milliseconds kControllerTimeout{2000};

// The address the core's latency test fetches (a /generate_204 endpoint).
std::string_view delay_test_url();

// Two distinct free loopback ports (controller, mixed), a client and a new
// secret. Messages: "Cannot reserve Mihomo port", "Cannot create core client",
// "Cannot read controller port", "Cannot read proxy port".
Result<CoreController> reserve_core_ports();

// One request to "http://127.0.0.1:<port>/" + the segments, each
// percent-encoded as one path segment. A last segment "delay" adds the query
// url=<delay_test_url()>&timeout=<ms>. The whole request may take `timeout`
// plus one second. 204 gives null. Messages: "Mihomo controller request
// failed" (no answer, status 400-599), "Invalid Mihomo controller response".
Result<nlohmann::json> controller_request(const CoreController& controller, HttpMethod method,
                                          const std::vector<std::string>& segments,
                                          const std::optional<nlohmann::json>& body,
                                          std::chrono::milliseconds timeout);

// GET, no body, the 2 s time-out.
Result<nlohmann::json> controller_get(const CoreController& controller,
                                      const std::vector<std::string>& segments);

// PUT /proxies/<group> {"name": node}; the answer is dropped.
Status select_proxy(const CoreController& controller, const std::string& group,
                    const std::string& node);

// select_proxy in `group`, then, unless the group is "GLOBAL", in "GLOBAL".
// The first failure is the result.
Status select_node_with_global(const CoreController& controller, const std::string& group,
                               const std::string& node);

// Polls "configs" every 100 ms for up to 12 s until the core reports the
// reserved mixed port (and with `tun` an enabled TUN); stops early when the
// process ends. Messages: "Mihomo did not start", "Mihomo TUN did not become
// ready".
Status wait_until_ready(const CoreController& controller, bool tun, const CoreProcess& process);

// The same wait under the transport worker's name, always without TUN.
Status wait_for_core_ready(const CoreController& controller, const CoreProcess& process);

// The wait with a deadline `budget` from now in place of 12 s.
Status wait_until_ready_within(const CoreController& controller, bool tun,
                               const CoreProcess& process, std::chrono::milliseconds budget);

}  // namespace quorvel
