#pragma once
// The service API transport: every call of the web UI to the service's HTTP
// API leaves through here, either directly or through a private second core
// (the worker) when the service's transport policy asks for it and the user
// has switched the transport on.
//
// One `ApiTransport` lives for the whole process behind one lock (a
// Guarded<ApiTransport>). Its methods are called with that lock held and
// never touch the network; the network work (relay, policy fetch, worker
// start, health test) runs on shared jobs after the lock is released, so a
// slow request never holds up a status read or another request. A
// generation counter makes the outcome of a discovery that was overtaken by
// a reconfiguration, reset, expiry or switch-off be refused.
//
// Lock order: the transport lock, then a worker job's own lock, never the
// reverse.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include <nlohmann/json.hpp>

#include "api_http.hpp"
#include "common.hpp"
#include "controller.hpp"
#include "core_process.hpp"
#include "json_record.hpp"
#include "url.hpp"

namespace quorvel {

// The transport's error codes, which the web UI translates.
namespace api_codes {
inline constexpr std::string_view kConfigInvalid = "API_PROXY_CONFIG_INVALID";
inline constexpr std::string_view kConfigUnavailable = "API_PROXY_CONFIG_UNAVAILABLE";
inline constexpr std::string_view kLocalOrigin = "API_PROXY_LOCAL_ORIGIN";
inline constexpr std::string_view kNotConfigured = "API_PROXY_NOT_CONFIGURED";
inline constexpr std::string_view kNotInitialized = "API_PROXY_NOT_INITIALIZED";
inline constexpr std::string_view kOriginInvalid = "API_PROXY_ORIGIN_INVALID";
inline constexpr std::string_view kRequestFailed = "API_PROXY_REQUEST_FAILED";
inline constexpr std::string_view kRequestInvalid = "API_PROXY_REQUEST_INVALID";
inline constexpr std::string_view kResponseTooLarge = "API_PROXY_RESPONSE_TOO_LARGE";
inline constexpr std::string_view kSaveFailed = "API_PROXY_SAVE_FAILED";
inline constexpr std::string_view kStartFailed = "API_PROXY_START_FAILED";
inline constexpr std::string_view kTestBusy = "API_PROXY_TEST_BUSY";
inline constexpr std::string_view kTestCancelled = "API_PROXY_TEST_CANCELLED";
inline constexpr std::string_view kTestFailed = "API_PROXY_TEST_FAILED";
inline constexpr std::string_view kTestTimeout = "API_PROXY_TEST_TIMEOUT";
inline constexpr std::string_view kTransportFailed = "API_PROXY_TRANSPORT_FAILED";
inline std::unexpected<std::string> fail_code(std::string_view code) { return fail(std::string(code)); }
}  // namespace api_codes

// ---- records ------------------------------------------------------------------

// The transport policy the service publishes at "/_proxy/app-transport".
struct Policy {
    bool enabled = false;
    std::optional<std::string> node_input;  // the worker's proxy description
    std::uint64_t revision = 0;
    bool operator==(const Policy&) const = default;
};

template <>
struct json::Record<Policy> {
    static constexpr UnknownKeys unknown_keys = UnknownKeys::Skip;
    static constexpr auto fields() {
        return std::tuple{required("enabled", &Policy::enabled), defaulted("node_input", &Policy::node_input),
                          required("revision", &Policy::revision)};
    }
};

// policy.json: the last fetched policy of one deployment (origin and token).
struct Cached {
    std::string deployment;  // SHA-256 of origin, NUL, token; 64 lower-case hex digits
    std::uint64_t saved_at = 0;  // whole Unix seconds
    Policy policy;
};

template <>
struct json::Record<Cached> {
    static constexpr UnknownKeys unknown_keys = UnknownKeys::Skip;
    static constexpr auto fields() {
        return std::tuple{required("deployment", &Cached::deployment), required("saved_at", &Cached::saved_at),
                          required("policy", &Cached::policy)};
    }
};

// What "configure", "status" and "enable" answer.
struct TransportStatus {
    std::optional<std::uint64_t> revision;
    bool cached = false;
    bool enabled = false;
    bool configured = false;
    bool active = false;
    bool available = false;
    bool bypassed = false;
    bool operator==(const TransportStatus&) const = default;
};

template <>
struct json::Record<TransportStatus> {
    static constexpr UnknownKeys unknown_keys = UnknownKeys::Refuse;
    static constexpr auto fields() {
        return std::tuple{required("revision", &TransportStatus::revision), required("cached", &TransportStatus::cached),
                          required("enabled", &TransportStatus::enabled),
                          required("configured", &TransportStatus::configured),
                          required("active", &TransportStatus::active),
                          required("available", &TransportStatus::available),
                          required("bypassed", &TransportStatus::bypassed)};
    }
};

// The answer of one relayed request, whatever its status.
struct RelayResponse {
    std::uint16_t status = 0;
    std::map<std::string, std::string> headers;  // lower-case names, the last value of each
    std::string body;
};

// ---- limits -------------------------------------------------------------------

inline constexpr std::size_t kMaxRelayBody = 8 * 1024 * 1024;
inline constexpr std::size_t kMaxPolicyBytes = 64 * 1024;
inline constexpr std::size_t kMaxNodeInput = 32768;
inline constexpr std::chrono::seconds kPolicyValidity{86400};

// ---- shared jobs --------------------------------------------------------------

struct WorkerSpec {
    std::string core_path;
    std::string node_config;  // the one-proxy configuration made from the policy's description
    std::string run_folder;
    bool temporary = false;   // a probe's folder is deleted with the specification
};

struct Worker {
    CoreProcess process;
    std::shared_ptr<HttpClient> client;
};

// One worker core, started on the first request for its client and then
// holding either a running worker or its start error for good.
class WorkerJob {
public:
    explicit WorkerJob(WorkerSpec spec) : spec_(std::move(spec)) {}
    // Stops a worker still held, then removes a probe's run folder.
    ~WorkerJob();
    WorkerJob(const WorkerJob&) = delete;
    WorkerJob& operator=(const WorkerJob&) = delete;

