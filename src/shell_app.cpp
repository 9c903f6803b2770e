#include "shell_app.hpp"

#include <stop_token>
#include <system_error>

#include "api_commands.hpp"
#include "app_context.hpp"
#include "app_icon.hpp"
#include "browser_openers.hpp"
#include "command_args.hpp"
#include "leftover_files.hpp"
#include "log.hpp"
#include "core_state_reporter.hpp"
#include "windows_speed_island.hpp"

namespace quorvel {

using Json = nlohmann::json;

namespace {

constexpr std::string_view kWindowsTarget = "app_lib::windows";
constexpr std::string_view kDesktopTarget = "app_lib::windows::desktop";
constexpr std::string_view kPluginPrefix = "plugin:";

Result<Json> nothing(const Status& status) {
    if (!status) return fail(status.error());
    return Json(nullptr);
}

}  // namespace

std::string setup_failure_message(std::string_view error) {
    return "Failed to setup app: error encountered during setup hook: " + std::string(error);
}

WindowEventRule window_event_rule(std::string_view label, WindowEvent event) {
    if (label == kMainWindow && event == WindowEvent::CloseRequested) return {true, WindowAction::HideMain};
    if (label == kSpeedIslandWindow && event == WindowEvent::CloseRequested) return {true, WindowAction::TurnIslandOff};
    if (label == kSpeedIslandWindow && event == WindowEvent::Moved) return {false, WindowAction::RememberIslandPosition};
    return {};
}

ShellApp::ShellApp(ShellPlatform& platform, ShellAppOptions options)
    : platform_(platform), options_(std::move(options)) {}

ShellApp::~ShellApp() { shutdown(); }

void ShellApp::shutdown() {
    pool_.shutdown();
    if (status_thread_.joinable()) {
        status_thread_.request_stop();
        status_thread_.join();
    }
}

Status ShellApp::setup_app() {
    auto data = platform_.app_data_dir();
    if (!data) return fail(data.error());
    auto resources = platform_.resource_dir();
    if (!resources) return fail(resources.error());
    data_dir_ = *data;
    // Whether the core is there is found out when it is first started.
    core_exe_ = *resources / "windows-core" / "mihomo.exe";
    core_dir_ = data_dir_ / "windows-core";
    api_transport_dir_ = data_dir_ / "api-transport";

    // Takes the single-instance lock and puts back a system proxy that an
    // earlier run left switched, before any page can send a command.
    auto created = Runtime::create(core_exe_, core_dir_);
    if (!created) return fail(created.error());
    // With the lock held, whatever an earlier run left behind is no one's.
    remove_leftover_files(data_dir_);
    runtime_ = std::make_unique<SharedRuntime>(std::move(*created));
    probes_ = std::make_unique<ProbeJobs>();

    // Never fails: it is switched on only by its folder's flag file.
    transport_ = std::make_unique<SharedTransport>(core_exe_.string(), api_transport_dir_.string());

    // The desktop: preferences (defaults when the file is missing or bad). The
    // tray and the speed island are added to it here once they exist. The
    // preferences live at the top of the data folder, which the runtime made
    // together with its own folder below it.
    desktop_ = std::make_unique<Desktop>(data_dir_, load_preferences(data_dir_), options_.clock);

    // The island window first, so that the tray knows whether its island item
    // can be used; the saved choice is shown once the tray stands.
    bool island_made = create_speed_island();

    // The tray shows the state the desktop starts with: nothing connected.
    TrayView view;
    IconImage icon = app_icon();
    view.icon_width = icon.width;
    view.icon_height = icon.height;
    view.icon_argb = icon_argb32(icon);
    if (auto state = desktop_->inner().lock()) {
        const DesktopState& s = **state;
        view.menu = tray_menu(s.last_status, s.preferences.locale, s.preferences.island,
                              platform_.has_window(kSpeedIslandWindow));
        view.tooltip = tray_tooltip(s.last_status, s.preferences.locale);
    }
    platform_.create_tray(std::move(view), TrayEvents{
                                               [this]() { show_main_window(); },
                                               [this](const std::string& id) { tray_menu_handler(id); },
                                               [this](bool present) { tray_host_changed(present); },
                                           });
    if (island_made) restore_speed_island();

    // Last: everything the status thread reaches exists now.
    if (options_.status_thread) return start_status_thread();
    return {};
}

Status ShellApp::start_status_thread() {
    // Kept, not detached, so that it is ended before the runtime it reads goes
    // away when the process winds down.
    try {
        status_thread_ = std::jthread(
            [this](std::stop_token stop) { core_state_emitter(*this, *runtime_, std::move(stop)); });
    } catch (const std::system_error& error) {
        return fail(error.what());
    }
    return {};
}

// ---- the command surface ---------------------------------------------------

void ShellApp::invoke(Invoke call) {
    if (call.command.starts_with(kPluginPrefix)) {
        if (!acl_allows(call.command, call.window, call.own_page)) {
            call.reply(fail(not_allowed_by_acl(call.command)));
            return;
        }
        builtin_command(call);
        return;
    }
    if (!call.own_page) {
        // A page of another origin never reaches the application's commands;
        // the bridge is not given to such pages, so this is a backstop.
        call.reply(fail(not_allowed_by_acl(call.command)));
        return;
    }
    if (!app_invoke_handler(call)) call.reply(fail(command_not_found(call.command)));
}

bool ShellApp::app_invoke_handler(Invoke& call) {
    const std::string& name = call.command;
    const Json& args = call.args;
    if (name == "core_action" || name == "api_transport") {
        bool core = name == "core_action";
        run_blocking(
            [this, core, a = std::move(call.args)]() -> Result<Json> {
                auto op = text_arg(a, core ? "core_action" : "api_transport", "op");
                if (!op) return fail(op.error());
                Json op_args = any_arg(a, "args");
                return core ? core_action(*op, op_args) : api_transport(*op, op_args);
            },
            std::move(call.reply), core ? "Core operation failed" : "API_PROXY_TRANSPORT_FAILED");
        return true;
    }
    if (name == "open_app_login") {
        auto origin = text_arg(args, name, "origin");
        if (!origin) return call.reply(fail(origin.error())), true;
        auto id = text_arg(args, name, "id");
        if (!id) return call.reply(fail(id.error())), true;
        call.reply(nothing(open_app_login_command(system_opener(), *origin, *id)));
        return true;
    }
    if (name == "open_checkout_payment") {
        auto url = text_arg(args, name, "url");
        if (!url) return call.reply(fail(url.error())), true;
        call.reply(nothing(open_checkout_payment_command(system_opener(), *url)));
        return true;
    }
    if (name == "set_tray_locale") {
        auto locale = text_arg(args, name, "locale");
        if (!locale) return call.reply(fail(locale.error())), true;
        call.reply(nothing(desktop_->set_locale(*locale, [this](const DesktopState& state) {
            show_tray_state(state, true);
            // Shown or hidden, so that it comes up in the new language.
            if (platform_.has_window(kSpeedIslandWindow)) update_speed_island(platform_, state);
        })));
        return true;
    }
    if (name == "fit_speed_island") {
        auto width = u32_arg(args, name, "width");
        if (!width) return call.reply(fail(width.error())), true;
        call.reply(fit_speed_island(call.window, *width));
        return true;
    }
    if (name == "speed_island_enabled") {
        auto enabled = optional_bool_arg(args, name, "enabled");
        if (!enabled) return call.reply(fail(enabled.error())), true;
        call.reply(speed_island_enabled(call.window, *enabled));
        return true;
    }
    return false;
}

UrlOpener ShellApp::system_opener() {
    return [this](const std::string& url) { return platform_.open_url(url); };
}

Result<Json> ShellApp::fit_speed_island(const std::string& window, std::uint32_t width) {
    return nothing(quorvel::fit_speed_island(platform_, window, width));
}

Result<Json> ShellApp::speed_island_enabled(const std::string& window, std::optional<bool> enabled) {
    auto choice = speed_island_enabled_command(platform_, *desktop_, island_hooks(), window, enabled);
    if (!choice) return fail(choice.error());
    return Json(*choice);
}

// ---- the speed island --------------------------------------------------------

SpeedIslandHooks ShellApp::island_hooks() {
    return {
        [this](bool checked) { set_tray_island_item(checked); },
        [this](bool visible) { emit_to(std::string(kMainWindow), std::string(kIslandVisibilityEvent), Json(visible)); },
    };
}

Result<bool> ShellApp::set_speed_island_visible(bool visible) {
    return quorvel::set_speed_island_visible(platform_, *desktop_, island_hooks(), visible);
}

void ShellApp::set_tray_island_item(bool checked) {
    // The whole menu is handed over again: the tray takes its entries as one.
    auto state = desktop_->inner().lock();
    if (!state) return;
    platform_.set_tray_menu(tray_menu((*state)->last_status, (*state)->preferences.locale, checked,
                                      platform_.has_window(kSpeedIslandWindow)));
}

bool ShellApp::create_speed_island() {
    if (auto made = platform_.create_speed_island_window(); !made) {
        // The tray's island item is greyed for the whole run; the choice
        // stays saved as it was.
        log_warn(kDesktopTarget, "Cannot create the Windows speed island: " + made.error());
        return false;
    }
    return true;
}

void ShellApp::restore_speed_island() {
    bool on = false;
    if (auto state = desktop_->inner().lock()) on = (*state)->preferences.island;
    if (!on) return;
    if (auto shown = set_speed_island_visible(true); !shown) {
        log_warn(kDesktopTarget, "Cannot restore the Windows speed island: " + shown.error());
    }
}

Result<Json> ShellApp::core_action(const std::string& op, const Json& args) {
    if (!runtime_ || !probes_) return fail("Core state unavailable");
    return core_action_command(*this, *runtime_, *probes_, op, args);
}

Result<Json> ShellApp::api_transport(const std::string& op, const Json& args) {
    if (!transport_) return fail("API_PROXY_TRANSPORT_FAILED");
    return quorvel::api_transport(*transport_, op, args);
}

void ShellApp::run_blocking(std::function<Result<Json>()> work, CommandReply reply, std::string failed_text) {
    auto shared_reply = std::make_shared<CommandReply>(std::move(reply));
    bool queued = pool_.submit([this, work = std::move(work), shared_reply, failed_text]() {
        Result<Json> result = fail(failed_text);
        try {
            result = work();
        } catch (...) {
            result = fail(failed_text);
        }
        platform_.post_to_main([shared_reply, result = std::move(result)]() { (*shared_reply)(result); });
    });
    if (!queued) (*shared_reply)(fail(failed_text));
}

void ShellApp::builtin_command(Invoke& call) {
    const std::string& name = call.command;
    std::string_view rest = std::string_view(name).substr(kPluginPrefix.size());
    auto bar = rest.find('|');
    std::string_view family = rest.substr(0, bar);
    std::string_view command = bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1);
    const Json& args = call.args;

