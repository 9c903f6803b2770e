// The "latency" and "latency-batch" operations: a probe job registers itself,
// takes the runtime lock only while it finds its controller (the live core's,
// or a temporary probe core of its own), and then measures node after node
// without the lock, so other operations, the tray and the status thread go on
// meanwhile.

#include <optional>
#include <utility>
#include <vector>

#include "random.hpp"
#include "windows.hpp"
#include "core_stores.hpp"

namespace quorvel {

namespace {

constexpr std::size_t kMaxProbeIdBytes = 128;

struct ProbeRequest {
    std::string id;
    std::vector<std::string> nodes;
    bool batch = false;
};

const nlohmann::json* member(const nlohmann::json& args, const char* key) {
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

Result<ProbeRequest> read_probe_request(const std::string& op, const nlohmann::json& args) {
    ProbeRequest request;
    if (op == "latency") {
        request.id = uuid_v4();
        request.nodes.push_back(json_text_arg_or_empty(args, "node"));
        return request;
    }
    request.batch = true;
    const nlohmann::json* id = member(args, "id");
    if (id == nullptr || !id->is_string() || id->get_ref<const std::string&>().empty() ||
        id->get_ref<const std::string&>().size() > kMaxProbeIdBytes) {
        return fail("Invalid probe request");
    }
    request.id = id->get<std::string>();
    const nlohmann::json* nodes = member(args, "nodes");
    if (nodes == nullptr || !nodes->is_array()) return fail("Invalid probe nodes");
    request.nodes.reserve(nodes->size());
    for (const auto& node : *nodes) {
        if (!node.is_string()) return fail("Invalid probe nodes");
        request.nodes.push_back(node.get<std::string>());
    }
    return request;
}

// The core's measured delay, when the answer carries a non-negative integer.
std::optional<std::uint64_t> delay_of(const Result<nlohmann::json>& answer) {
    if (!answer || !answer->is_object()) return std::nullopt;
    auto it = answer->find("delay");
    if (it == answer->end()) return std::nullopt;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    if (it->is_number_integer() && it->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(it->get<std::int64_t>());
    return std::nullopt;
}

// Everything between registering and finishing: a probe core started here
// ends when this returns, before the job leaves the registry.
Result<nlohmann::json> probe_nodes(AppHandle& app, SharedRuntime& core, const ProbeRequest& request,
                                   const CancelFlag& cancelled) {
    if (cancelled->load()) return nlohmann::json{{"cancelled", true}};

    std::optional<StartedCore> probe_core;
    CoreController controller;
    std::chrono::milliseconds timeout{};
    {
        auto runtime = core.lock();
        if (!runtime) return fail("Core state unavailable");
        if (auto restored = restore_proxy_if_stopped(**runtime); !restored) return fail(restored.error());
        auto settings = load_core_settings((*runtime)->data_dir);
        if (!settings) return fail(settings.error());
        timeout = std::chrono::milliseconds(settings->delay_timeout);
        if ((*runtime)->connection) {
            // A copy: the live core may be stopped meanwhile, and the
            // remaining requests then fail quickly.
            controller = (*runtime)->connection->controller;
        } else {
            auto started = connect_core(**runtime, false, true);
            if (!started) return fail(started.error());
            controller = started->controller;
            probe_core.emplace(std::move(*started));
        }
    }

    for (const std::string& node : request.nodes) {
        if (cancelled->load()) break;
        auto answer = controller_request(controller, HttpMethod::Get, {"proxies", node, "delay"}, std::nullopt, timeout);
        const auto delay = delay_of(answer);
        if (!request.batch) {
            if (!delay) return fail("Mihomo latency probe failed");
            return delay_object(*delay);
        }
        // An answer that came after a cancel is not reported.
        if (cancelled->load()) continue;
        try {
            app.emit_all("core-latency", nlohmann::json{{"delay", delay ? nlohmann::json(*delay) : nlohmann::json(nullptr)},
                                                        {"id", request.id},
                                                        {"node", node}});
        } catch (...) {
        }
    }
    return nlohmann::json{{"cancelled", cancelled->load()}};
}

}  // namespace

Result<nlohmann::json> run_probe_job(AppHandle& app, Guarded<Runtime>& runtime, ProbeJobs& probes,
                                     const std::string& op, const nlohmann::json& args) {
    auto request = read_probe_request(op, args);
    if (!request) return fail(request.error());
    auto flag = begin_probe(probes, request->id);
    if (!flag) return fail(flag.error());
    // Never both locks at once: registered before the runtime lock is taken,
    // finished after it was released, also when the job ends abnormally.
    struct Finish {
        ProbeJobs& probes;
        const std::string& id;
        ~Finish() { finish_probe(probes, id); }
    } finish{probes, request->id};
    return probe_nodes(app, runtime, *request, *flag);
}

}  // namespace quorvel
