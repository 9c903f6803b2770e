#include "windows.hpp"

#include <algorithm>
#include <array>
#include <thread>
#include <utility>

#include "config.hpp"
#include "core_config.hpp"
#include "log.hpp"
#include "monitor.hpp"
#include "platform/admin.hpp"
#include "platform/lan_address.hpp"
#include "platform/net_interface.hpp"
#include "random.hpp"
#include "private_files.hpp"
#include "subscription_expand.hpp"
#include "system_proxy_apply.hpp"
#include "core_stores.hpp"

namespace quorvel {

namespace {

constexpr std::string_view kLogTarget = "app_lib::windows";

constexpr const char* kQuitting = "Quorvel Apps is quitting";
constexpr const char* kCoreStateUnavailable = "Core state unavailable";
constexpr const char* kConnectFirst = "QUORVEL:connectFirst";
constexpr const char* kDisconnectFirst = "QUORVEL:disconnectFirst";
constexpr const char* kLoadNodes = "QUORVEL:loadNodes";

// No core ever reads the preview configuration made at "prepare"; its secret
// only has to be a fixed text so that the same subscription gives the same
// preview.
constexpr std::string_view kPreviewSecret = "quorvel-preview-secret";

constexpr auto kTunInterfaceWait = std::chrono::seconds(5);
constexpr auto kTunInterfacePoll = std::chrono::milliseconds(100);

// A switch is on only for the exact text "true": a JSON boolean, "True" or
// "1" all count as off, as the web UI has always sent text.
bool switch_on(const nlohmann::json& args, std::string_view key) { return json_text_arg_or_empty(args, key) == "true"; }

// The operations that may pull the core away from a running latency probe.
bool stops_probes(const std::string& op) {
    static constexpr std::array<std::string_view, 6> kOps = {"stop", "clear", "prepare", "network", "connect", "set-lan"};
    return std::find(kOps.begin(), kOps.end(), op) != kOps.end();
}

bool is_status(const nlohmann::json& reply) { return reply.is_object() && reply.contains("phase"); }

Result<nlohmann::json> snapshot_reply(Runtime& runtime) { return status_snapshot(runtime); }

// ---- profile operations ------------------------------------------------------

Result<nlohmann::json> prepare_profile(Runtime& runtime, const nlohmann::json& args) {
    if (runtime.connection) return fail(kDisconnectFirst);
    const std::string owner = json_text_arg_or_empty(args, "owner");
    if (owner.empty()) return fail("QUORVEL:loginRequired");
    if (runtime.subscription && runtime.subscription->owner != owner) runtime.subscription.reset();

    // What is taken over here stays held even when the download fails, so the
    // user still sees the last profile.
    if (auto stored = read_stored_subscription(runtime.data_dir, owner); stored && !runtime.subscription) {
        runtime.mode = stored->mode;
        runtime.subscription = std::move(*stored);
    }

    auto downloaded = fetch_subscription(json_text_arg_or_empty(args, "url"), runtime.download);
    if (!downloaded) return fail(downloaded.error());
    auto expanded = expand_subscription_document(*downloaded, runtime.download);
    if (!expanded) return fail(expanded.error());
    // The expanded text is written only to hold it to the size cap; the
    // generator goes on with its tree.
    auto preview = build_runtime_config(ReadSubscription{std::move(expanded->document), expanded->text.size()}, 0,
                                        kPreviewSecret, false);
    if (!preview) return fail(preview.error());

    if (preview->groups.empty()) return fail("No selectable proxy group");
    const Subscription* held = runtime.subscription ? &*runtime.subscription : nullptr;
    const Group* group = &preview->groups.front();
    if (held) {
        auto same = std::find_if(preview->groups.begin(), preview->groups.end(),
                                 [&](const Group& g) { return g.name == held->group; });
        if (same != preview->groups.end()) group = &*same;
    }
    std::string node;
    if (held && std::find(group->members.begin(), group->members.end(), held->node) != group->members.end()) {
        node = held->node;
    } else if (!group->members.empty()) {
        node = group->members.front();
    } else {
        return fail("No selectable proxy node");
    }

    Subscription next;
    next.owner = owner;
    next.config = std::move(preview->yaml);
    next.group = group->name;
    next.node = std::move(node);
    next.mode = held ? held->mode : runtime.mode;
    next.profile = Profile{std::move(preview->nodes), std::move(preview->groups)};

    if (auto saved = save_subscription(runtime.data_dir, next); !saved) return fail(saved.error());
    runtime.mode = next.mode;
    runtime.subscription = std::move(next);
    return snapshot_reply(runtime);
}

Result<nlohmann::json> select_profile_node(Runtime& runtime, const nlohmann::json& args) {
    if (!runtime.subscription) return fail(kLoadNodes);
    const std::string group = json_text_arg_or_empty(args, "group");
    const std::string node = json_text_arg_or_empty(args, "node");
    const auto& groups = runtime.subscription->profile.groups;
    bool fits = std::any_of(groups.begin(), groups.end(), [&](const Group& g) {
        return g.name == group && std::find(g.members.begin(), g.members.end(), node) != g.members.end();
    });
    if (!fits) return fail("Invalid proxy selection");
    if (runtime.connection) {
        if (auto selected = select_node_with_global(runtime.connection->controller, group, node); !selected) {
            return fail(selected.error());
        }
    }
    runtime.subscription->group = group;
    runtime.subscription->node = node;
    if (auto saved = save_subscription(runtime.data_dir, *runtime.subscription); !saved) return fail(saved.error());
    return snapshot_reply(runtime);
}

Result<nlohmann::json> set_routing_mode(Runtime& runtime, const nlohmann::json& args) {
    const std::string mode = json_text_arg_or_empty(args, "mode");
    if (mode != "rule" && mode != "global" && mode != "direct") return fail("Invalid proxy mode");
    if (runtime.connection) {
        auto patched = controller_request(runtime.connection->controller, HttpMethod::Patch, {"configs"},
                                          nlohmann::json{{"mode", mode}}, kControllerTimeout);
        if (!patched) return fail(patched.error());
    }
    if (runtime.subscription) runtime.subscription->mode = mode;
    runtime.mode = mode;
    if (runtime.subscription) {
        if (auto saved = save_subscription(runtime.data_dir, *runtime.subscription); !saved) {
            return fail(saved.error());
        }
    }
    return snapshot_reply(runtime);
}

Result<nlohmann::json> clear_profile(Runtime& runtime) {
    if (auto stopped = disconnect_core(runtime); !stopped) return fail(stopped.error());
    runtime.subscription.reset();
    runtime.mode = "rule";
    if (auto cleared = clear_subscription_profile(runtime.data_dir); !cleared) return fail(cleared.error());
    return snapshot_reply(runtime);
}

// ---- settings operations -------------------------------------------------------

Result<nlohmann::json> set_lan_access(Runtime& runtime, const nlohmann::json& args) {
    auto settings = load_core_settings(runtime.data_dir);
    if (!settings) return fail(settings.error());
    const bool old_value = settings->allow_lan;
    settings->allow_lan = switch_on(args, "enabled");
    auto controller = require_connected(runtime);
    if (controller) {
        if (auto applied = apply_allow_lan(*controller, settings->allow_lan); !applied) return fail(applied.error());
    }
    if (auto saved = save_core_settings(runtime.data_dir, *settings); !saved) {
        // The running core must not keep a choice that the file does not hold.
        if (controller) (void)apply_allow_lan(*controller, old_value);
        return fail(saved.error());
    }
    return snapshot_reply(runtime);
}

Result<nlohmann::json> read_settings(Runtime& runtime) {
    auto settings = load_core_settings(runtime.data_dir);
    if (!settings) return fail(settings.error());
    auto value = core_settings_to_value(*settings);
    if (!value) return fail("Cannot read settings");
    return *value;
}

Result<nlohmann::json> save_settings(Runtime& runtime, const nlohmann::json& args) {
    if (runtime.connection) return fail(kDisconnectFirst);
    auto settings = parse_core_settings(json_text_arg_or_empty(args, "value"));
    if (!settings) return fail("Invalid settings");
    if (auto valid = validate_core_settings(*settings); !valid) return fail(valid.error());
    if (auto saved = save_core_settings(runtime.data_dir, *settings); !saved) return fail(saved.error());
    auto value = core_settings_to_value(*settings);
    if (!value) return fail("Cannot serialize settings");
    return *value;
}

Result<nlohmann::json> local_network(Runtime& runtime) {
    auto lan_ip = find_lan_address();
    auto settings = load_core_settings(runtime.data_dir);
    if (!settings) return fail(settings.error());
    return nlohmann::json{{"lan_ip", lan_ip ? nlohmann::json(*lan_ip) : nlohmann::json(nullptr)},
                          {"allow_lan", settings->allow_lan}};
}

// ---- connections -------------------------------------------------------------

Result<nlohmann::json> list_connections(Runtime& runtime) {
    nlohmann::json value;  // null without a connection: the empty summary
    if (runtime.connection) {
        auto answer = controller_get(runtime.connection->controller, {"connections"});
        if (!answer) return fail(answer.error());
        value = std::move(*answer);
    }
    return connections_summary(value);
}

Result<nlohmann::json> close_connection(Runtime& runtime, const nlohmann::json& args) {
    const nlohmann::json* id = nullptr;
    if (args.is_object()) {
        auto it = args.find("id");
        if (it != args.end()) id = &*it;
    }
    if (id == nullptr || !id->is_string() || id->get_ref<const std::string&>().empty()) {
        return fail("Invalid connection ID");
    }
    auto controller = require_connected(runtime);
    if (!controller) return fail(controller.error());
    const std::string& text = id->get_ref<const std::string&>();
    // The UI's "all" means every connection, but the core reads
    // "connections/all" as one unknown id: it closes nothing and still answers
    // success. Every connection is closed by deleting the collection itself.
    std::vector<std::string> segments{"connections"};
    if (text != "all") segments.push_back(text);
    return controller_request(*controller, HttpMethod::Delete, segments, std::nullopt, kControllerTimeout);
}

// ---- starting a core -------------------------------------------------------------

// Waits until the TUN device is operationally up; false when the deadline
// passes or the core ends first.
bool wait_for_tun_interface(const std::string& device, const CoreProcess& process) {
    const auto deadline = std::chrono::steady_clock::now() + kTunInterfaceWait;
    for (;;) {
        auto up = platform::interface_operational(device);
        if (up && *up) return true;
        if (!core_process_running(process)) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kTunInterfacePoll);
    }
}

}  // namespace