    if (family == "app") {
        if (command == "name") return call.reply(Json(kProductName));
        if (command == "version") return call.reply(Json(kAppVersion));
        if (command == "identifier") return call.reply(Json(kAppIdentifier));
        if (command == "shell_version") return call.reply(Json(kAppVersion));
        if (command == "supports_multiple_windows") return call.reply(Json(true));
    }
    if (family == "event") {
        if (command == "listen") {
            auto event = text_arg(args, name, "event");
            if (!event) return call.reply(fail(event.error()));
            Json target = any_arg(args, "target");
            Json handler = any_arg(args, "handler");
            if (!target.is_null() && !target.is_string()) {
                return call.reply(fail(invalid_args(name, "target", "invalid type, expected a window label or null")));
            }
            if (!handler.is_number_integer()) {
                return call.reply(fail(invalid_args(name, "handler", "invalid type, expected a callback id")));
            }
            std::optional<std::string> only;
            if (target.is_string()) only = target.get<std::string>();
            return call.reply(Json(events_.listen(call.window, *event, only, handler.get<std::int64_t>())));
        }
        if (command == "unlisten") {
            auto event = text_arg(args, name, "event");
            if (!event) return call.reply(fail(event.error()));
            auto id = u32_arg(args, name, "eventId");
            if (!id) return call.reply(fail(id.error()));
            events_.unlisten(call.window, *event, *id);
            return call.reply(Json(nullptr));
        }
        if (command == "emit" || command == "emit_to") {
            auto event = text_arg(args, name, "event");
            if (!event) return call.reply(fail(event.error()));
            std::optional<std::string> to;
            if (command == "emit_to") {
                auto target = text_arg(args, name, "target");
                if (!target) return call.reply(fail(target.error()));
                to = *target;
            }
            deliver(to, *event, any_arg(args, "payload"));
            return call.reply(Json(nullptr));
        }
    }
    if (family == "opener" && command == "open_url") {
        auto url = text_arg(args, name, "url");
        if (!url) return call.reply(fail(url.error()));
        return call.reply(nothing(open_link_command(system_opener(), *url)));
    }
    if (family == "window" && command == "start_dragging") {
        return call.reply(nothing(platform_.start_dragging(call.window)));
    }
    if (family == "window" || family == "webview") {
        return call.reply(platform_.window_query(call.window, command));
    }
    call.reply(fail(command_not_found(name)));
}