    const WorkerSpec& spec() const { return spec_; }
    bool stop_requested() const { return stop_requested_.load(); }
    bool start_completed() const { return start_done_.load(std::memory_order_acquire); }

private:
    friend class ApiTransport;
    friend void stop_worker_job(WorkerJob& job);

    WorkerSpec spec_;
    std::atomic<bool> stop_requested_{false};
    std::mutex start_mutex_;              // held by the one start; askers wait on it
    std::atomic<bool> start_done_{false};
    std::optional<std::string> start_error_;  // set once, before start_done_
    Guarded<std::optional<Worker>> worker_;   // the job's own lock
};

std::shared_ptr<WorkerJob> new_worker_job(WorkerSpec spec);

// The worker's configuration: the generator's text for the description, in
// global mode, with the reserved mixed port and the one password that every
// client, loopback included, must give.
Result<std::string> worker_config(const WorkerSpec& spec, const CoreController& controller,
                                  const std::string& password);
void stop_worker_job(WorkerJob& job);

using TransportClient = std::variant<std::shared_ptr<HttpClient>, std::shared_ptr<WorkerJob>>;

struct ApiRoute {
    std::string url;
    TransportClient client;
};

struct DiscoveryFailure {
    std::string code;
    bool transient = false;
};

struct DiscoveryOutcome {
    enum class Kind { Fetched, NotDeployed, Failed };
    Kind kind = Kind::Failed;
    Policy policy;             // Fetched
    DiscoveryFailure failure;  // Failed
};

struct DiscoveryJob {
    url::Url origin;
    std::string map_token;
    TransportClient client;
    std::uint64_t generation = 0;
    std::once_flag fetched;
    DiscoveryOutcome outcome;  // valid once `fetched` has run
};

struct TestJob {
    std::string url;
    std::shared_ptr<WorkerJob> worker_job;
};

// ---- the transport ------------------------------------------------------------

// How the transport reads time; tests move it by hand.
struct TransportClock {
    std::function<std::chrono::steady_clock::time_point()> monotonic;
    std::function<std::uint64_t()> unix_seconds;  // 0 before 1970
    static TransportClock system();
};

using DiscoveryStart = std::variant<TransportStatus, std::shared_ptr<DiscoveryJob>>;

class ApiTransport {
public:
    // The transport of the folder `folder` (application data + "api-transport").
    // Never fails and creates nothing; reads only the flag file `enabled`.
    static ApiTransport create(std::string core_path, std::string folder, TransportClock clock = TransportClock::system());
    ApiTransport(std::string core_path, std::string folder, TransportClock clock = TransportClock::system());

