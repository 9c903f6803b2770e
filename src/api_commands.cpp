#include "api_commands.hpp"

#include <optional>
#include <string>

#include "monitor.hpp"

namespace quorvel {
namespace {

using namespace api_codes;


// A key of `args`; null when `args` is no object or lacks it.
const nlohmann::json& arg(const nlohmann::json& args, const char* key) {
    static const nlohmann::json null_value;
    if (!args.is_object()) return null_value;
    auto it = args.find(key);
    return it == args.end() ? null_value : *it;
}

std::optional<std::string> text_arg(const nlohmann::json& args, const char* key) {
    const auto& value = arg(args, key);
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

Result<std::map<std::string, std::string>> read_headers(const nlohmann::json& args) {
    const auto& value = arg(args, "headers");
    if (!value.is_object()) return fail_code(kRequestInvalid);
    std::map<std::string, std::string> headers;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!it.value().is_string()) return fail_code(kRequestInvalid);
        headers.emplace(it.key(), it.value().get<std::string>());
    }
    return headers;
}

Result<std::optional<std::string>> read_body(const nlohmann::json& args) {
    const auto& value = arg(args, "body");
    if (value.is_null()) return std::optional<std::string>();
    if (!value.is_array()) return fail_code(kRequestInvalid);
    std::string body;
    body.reserve(value.size());
    for (const auto& element : value) {
        // Integers only: 1.0 is a number with a fraction in the UI's eyes too.
        if (!element.is_number_integer()) return fail_code(kRequestInvalid);
        if (element.is_number_unsigned()) {
            const auto n = element.get<std::uint64_t>();
            if (n > 255) return fail_code(kRequestInvalid);
            body.push_back(static_cast<char>(n));
        } else {
            const auto n = element.get<std::int64_t>();
            if (n < 0 || n > 255) return fail_code(kRequestInvalid);
            body.push_back(static_cast<char>(n));
        }
    }
    return std::optional<std::string>(std::move(body));
}

Result<nlohmann::json> status_reply(const TransportStatus& status) { return transport_status_json(status); }

Result<nlohmann::json> reply_of(Result<TransportStatus> status) {
    if (!status) return std::unexpected(status.error());
    return status_reply(*status);
}

Result<nlohmann::json> fetch(SharedTransport& state, const nlohmann::json& args) {
    auto headers = read_headers(args);
    if (!headers) return std::unexpected(headers.error());
    auto body = read_body(args);
    if (!body) return std::unexpected(body.error());
    Result<ApiRoute> route = fail_code(kTransportFailed);
    {
        auto lock = check_transport_payload(state, args);
        if (!lock) return std::unexpected(lock.error());
        route = (*lock)->choose_route(text_arg(args, "path").value_or(""));
    }
    if (!route) return std::unexpected(route.error());
    const std::string method = text_arg(args, "method").value_or("GET");
    auto response = ApiTransport::relay(*route, method, *headers, *body);
    if (!response) return std::unexpected(response.error());
    return relay_response_json(*response);
}

Result<nlohmann::json> configure(SharedTransport& state, const nlohmann::json& args) {
    Result<DiscoveryStart> started = fail_code(kTransportFailed);
    {
        auto lock = state.lock();
        if (!lock) return fail_code(kTransportFailed);
        auto origin = text_arg(args, "origin");
        auto token = text_arg(args, "map_token");
        if (!origin || !token) return fail_code(kRequestInvalid);
        if (arg(args, "force") == nlohmann::json(true)) {
            (*lock)->reset_discovery();
            started = (*lock)->configure_and_discover(*origin, *token);
        } else {
            started = (*lock)->configure_and_refresh(*origin, *token);
        }
    }
    if (!started) return std::unexpected(started.error());
    if (auto* status = std::get_if<TransportStatus>(&*started)) return status_reply(*status);
    auto job = std::get<std::shared_ptr<DiscoveryJob>>(std::move(*started));
    wait_discovery_job(*job);
    auto lock = state.lock();
    if (!lock) return fail_code(kTransportFailed);
    return reply_of((*lock)->apply_discovery(*job));
}

Result<nlohmann::json> test(SharedTransport& state, const nlohmann::json& args) {
    Result<std::shared_ptr<TestJob>> job = fail_code(kTransportFailed);
    {
        auto lock = check_transport_payload(state, args);
        if (!lock) return std::unexpected(lock.error());
        job = (*lock)->start_test();
    }
    if (!job) return std::unexpected(job.error());
    auto latency = test_api_proxy(std::move(*job));
    if (!latency) return std::unexpected(latency.error());
    return nlohmann::json{{"latency", *latency}};
}

Result<nlohmann::json> run(SharedTransport& state, std::string_view op, const nlohmann::json& args) {
    if (op == "test") return test(state, args);
    if (op == "fetch") return fetch(state, args);
    if (op == "configure") return configure(state, args);
    auto lock = state.lock();
    if (!lock) return fail_code(kTransportFailed);
    if (op == "status") return status_reply((*lock)->status());
    if (op == "enable") {
        const auto& enabled = arg(args, "enabled");
        if (!enabled.is_boolean()) return fail_code(kRequestInvalid);
        return reply_of((*lock)->set_enabled(enabled.get<bool>()));
    }
    return fail_code(kRequestInvalid);
}

}  // namespace

Result<nlohmann::json> transport_status_json(const TransportStatus& status) {
    auto value = json::record_to_value(status);
    if (!value) return fail_code(kTransportFailed);
    return value;
}

nlohmann::json relay_response_json(const RelayResponse& response) {
    nlohmann::json headers = nlohmann::json::object();
    for (const auto& [name, value] : response.headers) headers[name] = value;
    nlohmann::json body = nlohmann::json::array();
    auto& bytes = body.get_ref<nlohmann::json::array_t&>();
    bytes.reserve(response.body.size());
    for (unsigned char b : response.body) bytes.emplace_back(static_cast<std::uint64_t>(b));
    return nlohmann::json{{"status", response.status}, {"headers", std::move(headers)}, {"body", std::move(body)}};
}

Result<SharedTransport::Lock> check_transport_payload(SharedTransport& state, const nlohmann::json& args) {
    auto lock = state.lock();
    if (!lock) return fail_code(kTransportFailed);
    auto origin = text_arg(args, "origin");
    auto token = text_arg(args, "map_token");
    if (!origin || !token) return fail_code(kRequestInvalid);
    if (auto same = (*lock)->require_same_config(*origin, *token); !same) return std::unexpected(same.error());
    return std::move(*lock);
}

Result<nlohmann::json> api_transport(SharedTransport& state, std::string_view op, const nlohmann::json& args) {
    try {
        return run(state, op, args);
    } catch (...) {
        return fail_code(kTransportFailed);
    }
}

}  // namespace quorvel