// ---- events ----------------------------------------------------------------

void ShellApp::deliver(const std::optional<std::string>& window, const std::string& event, const Json& payload) {
    for (const EventDelivery& d : events_.deliveries(window, event)) {
        platform_.eval_in_page(d.window, event_delivery_script(d, event, payload));
    }
}

void ShellApp::emit_to(const std::string& window, const std::string& event, const Json& payload) {
    platform_.post_to_main([this, window, event, payload]() { deliver(window, event, payload); });
}

void ShellApp::emit_all(const std::string& event, const Json& payload) {
    platform_.post_to_main([this, event, payload]() { deliver(std::nullopt, event, payload); });
}

void ShellApp::post_status_to_desktop(const Json& status) {
    // Read on the caller's thread; the tray is drawn on the main thread only.
    platform_.post_to_main([this, parsed = parse_core_status(status)]() mutable { apply_status(std::move(parsed)); });
}

void ShellApp::apply_status(TrayStatus status) {
    if (!desktop_) return;
    auto state = desktop_->inner().lock();
    if (!state) return;
    // Snapshots come every second while connected: an unchanged one costs a
    // comparison, new rates only the tooltip.
    TrayRedraw redraw = tray_redraw((*state)->last_status, status);
    if (!redraw.any) return;
    (*state)->last_status = std::move(status);
    show_tray_state(**state, redraw.menu);
    if ((*state)->preferences.island && platform_.has_window(kSpeedIslandWindow)) {
        update_speed_island(platform_, **state);
    }
}