    Result<TransportStatus> set_enabled(bool enabled);
    Result<url::Url> configure(std::string_view origin, std::string_view map_token);
    Result<DiscoveryStart> configure_and_discover(std::string_view origin, std::string_view map_token);
    Result<DiscoveryStart> configure_and_refresh(std::string_view origin, std::string_view map_token);
    void reset_discovery();
    Status require_same_config(std::string_view origin, std::string_view map_token) const;
    TransportStatus status();
    void expire_policy();
    Result<ApiRoute> choose_route(std::string_view path);
    // Stops the worker cores (the main one and a running test's).
    void shutdown();

    Result<DiscoveryStart> start_discovery(const url::Url& origin, std::string_view map_token);
    Result<TransportStatus> apply_discovery(DiscoveryJob& job);
    Result<TransportStatus> note_failure(DiscoveryFailure failure);

    Result<WorkerSpec> worker_spec(bool probe) const;
    Result<std::shared_ptr<WorkerJob>> ensure_worker_job();
    Result<std::shared_ptr<TestJob>> start_test();

    // Without the transport lock.
    static Result<RelayResponse> relay(const ApiRoute& route, const std::string& method,
                                       const std::map<std::string, std::string>& headers,
                                       const std::optional<std::string>& body);
    static Result<std::shared_ptr<HttpClient>> worker_client(WorkerJob& job);
    static Result<Worker> start_worker(const WorkerSpec& spec);
    static DiscoveryOutcome fetch_policy(DiscoveryJob& job);

    // Read access for the command and for tests.
    bool enabled() const { return enabled_; }
    const std::string& folder() const { return folder_; }
    const std::optional<url::Url>& origin() const { return origin_; }
    const std::optional<Policy>& policy() const { return policy_; }
    std::uint64_t generation() const { return generation_; }
    std::optional<std::chrono::steady_clock::time_point> retry_after() const { return retry_after_; }
    std::uint32_t attempts() const { return attempts_; }
    const std::shared_ptr<WorkerJob>& worker_job() const { return worker_job_; }

private:
    Result<std::shared_ptr<HttpClient>> shared_direct_client();
    bool failure_is_error() const;

    std::string core_path_;
    std::string folder_;
    TransportClock clock_;
    bool enabled_ = false;
    std::optional<url::Url> origin_;
    std::string map_token_;
    std::uint64_t generation_ = 0;
    std::optional<Policy> policy_;
    std::optional<std::chrono::steady_clock::time_point> expires_at_;
    std::shared_ptr<DiscoveryJob> discovery_;
    std::optional<std::chrono::steady_clock::time_point> last_success_;
    std::optional<std::chrono::steady_clock::time_point> retry_after_;
    std::uint32_t attempts_ = 0;
    std::optional<DiscoveryFailure> last_failure_;
    std::shared_ptr<WorkerJob> worker_job_;
    std::weak_ptr<TestJob> test_slot_;
    std::shared_ptr<HttpClient> direct_client_;
};

using SharedTransport = Guarded<ApiTransport>;

// Blocks until the job's fetch has run once (the first caller runs it).
DiscoveryJob& wait_discovery_job(DiscoveryJob& job);

// ---- helpers ------------------------------------------------------------------

Result<url::Url> parse_api_origin(std::string_view text);
bool is_loopback_origin(const url::Url& origin);
Result<std::string> join_api_path(const url::Url& origin, std::string_view path);
Result<std::shared_ptr<HttpClient>> new_direct_client();

std::string deployment_digest(const url::Url& origin, std::string_view map_token);
json::JsonResult<Policy> parse_policy(std::string_view bytes);
json::JsonResult<Cached> parse_cached(std::string_view bytes);
Result<std::string> policy_to_json(const Policy& policy);

struct CachedPolicy {
    Policy policy;
    std::uint64_t remaining_seconds = 0;
};
std::optional<CachedPolicy> load_cached_policy(const std::string& folder, const url::Url& origin,
                                               std::string_view map_token, std::uint64_t now_unix);
Status save_cached_policy(const std::string& folder, const url::Url& origin, std::string_view map_token,
                          const Policy& policy, std::uint64_t now_unix);
void remove_cached_policy(const std::string& folder);

}  // namespace quorvel
