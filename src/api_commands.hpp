#pragma once
// The `api_transport` command: the web UI's one way to the service's HTTP API
// ("fetch") and to the transport that carries it ("configure", "test",
// "status", "enable").

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "api_transport.hpp"
#include "common.hpp"

namespace quorvel {

// The command's blocking body; the shell runs it on a pool thread. `args` is
// the call's argument value (null when missing). Gives the reply or an error
// text; an exception inside gives "API_PROXY_TRANSPORT_FAILED".
Result<nlohmann::json> api_transport(SharedTransport& state, std::string_view op, const nlohmann::json& args);

// Locks the transport and checks that the call's origin and token are the
// configured ones; on success the caller keeps the lock.
Result<SharedTransport::Lock> check_transport_payload(SharedTransport& state, const nlohmann::json& args);

// The JSON forms of the replies.
Result<nlohmann::json> transport_status_json(const TransportStatus& status);
nlohmann::json relay_response_json(const RelayResponse& response);

}  // namespace quorvel
