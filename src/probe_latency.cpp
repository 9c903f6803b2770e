#include "probe_jobs.hpp"

namespace quorvel {

// The probe job is not built yet; until it is, the operations answer as
// operations the back end does not offer, and register nothing.
Result<nlohmann::json> run_probe_job(AppHandle&, Guarded<Runtime>&, ProbeJobs&, const std::string&,
                                     const nlohmann::json&) {
    return fail("Unsupported Windows core action");
}

}  // namespace quorvel