void ShellApp::show_tray_state(const DesktopState& state, bool menu) {
    const std::string& locale = state.preferences.locale;
    if (menu) {
        platform_.set_tray_menu(tray_menu(state.last_status, locale, state.preferences.island,
                                          platform_.has_window(kSpeedIslandWindow)));
    }
    platform_.set_tray_tooltip(tray_tooltip(state.last_status, locale));
}

void ShellApp::flush_preferences(bool force) {
    if (desktop_) desktop_->flush_preferences(force);
}

bool ShellApp::quitting() const { return desktop_ && desktop_->quitting(); }

void ShellApp::page_loaded(const std::string& window) { events_.forget_window(window); }

void ShellApp::page_finished(const std::string& window) {
    // The island's page renders only what it is given: a fresh page gets the
    // current state at once instead of at the next status.
    if (window == kSpeedIslandWindow) refresh_speed_island(platform_, desktop_.get());
}

// ---- window and run events -------------------------------------------------

bool ShellApp::handle_window_event(const std::string& window, WindowEvent event, std::int32_t x, std::int32_t y) {
    WindowEventRule rule = window_event_rule(window, event);
    switch (rule.action) {
        case WindowAction::HideMain:
            // A hidden window comes back only through the tray.
            if (tray_host_) {
                (void)platform_.hide_window(window);
            } else {
                tray_quit();
            }
            break;
        case WindowAction::TurnIslandOff:
            if (desktop_) hide_speed_island(platform_, *desktop_, island_hooks());
            break;
        case WindowAction::RememberIslandPosition:
            if (desktop_) desktop_->remember_island_position(x, y);
            break;
        case WindowAction::Nothing: break;
    }
    return rule.prevent_close;
}

bool ShellApp::exit_requested(std::optional<int> code) {
    if (code) return false;
    tray_quit();
    return true;
}

void ShellApp::show_main_window() { (void)platform_.show_window(kMainWindow); }

// ---- the tray --------------------------------------------------------------

void ShellApp::tray_host_changed(bool present) {
    if (tray_host_known_ && present == tray_host_) return;
    tray_host_known_ = true;
    tray_host_ = present;
    if (!present) {
        log_record(LogLevel::Info, kDesktopTarget,
                   "No tray host on this desktop: Quorvel Apps runs without its tray icon, and closing its window quits it");
    }
}

