// The worker core of the API transport and the relay of one request.

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>

#include "api_transport.hpp"
#include "config.hpp"
#include "controller.hpp"
#include "node_link.hpp"
#include "random.hpp"
#include "yaml.hpp"

namespace quorvel {
namespace {

using namespace api_codes;


constexpr std::string_view kWorkerGroup = "Internal";
constexpr std::string_view kWorkerProxy = "Internal API";
constexpr std::string_view kProxyUser = "internal";

constexpr std::array<std::string_view, 7> kMethods = {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"};
constexpr std::array<std::string_view, 5> kDroppedHeaders = {"host", "connection", "content-length",
                                                             "proxy-connection", "proxy-authorization"};

bool relayable_value(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b == '\t' || (b >= 0x20 && b <= 0x7E);
    });
}

// Password of the worker's mixed port: 32 lower-case hexadecimal digits.
std::string worker_password() {
    std::string id = uuid_v4();
    std::erase(id, '-');
    return id;
}

}  // namespace

// ---- jobs ------------------------------------------------------------------------

Result<std::string> worker_config(const WorkerSpec& spec, const CoreController& controller,
                                  const std::string& password) {
    auto generated = build_runtime_document(spec.node_config, controller.controller_port, controller.secret, false);
    if (!generated) return fail_code(kConfigInvalid);
    const RuntimeEdit edit = [&](yaml::Mapping& top) -> Status {
        top.set("mode", yaml::Value("global"));
        top.set("mixed-port", yaml::Value(static_cast<std::int64_t>(controller.mixed_port)));
        // No source address, loopback included, may skip the password.
        top.set("skip-auth-prefixes", yaml::Value::sequence());
        top.set("authentication",
                yaml::Value(std::vector<yaml::Value>{yaml::Value(std::string(kProxyUser) + ":" + password)}));
        return {};
    };
    auto text = write_edited_runtime_config(std::move(generated->document), edit, kConfigInvalid);
    if (!text) return fail_code(kConfigInvalid);
    return text;
}

WorkerJob::~WorkerJob() {
    if (auto worker = worker_.lock()) {
        std::optional<Worker> taken = std::exchange(**worker, std::nullopt);
        (void)taken;  // ends the core here, before the folder goes
    }
    if (spec_.temporary && !spec_.run_folder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(spec_.run_folder, ignored);
    }
}

std::shared_ptr<WorkerJob> new_worker_job(WorkerSpec spec) { return std::make_shared<WorkerJob>(std::move(spec)); }

void stop_worker_job(WorkerJob& job) {
    job.stop_requested_.store(true);
    if (!job.start_completed() || job.start_error_) return;
    std::optional<Worker> taken;
    if (auto worker = job.worker_.lock()) taken = std::exchange(**worker, std::nullopt);
    // `taken` ends its core here, after the job's lock is released.
}

Result<WorkerSpec> ApiTransport::worker_spec(bool probe) const {
    if (!policy_ || !policy_->enabled || !policy_->node_input) return fail_code(kNotConfigured);
    auto config = parse_node_link(*policy_->node_input);
    if (!config) return fail_code(kConfigInvalid);
    const std::filesystem::path folder(folder_);
    WorkerSpec spec;
    spec.core_path = core_path_;
    spec.node_config = std::move(*config);
    spec.run_folder = (probe ? folder / ("probe-" + uuid_v4()) : folder / "worker").string();
    spec.temporary = probe;
    return spec;
}