// ---- the runtime -------------------------------------------------------------------

Result<Runtime> Runtime::create(std::filesystem::path core_exe, std::filesystem::path data_dir) {
    if (auto made = create_private_runtime_dir(data_dir.string()); !made) return fail(made.error());
    auto lock = platform::SessionLock::acquire((data_dir / "session.lock").string());
    if (!lock) return fail("Another Quorvel App instance is using the Windows core");
    Runtime runtime;
    runtime.core_exe = std::move(core_exe);
    runtime.data_dir = std::move(data_dir);
    if (auto restored = restore_windows_proxy(runtime.recovery_file().string()); !restored) {
        return fail(restored.error());
    }
    runtime.session_lock = std::move(*lock);
    return runtime;
}

std::string json_text_arg_or_empty(const nlohmann::json& args, std::string_view key) {
    if (!args.is_object()) return {};
    auto it = args.find(key);
    if (it == args.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

Result<CoreController> require_connected(const Runtime& runtime) {
    if (!runtime.connection) return fail(kConnectFirst);
    return runtime.connection->controller;
}

Status restore_proxy_if_stopped(Runtime& runtime) {
    if (runtime.connection && !core_process_running(runtime.connection->process)) return disconnect_core(runtime);
    return {};
}

Status apply_allow_lan(const CoreController& controller, bool enabled) {
    nlohmann::json body{{"allow-lan", enabled}, {"bind-address", enabled ? "*" : "127.0.0.1"}};
    auto answer = controller_request(controller, HttpMethod::Patch, {"configs"}, body, kControllerTimeout);
    if (!answer) return fail(answer.error());
    return {};
}

Result<nlohmann::json> core_action_command(AppHandle& app, SharedRuntime& core, ProbeJobs& probes,
                                           const std::string& op, const nlohmann::json& args) {
    if (app.quitting()) return fail(kQuitting);
    if (stops_probes(op)) cancel_active_probe(probes);
    if (op == "cancel-latency") {
        cancel_probe(probes, json_text_arg_or_empty(args, "id"));
        return nlohmann::json{{"cancelled", true}};
    }
    try {
        return core_action_task(app, core, probes, op, args);
    } catch (...) {
        // The lock the task held is poisoned on the way out; later callers
        // hear "Core state unavailable".
        return fail("Core operation failed");
    }
}

Result<nlohmann::json> core_action_task(AppHandle& app, SharedRuntime& core, ProbeJobs& probes,
                                        const std::string& op, const nlohmann::json& args) {
    if (op == "latency" || op == "latency-batch") return run_probe_job(app, core, probes, op, args);
    if (op == "diagnose") {
        std::uint16_t port = 0;
        DiagnosisOptions options;
        {
            auto runtime = core.lock();
            if (!runtime) return fail(kCoreStateUnavailable);
            if (!(*runtime)->connection) return fail(kConnectFirst);
            port = (*runtime)->connection->controller.mixed_port;
            options = (*runtime)->diagnosis;
        }
        // The diagnosis takes seconds; it runs without the lock.
        return exit_information(port, options);
    }
    auto runtime = core.lock();
    if (!runtime) return fail(kCoreStateUnavailable);
    if (app.quitting()) return fail(kQuitting);
    auto reply = run_core_action(**runtime, op, args);
    // Still under the lock, so that the tray sees snapshots in the order of
    // the operations.
    if (reply && is_status(*reply)) post_status_to_desktop(app, *reply);
    return reply;
}

Result<nlohmann::json> run_core_action(Runtime& runtime, const std::string& op, const nlohmann::json& args) {
    if (auto restored = restore_proxy_if_stopped(runtime); !restored) return fail(restored.error());

    if (op == "status") return snapshot_reply(runtime);
    if (op == "prepare") return prepare_profile(runtime, args);
    if (op == "select") return select_profile_node(runtime, args);
    if (op == "mode") return set_routing_mode(runtime, args);
    if (op == "clear") return clear_profile(runtime);
    if (op == "connect" || op == "network") {
        const bool tun = switch_on(args, "tun");
        const bool system_proxy = op == "connect" ? !tun : switch_on(args, "system_proxy");
        if (auto connected = connect_checked(runtime, tun, system_proxy); !connected) return fail(connected.error());
        return snapshot_reply(runtime);
    }
    if (op == "stop") {
        if (auto stopped = disconnect_core(runtime); !stopped) return fail(stopped.error());
        return snapshot_reply(runtime);
    }
    if (op == "set-lan") return set_lan_access(runtime, args);
    if (op == "settings") return read_settings(runtime);
    if (op == "save-settings") return save_settings(runtime, args);
    if (op == "local-network") return local_network(runtime);
    if (op == "connections") return list_connections(runtime);
    if (op == "close-connection") return close_connection(runtime, args);
    return fail("Unsupported Windows core action");
}

// ---- connecting and disconnecting ------------------------------------------------------

Result<StartedCore> connect_core(Runtime& runtime, bool tun, bool probe) {
    if (!runtime.subscription) return fail(kLoadNodes);
    const Subscription& subscription = *runtime.subscription;
    auto controller = reserve_core_ports();
    if (!controller) return fail(controller.error());
    auto text = core_start_config(subscription.config, *controller, tun, subscription.mode,
                                  load_core_settings(runtime.data_dir), probe);
    if (!text) return fail(text.error());
    const std::string device = tun_device_name(controller->controller_port);

    const std::filesystem::path folder = runtime.data_dir / (probe ? "probe" : "connection");
    auto process = spawn_core_process(runtime.core_exe.string(), folder.string(), *text);
    if (!process) return fail(process.error());
    // From here on every return drops (kills) the process.
    if (auto ready = wait_until_ready(*controller, tun, *process); !ready) return fail(ready.error());
    if (tun && !wait_for_tun_interface(device, *process)) {
        close_tun_gracefully(*controller);
        return fail("QUORVEL:tunFailed");
    }
    if (!probe) {
        if (auto selected = select_node_with_global(*controller, subscription.group, subscription.node); !selected) {
            if (tun) close_tun_gracefully(*controller);
            return fail(selected.error());
        }
    }
    remove_core_config(*process);
    return StartedCore{std::move(*process), std::move(*controller)};
}

Status connect_with_system_proxy(Runtime& runtime, bool tun, bool system_proxy) {
    auto core = connect_core(runtime, tun, false);
    if (!core) return fail(core.error());
    auto traffic = create_traffic_client(core->controller, runtime.traffic_read_timeout);
    if (!traffic) return fail(traffic.error());
    if (system_proxy) {
        // On failure the traffic reader stops, then the core is killed.
        if (auto applied = apply_windows_proxy(runtime.recovery_file().string(), core->controller.mixed_port);
            !applied) {
            return fail(applied.error());
        }
    }
    // Normally empty: the callers disconnect first.
    runtime.connection.reset();
    runtime.connection.emplace(Connection{std::move(core->process), std::move(core->controller),
                                          std::chrono::steady_clock::now(), std::move(*traffic), uuid_v4(), 0, 0,
                                          tun, system_proxy});
    return {};
}

Status connect_checked(Runtime& runtime, bool tun, bool system_proxy) {
    if (tun && !platform::is_administrator()) return fail("QUORVEL:windowsTunAdmin");
    if (runtime.connection && runtime.connection->tun == tun && runtime.connection->system_proxy == system_proxy) {
        return {};
    }
    const bool had_connection = runtime.connection.has_value();
    const bool old_tun = had_connection && runtime.connection->tun;
    const bool old_system_proxy = had_connection && runtime.connection->system_proxy;
    if (auto stopped = disconnect_core(runtime); !stopped) return fail(stopped.error());
    auto started = connect_with_system_proxy(runtime, tun, system_proxy);
    if (started) return {};
    if (!had_connection) return started;
    auto restarted = connect_with_system_proxy(runtime, old_tun, old_system_proxy);
    if (restarted) return started;
    return fail(started.error() + ". Previous connection could not be restored: " + restarted.error());
}

Status disconnect_core(Runtime& runtime) {
    if (auto restored = restore_windows_proxy(runtime.recovery_file().string()); !restored) {
        return fail(restored.error());
    }
    if (!runtime.connection) return {};
    Connection connection = std::move(*runtime.connection);
    runtime.connection.reset();
    if (connection.tun && core_process_running(connection.process)) close_tun_gracefully(connection.controller);
    return {};  // the traffic tasks stop, then the core is killed
}

void close_tun_gracefully(const CoreController& controller) {
    auto answer = controller_request(controller, HttpMethod::Patch, {"configs"},
                                     nlohmann::json{{"tun", {{"enable", false}}}}, kControllerTimeout);
    if (!answer) log_warn(kLogTarget, "Cannot gracefully close the Windows TUN adapter: " + answer.error());
}

// ---- status ------------------------------------------------------------------------------

std::optional<std::string> find_lan_address() { return platform::find_lan_address(); }

std::uint64_t unix_seconds(std::chrono::system_clock::time_point now) {
    auto since = now.time_since_epoch();
    if (since.count() < 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

namespace {

nlohmann::json optional_number(const std::optional<std::uint64_t>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

nlohmann::json status_snapshot(Runtime& runtime) {
    const nlohmann::json app_memory = optional_number(process_memory_bytes(current_process_id()));
    auto settings = load_core_settings(runtime.data_dir);
    const bool allow_lan = settings ? settings->allow_lan : default_core_settings().allow_lan;

    std::uint64_t upload = 0;
    std::uint64_t download = 0;
    nlohmann::json stats;
    const Subscription* held = runtime.subscription ? &*runtime.subscription : nullptr;
    if (!runtime.connection) {
        stats = {{"core_running", false},
                 {"core_memory", nullptr},
                 {"app_memory", app_memory},
                 {"traffic_available", false}};
    } else {
        Connection& connection = *runtime.connection;
        const nlohmann::json core_memory = optional_number(core_working_set(connection.process));
        const TrafficSnapshot traffic = traffic_snapshot(connection.traffic);
        if (traffic.rates) {
            upload = traffic.rates->up;
            download = traffic.rates->down;
            connection.peak_up = std::max(connection.peak_up, upload);
            connection.peak_down = std::max(connection.peak_down, download);
        }
        auto elapsed = std::chrono::steady_clock::now() - connection.started;
        std::uint64_t uptime =
            elapsed.count() < 0 ? 0
                                : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
        auto upload_total = traffic.rates && traffic.rates->up_total ? traffic.rates->up_total : traffic.upload_total;
        auto download_total =
            traffic.rates && traffic.rates->down_total ? traffic.rates->down_total : traffic.download_total;
        auto lan_ip = find_lan_address();
        stats = {{"core_running", true},
                 {"session_id", connection.session_id},
                 {"uptime", uptime},
                 {"peak_up", connection.peak_up},
                 {"peak_down", connection.peak_down},
                 {"traffic_available", traffic.rates.has_value()},
                 {"upload_total", optional_number(upload_total)},
                 {"download_total", optional_number(download_total)},
                 {"active_connections", optional_number(traffic.connections)},
                 {"core_memory", core_memory},
                 {"app_memory", app_memory},
                 {"groups", held ? held->profile.groups.size() : 0},
                 {"proxies", held ? held->profile.nodes.size() : 0},
                 {"proxy_port", connection.controller.mixed_port},
                 {"lan_ip", lan_ip ? nlohmann::json(*lan_ip) : nlohmann::json(nullptr)},
                 {"allow_lan", allow_lan}};
    }

    nlohmann::json profile = nullptr;
    if (held) {
        if (auto value = profile_to_value(held->profile)) profile = std::move(*value);
    }
    const char* phase = runtime.connection ? "connected" : held ? "ready" : "disconnected";
    return nlohmann::json{{"phase", phase},
                          {"profile", std::move(profile)},
                          {"selected", held ? held->node : std::string()},
                          {"group", held ? held->group : std::string()},
                          {"mode", runtime.mode},
                          {"tun", runtime.connection && runtime.connection->tun},
                          {"system_proxy", runtime.connection && runtime.connection->system_proxy},
                          {"upload", upload},
                          {"download", download},
                          {"error", nullptr},
                          {"connectivity", "unchecked"},
                          {"updated_at", unix_seconds(std::chrono::system_clock::now())},
                          {"stats", std::move(stats)}};
}

}  // namespace quorvel
