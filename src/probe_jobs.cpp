#include "probe_jobs.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace quorvel {

void cancel_active_probe(ProbeJobs& probes) {
    auto registry = probes.lock();
    if (!registry) return;
    if ((*registry)->active) (*registry)->active->flag->store(true);
}

Result<CancelFlag> begin_probe(ProbeJobs& probes, const std::string& id) {
    auto registry = probes.lock();
    if (!registry) return fail("Probe state unavailable");
    auto flag = std::make_shared<std::atomic<bool>>(false);
    auto& cancelled = (*registry)->cancelled;
    if (std::find(cancelled.begin(), cancelled.end(), id) != cancelled.end()) {
        flag->store(true);
        return flag;
    }
    auto& active = (*registry)->active;
    if (active && active->id == id) return fail("Duplicate probe request");
    if (active) active->flag->store(true);
    active = ProbeRegistry::Active{id, flag};
    return flag;
}

void cancel_probe(ProbeJobs& probes, const std::string& id) {
    auto registry = probes.lock();
    if (!registry) return;
    auto& active = (*registry)->active;
    if (active && active->id == id) active->flag->store(true);
    auto& cancelled = (*registry)->cancelled;
    if (std::find(cancelled.begin(), cancelled.end(), id) != cancelled.end()) return;
    if (cancelled.size() >= kRememberedCancels) cancelled.pop_front();
    cancelled.push_back(id);
}

void finish_probe(ProbeJobs& probes, const std::string& id) {
    auto registry = probes.lock();
    if (!registry) return;
    auto& active = (*registry)->active;
    if (active && active->id == id) active.reset();
}

nlohmann::json delay_object(std::uint64_t delay) { return nlohmann::json{{"delay", delay}}; }

}  // namespace quorvel