Result<Worker> ApiTransport::start_worker(const WorkerSpec& spec) {
    auto controller = reserve_core_ports();
    if (!controller) return fail_code(kStartFailed);
    const std::string password = worker_password();
    auto config = worker_config(spec, *controller, password);
    if (!config) return std::unexpected(config.error());
    auto process = spawn_core_process(spec.core_path, spec.run_folder, *config);
    if (!process) return fail_code(kStartFailed);
    // From here every failure ends the process as `process` goes.
    if (!wait_for_core_ready(*controller, *process)) return fail_code(kStartFailed);
    if (!select_node_with_global(*controller, std::string(kWorkerGroup), std::string(kWorkerProxy))) {
        return fail_code(kStartFailed);
    }
    remove_core_config(*process);
    HttpClientOptions options;
    options.proxy = "http://127.0.0.1:" + std::to_string(controller->mixed_port);
    options.proxy_user = std::string(kProxyUser);
    options.proxy_password = password;
    auto client = HttpClient::create(std::move(options));
    if (!client) return fail_code(kStartFailed);
    return Worker{std::move(*process), std::move(*client)};
}

Result<std::shared_ptr<HttpClient>> ApiTransport::worker_client(WorkerJob& job) {
    if (job.stop_requested()) return fail_code(kConfigUnavailable);
    if (!job.start_completed()) {
        std::lock_guard start(job.start_mutex_);
        if (!job.start_completed()) {
            Result<Worker> started = fail_code(kStartFailed);
            try {
                started = start_worker(job.spec_);
            } catch (...) {
                started = fail_code(kStartFailed);
            }
            if (started) {
                if (auto worker = job.worker_.lock()) {
                    **worker = std::move(*started);
                } else {
                    job.start_error_ = std::string(kStartFailed);
                }
            } else {
                job.start_error_ = started.error();
            }
            job.start_done_.store(true, std::memory_order_release);
        }
    }
    if (job.start_error_) return fail(*job.start_error_);
    std::optional<Worker> taken;  // released after the job's lock
    auto worker = job.worker_.lock();
    if (!worker) return fail_code(kTransportFailed);
    if (job.stop_requested()) {
        taken = std::exchange(**worker, std::nullopt);
        worker.reset();
        return fail_code(kConfigUnavailable);
    }
    if (!(*worker)->has_value()) return fail_code(kStartFailed);
    return (**worker)->client;
}

// ---- relay -----------------------------------------------------------------------

Result<RelayResponse> ApiTransport::relay(const ApiRoute& route, const std::string& method,
                                          const std::map<std::string, std::string>& headers,
                                          const std::optional<std::string>& body) {
    std::shared_ptr<HttpClient> client;
    if (auto* direct = std::get_if<std::shared_ptr<HttpClient>>(&route.client)) {
        client = *direct;
    } else {
        auto worker = worker_client(*std::get<std::shared_ptr<WorkerJob>>(route.client));
        if (!worker) return std::unexpected(worker.error());
        client = std::move(*worker);
    }
    if (std::find(kMethods.begin(), kMethods.end(), method) == kMethods.end()) return fail_code(kRequestInvalid);
    if (body && body->size() > kMaxRelayBody) return fail_code(kRequestInvalid);

    HttpRequest request;
    request.method = method;
    request.url = route.url;
    request.body_cap = kMaxRelayBody;
    for (const auto& [name, value] : headers) {
        const std::string lower = lower_ascii(name);
        if (std::find(kDroppedHeaders.begin(), kDroppedHeaders.end(), lower) != kDroppedHeaders.end()) continue;
        // A line break or NUL would let the UI write its own lines onto the wire.
        if (!is_http_token(name) || has_line_break_or_nul(value)) return fail_code(kRequestInvalid);
        request.headers.emplace_back(name, value);
    }
    if (body) request.body = std::string_view(*body);

    auto answer = client->send(request);
    if (!answer) {
        return answer.error().kind == HttpFailure::BodyTooLong ? fail_code(kResponseTooLarge)
                                                                : fail_code(kRequestFailed);
    }
    RelayResponse out;
    out.status = answer->status;
    for (auto& [name, value] : answer->headers) {
        if (is_http_token(name) && relayable_value(value)) out.headers.insert_or_assign(std::move(name), std::move(value));
    }
    out.body = std::move(answer->body);
    return out;
}

}  // namespace quorvel
