#pragma once
// The network diagnosis through the core's mixed port: the public address the
// connection leaves from and whether well-known sites answer through it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common.hpp"

namespace quorvel {

// Bodies read from the two address services: larger ones are cut there.
inline constexpr std::size_t kMaxIpInformationBody = 64 * 1024;
inline constexpr std::size_t kMaxTraceBody = 8 * 1024;
// The operator's name is cut to this many characters.
inline constexpr std::size_t kMaxOrganizationChars = 160;

struct DiagnosisTarget {
    std::string name;  // "google", "github", "youtube", "openai"
    std::string url;
};

// The six public endpoints: an IP-information service answering JSON
// {"success","ip","country_code","connection":{"org"}}, a trace service
// answering key=value lines with "ip" and "loc", and four reachability
// targets in the order the results list them.
struct DiagnosisEndpoints {
    std::string ip_information;
    std::string trace;
    std::vector<DiagnosisTarget> targets;
};

// The endpoints this build was made with.
const DiagnosisEndpoints& diagnosis_endpoints();

// How a diagnosis runs. The shipped client always uses the defaults; only the
// test harness and the test suites change them (an extra certificate
// authority for loopback fixtures, shorter time-outs, other endpoints).
struct DiagnosisOptions {
    std::string ca_file;  // PEM file trusted instead of the system's
    DiagnosisEndpoints endpoints = diagnosis_endpoints();
    std::chrono::milliseconds lookup_timeout{4000};  // each address service
    std::chrono::milliseconds probe_timeout{5000};   // each target
};

// A waiting HTTP client whose every request goes through the core's mixed
// port as an HTTP proxy. Shared by the diagnosis threads; each request uses
// its own transfer.
class DiagnosisClient {
public:
    // "QUORVEL:networkFailed" when the HTTP client cannot be set up.
    static Result<DiagnosisClient> create(std::uint16_t mixed_port, DiagnosisOptions options);

    struct Response {
        long status = 0;  // of the final answer, after up to 10 redirects
        std::chrono::steady_clock::time_point head_at{};  // when its head was complete
        std::string body;  // up to the bound asked for
        bool cut = false;  // the body went on past the bound
    };

    // GET `url` within `timeout`. Without `body_limit` the body is not read
    // at all. A failure is a request that got no answer (refused, time-out,
    // proxy or TLS error, too many redirects).
    Result<Response> get(const std::string& url, std::chrono::milliseconds timeout,
                         std::optional<std::size_t> body_limit) const;

    const DiagnosisOptions& options() const { return options_; }

private:
    std::string proxy_;
    DiagnosisOptions options_;
};

struct NetworkDiagnostics {
    std::optional<nlohmann::json> lookup;  // none: the lookup failed
    std::vector<nlohmann::json> sites;     // {"latency","name","status"}, in target order
};

// The lookup and one probe per target, all at once on threads of their own;
// returns when every one has finished.
NetworkDiagnostics run_network_diagnostics(const DiagnosisClient& client);

// The public address: the IP-information service's whole answer when it is
// usable, else {"country_code","ip"} from the trace service, else none.
std::optional<nlohmann::json> lookup_public_ip(const DiagnosisClient& client);

// One target: "reachable" (final status 200-399) or "restricted" with the
// milliseconds until the answer's head, or "failed" with null.
nlohmann::json probe_site(const DiagnosisClient& client, const std::string& name, const std::string& url);

// The network diagnosis through the core's mixed port on 127.0.0.1:
// {"country","ip","network_type","organization","quality","services"}, or
// "QUORVEL:connectFirst" (port 0) / "QUORVEL:networkFailed".
Result<nlohmann::json> exit_information(std::uint16_t mixed_port);
Result<nlohmann::json> exit_information(std::uint16_t mixed_port, const DiagnosisOptions& options);

}  // namespace quorvel
