#pragma once
// The status thread: it pushes the runtime's status to the desktop and to the
// web UI's "core-state" event without being asked, every second while a
// connection is up and every third second otherwise. It also notices a core
// that died under a live connection and ends that connection (which puts the
// system proxy back), and it writes a desktop preferences save that has
// fallen due.
//
// It never waits for the runtime lock: while a core operation holds it, the
// turn is skipped. The preferences are flushed before the lock is tried, so
// the desktop's lock and the runtime's are never held together.

#include <chrono>
#include <stop_token>
#include <string>

#include <nlohmann/json.hpp>

#include "app_handle.hpp"
#include "windows.hpp"
#include "windows_desktop.hpp"

namespace quorvel {

// Turns between reports while nothing is connected.
inline constexpr std::chrono::seconds kIdleReportInterval{3};
// The sleep before every turn.
inline constexpr std::chrono::seconds kReporterTurn{1};

// What is sent in place of the status when the core was found dead and its
// connection could not be taken down: the status's top-level keys, phase
// "failed" and `error` in "error".
nlohmann::json failure_snapshot(const Runtime& runtime, const std::string& error);

// The status thread's memory between turns, one turn at a time. The clock is
// the steady clock in the client; tests drive it by hand.
class CoreStateReporter {
public:
    CoreStateReporter(AppHandle& app, SharedRuntime& runtime, MonotonicClock clock);

    // One turn, after the sleep. True when a report went out.
    bool turn();

private:
    AppHandle& app_;
    SharedRuntime& runtime_;
    MonotonicClock clock_;
    MonotonicTime last_report_;
    bool was_connected_ = false;
};

// The body of the status thread: a turn after every second, for ever.
void core_state_emitter(AppHandle& app, SharedRuntime& runtime);
// The same until `stop` is requested. The shell (ShellApp) and the headless
// harness start the thread last in their set-up and, when they close, ask it
// to stop and join it before the runtime goes away.
void core_state_emitter(AppHandle& app, SharedRuntime& runtime, std::stop_token stop);

}  // namespace quorvel
