#include "api_transport.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "digest.hpp"
#include "platform/files.hpp"
#include "platform/ip_address.hpp"
#include "private_files.hpp"
#include "random.hpp"
#include "utf8.hpp"

namespace quorvel {
namespace {

using namespace api_codes;


constexpr std::chrono::seconds kRefreshDistance{60};
constexpr std::chrono::seconds kBackoffBase{5};
constexpr std::chrono::seconds kBackoffCap{60};
constexpr std::chrono::milliseconds kPolicyFetchTimeout{5000};
constexpr std::string_view kPolicyPath = "/_proxy/app-transport";

std::string without_trailing_slashes(std::string text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

// Blank as the description parser sees it: nothing left once Unicode white
// space (U+3000 and U+00A0 too, not only ASCII) is trimmed from both ends.
bool is_blank(std::string_view text) { return trim_unicode_space(text).empty(); }

std::string join_path(const std::string& folder, std::string_view name) {
    return (std::filesystem::path(folder) / std::string(name)).string();
}

// At most `cap` + 1 bytes of a file, so that an over-long file shows as such.
std::optional<std::string> read_capped(const std::string& path, std::size_t cap) {
    auto content = platform::read_file_capped(path, cap);
    if (!content) return std::nullopt;
    return std::move(*content);
}

}  // namespace

// ---- clock ----------------------------------------------------------------------

TransportClock TransportClock::system() {
    return TransportClock{
        [] { return std::chrono::steady_clock::now(); },
        [] {
            const auto since = std::chrono::system_clock::now().time_since_epoch();
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
            return seconds < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(seconds);
        }};
}

// ---- origins and paths ---------------------------------------------------------------

bool is_loopback_origin(const url::Url& origin) {
    if (!origin.has_host()) return false;
    std::string host = origin.hostname();
    while (!host.empty() && host.back() == '.') host.pop_back();
    if (lower_ascii(host) == "localhost") return true;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    auto ip = platform::parse_ip_address(host);
    return ip && platform::is_loopback_address(*ip);
}

Result<url::Url> parse_api_origin(std::string_view text) {
    auto parsed = url::parse(text);
    if (!parsed) return fail_code(kOriginInvalid);
    const url::Url& origin = *parsed;
    const bool scheme_ok = origin.scheme() == "https" || (origin.scheme() == "http" && is_loopback_origin(origin));
    if (!scheme_ok) return fail_code(kOriginInvalid);
    if (!origin.username().empty() || !origin.password().empty() || origin.query() || origin.fragment()) {
        return fail_code(kOriginInvalid);
    }
    return parsed;
}

Result<std::string> join_api_path(const url::Url& origin, std::string_view path) {
    if (path.empty() || path.front() != '/') return fail_code(kOriginInvalid);
    if (path != "/" && path.starts_with("//")) return fail_code(kOriginInvalid);
    if (path.find_first_of("\\#") != std::string_view::npos) return fail_code(kOriginInvalid);
    auto joined = url::parse(without_trailing_slashes(origin.href()) + std::string(path));
    if (!joined) return fail_code(kOriginInvalid);
    const bool same = joined->has_host() && origin.has_host() && joined->scheme() == origin.scheme() &&
                      joined->hostname() == origin.hostname() && joined->effective_port() == origin.effective_port() &&
                      joined->effective_port().has_value();
    if (!same) return fail_code(kOriginInvalid);
    return joined->href();
}

Result<std::shared_ptr<HttpClient>> new_direct_client() {
    auto client = HttpClient::create(HttpClientOptions{});
    if (!client) return fail_code(kTransportFailed);
    return client;
}

// ---- policy records and the cache -----------------------------------------------------

std::string deployment_digest(const url::Url& origin, std::string_view map_token) {
    std::string key = origin.href();
    key.push_back('\0');
    key.append(map_token);
    return sha256_hex(key);
}

json::JsonResult<Policy> parse_policy(std::string_view bytes) { return json::parse_record<Policy>(bytes); }
json::JsonResult<Cached> parse_cached(std::string_view bytes) { return json::parse_record<Cached>(bytes); }
Result<std::string> policy_to_json(const Policy& policy) { return json::write_record(policy); }

std::optional<CachedPolicy> load_cached_policy(const std::string& folder, const url::Url& origin,
                                               std::string_view map_token, std::uint64_t now_unix) {
    auto bytes = read_capped(join_path(folder, "policy.json"), kMaxPolicyBytes);
    if (!bytes || bytes->size() > kMaxPolicyBytes) return std::nullopt;
    auto cached = parse_cached(*bytes);
    if (!cached || cached->deployment != deployment_digest(origin, map_token)) return std::nullopt;
    const auto validity = static_cast<std::uint64_t>(kPolicyValidity.count());
    if (cached->saved_at > now_unix || now_unix - cached->saved_at > validity) return std::nullopt;
    return CachedPolicy{std::move(cached->policy), validity - (now_unix - cached->saved_at)};
}

Status save_cached_policy(const std::string& folder, const url::Url& origin, std::string_view map_token,
                          const Policy& policy, std::uint64_t now_unix) {
    if (auto made = create_private_runtime_dir(folder); !made) return made;
    auto text = json::write_record(Cached{deployment_digest(origin, map_token), now_unix, policy});
    if (!text) return fail_code(kSaveFailed);
    return replace_file_atomically(join_path(folder, "policy.json"), "policy-" + uuid_v4() + ".tmp", *text,
                                   std::string(kSaveFailed));
}

void remove_cached_policy(const std::string& folder) { platform::remove_file(join_path(folder, "policy.json")); }

// ---- the transport ---------------------------------------------------------------------

ApiTransport ApiTransport::create(std::string core_path, std::string folder, TransportClock clock) {
    return ApiTransport(std::move(core_path), std::move(folder), std::move(clock));
}

ApiTransport::ApiTransport(std::string core_path, std::string folder, TransportClock clock)
    : core_path_(std::move(core_path)), folder_(std::move(folder)), clock_(std::move(clock)) {
    auto flag = read_whole_file(join_path(folder_, "enabled"));
    enabled_ = flag && *flag == "true";
}

void ApiTransport::reset_discovery() {
    ++generation_;
    discovery_.reset();
    last_success_.reset();
    retry_after_.reset();
    attempts_ = 0;
}

void ApiTransport::shutdown() {
    if (auto test = test_slot_.lock()) {
        if (test->worker_job) stop_worker_job(*test->worker_job);
    }
    test_slot_.reset();
    if (auto job = std::exchange(worker_job_, nullptr)) stop_worker_job(*job);
}

Result<TransportStatus> ApiTransport::set_enabled(bool value) {
    if (!value) {
        enabled_ = false;
        shutdown();
        reset_discovery();
    }
    if (!create_private_runtime_dir(folder_)) return fail_code(kSaveFailed);
    auto written = replace_file_atomically(join_path(folder_, "enabled"), "enabled-" + uuid_v4(),
                                           value ? "true" : "false", std::string(kSaveFailed));
    if (!written) return fail_code(kSaveFailed);
    enabled_ = value;
    return status();
}

Result<url::Url> ApiTransport::configure(std::string_view origin_text, std::string_view map_token) {
    auto origin = parse_api_origin(origin_text);
    if (!origin) return origin;
    const bool changed = !origin_ || origin_->href() != origin->href() || map_token_ != map_token;
    if (changed) {
        reset_discovery();
        last_failure_.reset();
        shutdown();
        policy_.reset();
        origin_ = *origin;
        map_token_ = std::string(map_token);
        if (auto cached = load_cached_policy(folder_, *origin_, map_token_, clock_.unix_seconds())) {
            policy_ = std::move(cached->policy);
            expires_at_ = clock_.monotonic() + std::chrono::seconds(cached->remaining_seconds);
        } else {
            expires_at_.reset();
        }
    }
    expire_policy();
    return origin;
}

Result<DiscoveryStart> ApiTransport::configure_and_discover(std::string_view origin, std::string_view map_token) {
    auto parsed = configure(origin, map_token);
    if (!parsed) return std::unexpected(parsed.error());
    return start_discovery(*parsed, map_token);
}

Result<DiscoveryStart> ApiTransport::configure_and_refresh(std::string_view origin, std::string_view map_token) {
    auto parsed = configure(origin, map_token);
    if (!parsed) return std::unexpected(parsed.error());
    if (enabled_ && !is_loopback_origin(*parsed)) return start_discovery(*parsed, map_token);
    return DiscoveryStart{status()};
}

Status ApiTransport::require_same_config(std::string_view origin_text, std::string_view map_token) const {
    auto origin = parse_api_origin(origin_text);
    if (!origin) return std::unexpected(origin.error());
    if (!origin_ || origin_->href() != origin->href() || map_token_ != map_token) return fail_code(kConfigUnavailable);
    return {};
}

void ApiTransport::expire_policy() {
    if (!expires_at_ || clock_.monotonic() < *expires_at_) return;
    reset_discovery();
    last_failure_.reset();
    shutdown();
    policy_.reset();
    expires_at_.reset();
}

TransportStatus ApiTransport::status() {
    expire_policy();
    bool active = false;
    if (worker_job_ && worker_job_->start_completed()) {
        if (worker_job_->start_error_) {
            shutdown();
        } else {
            bool alive = false;
            if (auto worker = worker_job_->worker_.lock()) {
                alive = (*worker)->has_value() && core_process_running((**worker)->process);
            }
            if (alive) {
                active = true;
            } else {
                shutdown();
            }
        }
    }
    TransportStatus out;
    out.revision = policy_ ? std::optional<std::uint64_t>(policy_->revision) : std::nullopt;
    out.cached = last_failure_ && last_failure_->transient && policy_;
    out.enabled = enabled_;
    out.configured = policy_ && policy_->node_input && !policy_->node_input->empty();
    out.active = active;
    out.available = policy_ && policy_->enabled;
    out.bypassed = origin_ && is_loopback_origin(*origin_);
    return out;
}

Result<std::shared_ptr<HttpClient>> ApiTransport::shared_direct_client() {
    if (!direct_client_) {
        auto client = new_direct_client();
        if (!client) return client;
        direct_client_ = std::move(*client);
    }
    return direct_client_;
}

Result<ApiRoute> ApiTransport::choose_route(std::string_view path) {
    expire_policy();
    if (!origin_) return fail_code(kNotInitialized);
    auto url = join_api_path(*origin_, path);
    if (!url) return std::unexpected(url.error());
    const bool loopback = is_loopback_origin(*origin_);
    if (enabled_ && !policy_ && !loopback) return fail_code(kConfigUnavailable);
    if (enabled_ && policy_ && policy_->enabled && !loopback) {
        auto job = ensure_worker_job();
        if (!job) return std::unexpected(job.error());
        return ApiRoute{std::move(*url), std::move(*job)};
    }
    auto client = shared_direct_client();
    if (!client) return std::unexpected(client.error());
    return ApiRoute{std::move(*url), std::move(*client)};
}

// ---- discovery ---------------------------------------------------------------------------

bool ApiTransport::failure_is_error() const {
    return last_failure_ && (!last_failure_->transient || !policy_);
}

Result<DiscoveryStart> ApiTransport::start_discovery(const url::Url& origin, std::string_view map_token) {
    if (discovery_) return DiscoveryStart{discovery_};
    const auto now = clock_.monotonic();
    if (retry_after_ && now < *retry_after_) {
        if (failure_is_error()) return fail(last_failure_->code);
        return DiscoveryStart{status()};
    }
    if (last_success_ && now - *last_success_ < kRefreshDistance) return DiscoveryStart{status()};

    std::optional<TransportClient> client;
    if (enabled_ && !is_loopback_origin(origin) && policy_ && policy_->enabled) {
        if (auto job = ensure_worker_job()) client = TransportClient{std::move(*job)};
    }
    if (!client) {
        auto direct = shared_direct_client();
        if (!direct) return std::unexpected(direct.error());
        client = TransportClient{std::move(*direct)};
    }
    ++generation_;
    auto job = std::make_shared<DiscoveryJob>();
    job->origin = origin;
    job->map_token = std::string(map_token);
    job->client = std::move(*client);
    job->generation = generation_;
    discovery_ = job;
    return DiscoveryStart{std::move(job)};
}

DiscoveryJob& wait_discovery_job(DiscoveryJob& job) {
    std::call_once(job.fetched, [&] { job.outcome = ApiTransport::fetch_policy(job); });
    return job;
}

DiscoveryOutcome ApiTransport::fetch_policy(DiscoveryJob& job) {
    auto failed = [](std::string_view code, bool transient) {
        DiscoveryOutcome out;
        out.kind = DiscoveryOutcome::Kind::Failed;
        out.failure = DiscoveryFailure{std::string(code), transient};
        return out;
    };
    try {
        const std::string url = without_trailing_slashes(job.origin.href()) + std::string(kPolicyPath);
        std::shared_ptr<HttpClient> client;
        if (auto* direct = std::get_if<std::shared_ptr<HttpClient>>(&job.client)) {
            client = *direct;
        } else {
            auto worker = worker_client(*std::get<std::shared_ptr<WorkerJob>>(job.client));
            if (worker) {
                client = std::move(*worker);
            } else if (worker.error() == kStartFailed) {
                auto fallback = new_direct_client();
                if (!fallback) return failed(kConfigUnavailable, true);
                client = std::move(*fallback);
            } else {
                return failed(kConfigUnavailable, true);
            }
        }
        HttpRequest request;
        request.method = "GET";
        request.url = url;
        request.headers = {{"x-map-token", job.map_token}};
        request.timeout = transport_test_options().policy_timeout.value_or(kPolicyFetchTimeout);
        request.body_cap = kMaxPolicyBytes;
        auto answer = client->send(request);
        if (!answer) {
            switch (answer.error().kind) {
                case HttpFailure::Unusable:
                case HttpFailure::NoAnswer:
                case HttpFailure::Timeout:
                    return failed(kConfigUnavailable, true);
                case HttpFailure::BodyTooLong:
                    if (answer.error().status == 404) break;
                    if (answer.error().status >= 200 && answer.error().status < 300) return failed(kConfigInvalid, false);
                    return failed(kConfigUnavailable, false);
                case HttpFailure::BodyFailed:
                    if (answer.error().status == 404) break;
                    return failed(kConfigUnavailable, false);
            }
            DiscoveryOutcome out;
            out.kind = DiscoveryOutcome::Kind::NotDeployed;
            return out;
        }
        if (answer->status == 404) {
            DiscoveryOutcome out;
            out.kind = DiscoveryOutcome::Kind::NotDeployed;
            return out;
        }
        if (answer->status < 200 || answer->status > 299) return failed(kConfigUnavailable, false);
        auto policy = parse_policy(answer->body);
        if (!policy) return failed(kConfigInvalid, false);
        if (policy->enabled) {
            const auto& input = policy->node_input;
            if (!input || input->size() > kMaxNodeInput || is_blank(*input)) return failed(kConfigInvalid, false);
        }
        DiscoveryOutcome out;
        out.kind = DiscoveryOutcome::Kind::Fetched;
        out.policy = std::move(*policy);
        return out;
    } catch (...) {
        return failed(kConfigUnavailable, true);
    }
}

Result<TransportStatus> ApiTransport::apply_discovery(DiscoveryJob& job) {
    if (job.generation != generation_) return fail_code(kConfigUnavailable);
    if (!discovery_) {
        if (failure_is_error()) return fail(last_failure_->code);
        return status();
    }
    discovery_.reset();
    wait_discovery_job(job);
    DiscoveryOutcome& outcome = job.outcome;
    switch (outcome.kind) {
        case DiscoveryOutcome::Kind::Failed:
            return note_failure(outcome.failure);
        case DiscoveryOutcome::Kind::NotDeployed:
            shutdown();
            policy_ = Policy{false, std::nullopt, 0};
            expires_at_.reset();
            remove_cached_policy(folder_);
            break;
        case DiscoveryOutcome::Kind::Fetched: {
            if (!save_cached_policy(folder_, job.origin, job.map_token, outcome.policy, clock_.unix_seconds())) {
                return note_failure(DiscoveryFailure{std::string(kSaveFailed), false});
            }
            if (!policy_ || !(*policy_ == outcome.policy)) shutdown();
            policy_ = outcome.policy;
            expires_at_ = clock_.monotonic() + kPolicyValidity;
            break;
        }
    }
    retry_after_.reset();
    last_failure_.reset();
    attempts_ = 0;
    last_success_ = clock_.monotonic();
    return status();
}

Result<TransportStatus> ApiTransport::note_failure(DiscoveryFailure failure) {
    if (!failure.transient) {
        shutdown();
        policy_.reset();
        expires_at_.reset();
        remove_cached_policy(folder_);
    }
    const unsigned shift = std::min<std::uint32_t>(attempts_, 4);
    const auto delay = std::min<std::chrono::seconds>(kBackoffBase * (1u << shift), kBackoffCap);
    if (attempts_ < std::numeric_limits<std::uint32_t>::max()) ++attempts_;
    retry_after_ = clock_.monotonic() + delay;
    last_failure_ = std::move(failure);
    if (last_failure_->transient && policy_) return status();
    return fail(last_failure_->code);
}

// ---- worker jobs and tests (under the lock) -------------------------------------------------

Result<std::shared_ptr<WorkerJob>> ApiTransport::ensure_worker_job() {
    status();
    if (worker_job_) return worker_job_;
    auto spec = worker_spec(false);
    if (!spec) return std::unexpected(spec.error());
    worker_job_ = new_worker_job(std::move(*spec));
    return worker_job_;
}

Result<std::shared_ptr<TestJob>> ApiTransport::start_test() {
    const TransportStatus now = status();
    if (now.bypassed) return fail_code(kLocalOrigin);
    if (!origin_) return fail_code(kNotInitialized);
    if (!now.configured || !now.available) return fail_code(kNotConfigured);
    if (!test_slot_.expired()) return fail_code(kTestBusy);
    std::shared_ptr<WorkerJob> job = worker_job_;
    if (!job) {
        auto spec = worker_spec(true);
        if (!spec) return std::unexpected(spec.error());
        job = new_worker_job(std::move(*spec));
    }
    auto url = join_api_path(*origin_, "/health");
    if (!url) return std::unexpected(url.error());
    auto test = std::make_shared<TestJob>(TestJob{std::move(*url), std::move(job)});
    test_slot_ = test;
    return test;
}

}  // namespace quorvel
