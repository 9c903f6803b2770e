#include "core_state_reporter.hpp"

#include <condition_variable>
#include <mutex>
#include <utility>

#include "core_process.hpp"
#include "monitor.hpp"

namespace quorvel {

nlohmann::json failure_snapshot(const Runtime& runtime, const std::string& error) {
    auto app_memory = process_memory_bytes(current_process_id());
    return nlohmann::json{{"connectivity", "unchecked"},
                          {"download", 0},
                          {"error", error},
                          {"group", ""},
                          {"mode", runtime.mode},
                          {"phase", "failed"},
                          {"profile", nullptr},
                          {"selected", ""},
                          {"stats",
                           {{"app_memory", app_memory ? nlohmann::json(*app_memory) : nlohmann::json(nullptr)},
                            {"core_memory", nullptr},
                            {"core_running", false},
                            {"traffic_available", false}}},
                          {"system_proxy", false},
                          {"tun", false},
                          {"updated_at", 0},
                          {"upload", 0}};
}

CoreStateReporter::CoreStateReporter(AppHandle& app, SharedRuntime& runtime, MonotonicClock clock)
    : app_(app), runtime_(runtime), clock_(std::move(clock)), last_report_(clock_()) {}

bool CoreStateReporter::turn() {
    flush_preferences(app_, false);

    // Busy (a core operation runs) or poisoned: skip the turn and keep both
    // remembered values, so the report comes in the next turn that gets in.
    auto locked = runtime_.try_lock();
    if (!locked) return false;
    Runtime& runtime = **locked;

    const bool connected_now = runtime.connection.has_value();
    if (!was_connected_ && !connected_now && clock_() - last_report_ < kIdleReportInterval) return false;

    nlohmann::json status;
    if (runtime.connection && !core_process_running(runtime.connection->process)) {
        // Puts the system proxy back and ends the connection; when the restore
        // fails the dead connection stays, and the next turn tries again.
        if (auto ended = disconnect_core(runtime); !ended) {
            status = failure_snapshot(runtime, ended.error());
        } else {
            status = status_snapshot(runtime);
        }
    } else {
        status = status_snapshot(runtime);
    }
    was_connected_ = runtime.connection.has_value();
    last_report_ = clock_();

    // Both only hand the status on and return; a failure of either is
    // dropped, and the next report goes out as usual.
    try {
        post_status_to_desktop(app_, status);
    } catch (...) {
    }
    try {
        app_.emit_to("main", "core-state", status);
    } catch (...) {
    }
    return true;
}

void core_state_emitter(AppHandle& app, SharedRuntime& runtime) { core_state_emitter(app, runtime, std::stop_token{}); }

void core_state_emitter(AppHandle& app, SharedRuntime& runtime, std::stop_token stop) {
    CoreStateReporter reporter(app, runtime, [] { return std::chrono::steady_clock::now(); });
    std::mutex mutex;
    std::condition_variable_any wake;
    while (!stop.stop_requested()) {
        {
            std::unique_lock lock(mutex);
            wake.wait_for(lock, stop, kReporterTurn, [] { return false; });
        }
        if (stop.stop_requested()) break;
        try {
            reporter.turn();
        } catch (...) {
            // The reporter never ends on an error; the turn is lost.
        }
    }
}

}  // namespace quorvel