void ShellApp::tray_menu_handler(const std::string& id) {
    switch (tray_menu_command(id)) {
        case TrayCommand::Toggle: tray_toggle(); break;
        case TrayCommand::Mode: tray_set_mode(id); break;
        case TrayCommand::Show: show_main_window(); break;
        case TrayCommand::Quit: tray_quit(); break;
        case TrayCommand::Island: {
            bool wanted = false;
            if (auto state = desktop_->inner().lock()) wanted = !(*state)->preferences.island;
            if (auto shown = set_speed_island_visible(wanted); !shown) {
                log_warn(kDesktopTarget, "Cannot update the Windows speed island: " + shown.error());
            }
            break;
        }
        case TrayCommand::Nothing: break;
    }
}

void ShellApp::tray_toggle() {
    if (quitting()) return;
    pool_.submit([this]() { tray_action_task("stop", Json(nullptr)); });
}

void ShellApp::tray_set_mode(const std::string& id) {
    Json payload{{"mode", id}};
    if (quitting()) return;
    pool_.submit([this, payload]() { tray_action_task("mode", payload); });
}

void ShellApp::tray_action_task(const std::string& action, const Json& payload) {
    if (!runtime_) return;
    // Held to the end, so that tray actions and the page's core actions run
    // one at a time, in lock order.
    auto runtime = runtime_->lock();
    if (!runtime) return;
    if (quitting()) return;
    if (action == "stop") {
        if (!(*runtime)->connection) {
            // Only the page holds the subscription and the signed-in owner;
            // it runs its own connect road.
            runtime.reset();
            platform_.post_to_main([this]() { show_main_window(); });
            emit_to(std::string(kMainWindow), "core-toggle", Json(nullptr));
            return;
        }
        if (probes_) cancel_active_probe(*probes_);
    }
    // An exception leaves through the pool with the runtime's lock poisoned,
    // and nothing is shown.
    Json snapshot;
    auto reply = run_core_action(**runtime, action, payload);
    if (reply) {
        snapshot = std::move(*reply);
    } else {
        log_warn(kWindowsTarget, "Windows tray action " + action + " failed: " + reply.error());
        snapshot = status_snapshot(**runtime);
        snapshot["error"] = reply.error();
    }
    post_status_to_desktop(snapshot);
    if (auto error = snapshot.find("error"); error != snapshot.end() && error->is_string()) {
        emit_to(std::string(kMainWindow), "core-tray-error", *error);
        platform_.post_to_main([this]() { show_main_window(); });
    }
    emit_to(std::string(kMainWindow), "core-state", snapshot);
}

void ShellApp::tray_quit() {
    if (!desktop_ || !desktop_->begin_quit()) return;
    if (!pool_.submit([this]() { quit_task(); })) desktop_->end_failed_quit();
}

std::optional<Status> ShellApp::stop_connection() {
    // One lock after the other, never nested: the probe registry inside the
    // cancel, then the runtime (waiting for a command that holds it).
    if (probes_) cancel_active_probe(*probes_);
    if (!runtime_) return Status{};
    auto runtime = runtime_->lock();
    if (!runtime) return std::nullopt;
    return disconnect_core(**runtime);
}

void ShellApp::release_api_transport() {
    // Its worker cores stop; a poisoned transport is skipped.
    if (!transport_) return;
    if (auto transport = transport_->lock()) (*transport)->shutdown();
}

void ShellApp::quit_task() {
    std::optional<Status> stopped = stop_connection();
    if (stopped && *stopped) {
        flush_preferences(true);
        release_api_transport();
        platform_.post_to_main([this]() { platform_.exit(0); });
        return;
    }
    std::string error = stopped ? stopped->error() : "Core state unavailable";
    log_error(kWindowsTarget, "Cannot quit Quorvel Apps: " + error);
    desktop_->end_failed_quit();
    emit_to(std::string(kMainWindow), "core-tray-error", Json(error));
    platform_.post_to_main([this]() { show_main_window(); });
}

void ShellApp::display_lost() {
    // Whatever a quit under way has done already, stopping again is harmless,
    // and the process will not live to finish that quit.
    flush_preferences(true);
    std::optional<Status> stopped = stop_connection();
    if (stopped && !*stopped) log_error(kWindowsTarget, stopped->error());
    release_api_transport();
}

void ShellApp::exit_cleanup() {
    // A quit under way does (or did) all of this itself.
    if (quitting()) return;
    flush_preferences(true);
    // A poisoned runtime is skipped: the process ends either way.
    std::optional<Status> stopped = stop_connection();
    if (stopped && !*stopped) log_error(kWindowsTarget, stopped->error());
    release_api_transport();
}

}  // namespace quorvel
