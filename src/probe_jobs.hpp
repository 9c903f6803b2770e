#pragma once
// The registry of latency probes: the one probe job that runs, with its cancel
// flag, and a memory of recently cancelled ids, so that a cancel that arrives
// before its job still takes effect.

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app_handle.hpp"
#include "common.hpp"

namespace quorvel {

struct Runtime;

// Shared between the registry and the running job; only ever set to true.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

inline constexpr std::size_t kRememberedCancels = 128;

struct ProbeRegistry {
    std::deque<std::string> cancelled;  // oldest first, each id once
    struct Active {
        std::string id;
        CancelFlag flag;
    };
    std::optional<Active> active;
};

using ProbeJobs = Guarded<ProbeRegistry>;

// Sets the running probe's flag; it stays registered until it finishes.
void cancel_active_probe(ProbeJobs& probes);
// Registers a job: a flag already set when `id` was cancelled before (nothing
// registered then), "Duplicate probe request" when `id` runs already, "Probe
// state unavailable" for a poisoned registry. A different running job is
// cancelled and replaced.
Result<CancelFlag> begin_probe(ProbeJobs& probes, const std::string& id);
// Cancels `id` if it runs and remembers it (the oldest of 128 forgotten).
void cancel_probe(ProbeJobs& probes, const std::string& id);
// Clears the active entry when it is `id`'s.
void finish_probe(ProbeJobs& probes, const std::string& id);

nlohmann::json delay_object(std::uint64_t delay);

// The "latency" and "latency-batch" operations of the core action task: the
// probe job takes the runtime lock only while it prepares.
Result<nlohmann::json> run_probe_job(AppHandle& app, Guarded<Runtime>& runtime, ProbeJobs& probes,
                                     const std::string& op, const nlohmann::json& args);

}  // namespace quorvel
