#pragma once
// The core runtime: the back end's one record of the proxy core (the live
// connection, the prepared profile, the routing mode, its folders and the lock
// that keeps a second client away), the `core_action` command that the web UI
// and the tray drive it with, the road of connecting and disconnecting, and
// the status snapshot that most operations answer with.
//
// Lock order everywhere: the runtime, then the probe registry or a traffic
// state inside it; never the reverse.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app_handle.hpp"
#include "common.hpp"
#include "controller.hpp"
#include "core_process.hpp"
#include "diagnosis.hpp"
#include "monitor.hpp"
#include "platform/session_lock.hpp"
#include "probe_jobs.hpp"
#include "profile.hpp"
#include "settings.hpp"
#include "subscription.hpp"
#include "windows_traffic.hpp"

namespace quorvel {

// One live core and everything tied to it. Stored only by
// connect_with_system_proxy and taken out only by disconnect_core; dropping
// it stops the traffic tasks and kills the core.
struct Connection {
    CoreProcess process;
    CoreController controller;
    std::chrono::steady_clock::time_point started;
    TrafficClient traffic;
    std::string session_id;  // version 4 UUID, made when stored
    std::uint64_t peak_up = 0;
    std::uint64_t peak_down = 0;
    bool tun = false;
    bool system_proxy = false;
};

struct Runtime {
    // Creates the core data folder, takes session.lock and puts back a system
    // proxy that an earlier run left switched. Messages: the private folder's,
    // "Another Quorvel App instance is using the Windows core", the restore's.
    static Result<Runtime> create(std::filesystem::path core_exe, std::filesystem::path data_dir);

    std::optional<Connection> connection;
    std::filesystem::path core_exe;  // windows-core/mihomo.exe in the resource folder
    std::filesystem::path data_dir;  // windows-core in the application data folder
    std::string mode = "rule";
    std::optional<Subscription> subscription;
    platform::SessionLock session_lock;  // held until the process ends
    // Test builds only (the harness): trust for the loopback subscription
    // server. The shipped client never sets it.
    DownloadOptions download;
    // Test builds only (the harness): trust for the loopback fixtures that the
    // network diagnosis reaches through the core. The shipped client never
    // sets it.
    DiagnosisOptions diagnosis;
    // Tests shorten it to see a silent stream reopened without waiting out
    // the shipped 3 s.
    std::chrono::milliseconds traffic_read_timeout = kTrafficReadTimeout;

    std::filesystem::path recovery_file() const { return data_dir / "proxy-recovery.json"; }
};

using SharedRuntime = Guarded<Runtime>;

// ---- the command -------------------------------------------------------------

// The `core_action` command: quitting check, probe cancellation before the
// operations that pull the core away, "cancel-latency", then the task. Blocks
// until the operation is done; call it off the desktop's main thread.
Result<nlohmann::json> core_action_command(AppHandle& app, SharedRuntime& core, ProbeJobs& probes,
                                           const std::string& op, const nlohmann::json& args);

// The part of the command that holds the runtime lock (latency operations and
// "diagnose" hold it only while they prepare). Posts every reply that is a
// status snapshot to the desktop while it still holds the lock.
Result<nlohmann::json> core_action_task(AppHandle& app, SharedRuntime& core, ProbeJobs& probes,
                                        const std::string& op, const nlohmann::json& args);

// The dispatcher. The caller holds the runtime lock. The tray calls it with
// `args` null.
Result<nlohmann::json> run_core_action(Runtime& runtime, const std::string& op, const nlohmann::json& args);

// The live connection's controller, or "QUORVEL:connectFirst".
Result<CoreController> require_connected(const Runtime& runtime);

// Ends a recorded connection whose core has died (system proxy first).
Status restore_proxy_if_stopped(Runtime& runtime);

// The text under `key` when `args` is an object and that value is a string;
// otherwise the empty text.
std::string json_text_arg_or_empty(const nlohmann::json& args, std::string_view key);

// PATCH configs {"allow-lan", "bind-address"} on the running core.
Status apply_allow_lan(const CoreController& controller, bool enabled);

// ---- connecting and disconnecting ----------------------------------------------

struct StartedCore {
    CoreProcess process;
    CoreController controller;
};

// A ready core for the held profile: the connection's (node selected) or a
// temporary probe core (LAN access off, folder "probe", no selection).
Result<StartedCore> connect_core(Runtime& runtime, bool tun, bool probe);
// connect_core plus the traffic reader and, when asked, the system proxy;
// stores the Connection.
Status connect_with_system_proxy(Runtime& runtime, bool tun, bool system_proxy);
// The "connect" / "network" road: administrator check, nothing for unchanged
// choices, stop of the old connection, start of the new one, and a restart of
// the old choices when the new start fails.
Status connect_checked(Runtime& runtime, bool tun, bool system_proxy);
// System proxy first (the connection stays when that fails), then TUN, then
// the process.
Status disconnect_core(Runtime& runtime);
// Asks the core to remove its TUN adapter itself; failures are logged only.
void close_tun_gracefully(const CoreController& controller);

// ---- status --------------------------------------------------------------------

// The runtime in one JSON object (keys sorted at every level). Raises the
// connection's peak rates; never fails. The caller holds the runtime lock.
nlohmann::json status_snapshot(Runtime& runtime);

// The computer's LAN address, or none.
std::optional<std::string> find_lan_address();

// The whole-second Unix time of a wall-clock reading, 0 before 1970.
std::uint64_t unix_seconds(std::chrono::system_clock::time_point now);

}  // namespace quorvel
