#pragma once
// The spine of the desktop shell above the windowing seam: setup when the event
// loop is ready, the command surface the pages call (the application's seven
// commands and the granted built-ins), events to the pages, the window and run
// events, and quitting with the connection stopped.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "api_transport.hpp"
#include "app_handle.hpp"
#include "blocking_pool.hpp"
#include "browser_openers.hpp"
#include "common.hpp"
#include "event_service.hpp"
#include "probe_jobs.hpp"
#include "shell_platform.hpp"
#include "windows.hpp"
#include "windows_desktop.hpp"
#include "windows_speed_island.hpp"

namespace quorvel {

inline constexpr int kStartupFailureExitCode = 101;

// What start-up writes to standard error when setup fails.
std::string setup_failure_message(std::string_view error);

using CommandReply = std::function<void(Result<nlohmann::json>)>;

// One call from a page.
struct Invoke {
    std::string window;     // label of the calling window
    bool own_page = false;  // the page was loaded from the application's own origin
    std::string command;
    nlohmann::json args;
    CommandReply reply;     // called exactly once, on the main thread
};

enum class WindowEvent { CloseRequested, Moved, Other };
enum class WindowAction { Nothing, HideMain, TurnIslandOff, RememberIslandPosition };

struct WindowEventRule {
    bool prevent_close = false;
    WindowAction action = WindowAction::Nothing;
    bool operator==(const WindowEventRule&) const = default;
};

// What the shell does with an event of the window `label`.
WindowEventRule window_event_rule(std::string_view label, WindowEvent event);

struct ShellAppOptions {
    MonotonicClock clock = std::chrono::steady_clock::now;
    // Off only where a test sends the status reports itself: the thread's
    // reports would otherwise land between the test's own events.
    bool status_thread = true;
};

class ShellApp final : public AppHandle {
public:
    explicit ShellApp(ShellPlatform& platform, ShellAppOptions options = {});
    ~ShellApp() override;

    // Main thread, once, when the loop is ready and the main window exists.
    Status setup_app();

    // Main thread: every call of every page.
    void invoke(Invoke call);
    // Main thread: the page of `window` loaded afresh (its listeners are gone).
    void page_loaded(const std::string& window);
    // Main thread: the page of `window` has finished loading.
    void page_finished(const std::string& window);
    // Main thread: answers whether the close must be prevented.
    bool handle_window_event(const std::string& window, WindowEvent event, std::int32_t x = 0, std::int32_t y = 0);
    // Main thread: an exit was asked for; answers whether to prevent it.
    bool exit_requested(std::optional<int> code);
    // Main thread: the event loop is ending.
    void exit_cleanup();

    // The quit request of the tray's quit item and of the last window going away.
    void tray_quit();
    void show_main_window();

    // Main thread: a tray menu item was used, by its id.
    void tray_menu_handler(const std::string& id);
    // Main thread: whether a tray host shows the icon now. Without one,
    // closing the main window quits, since nothing could bring it back.
    void tray_host_changed(bool present);
    bool has_tray_host() const { return tray_host_; }

    // Main thread: the display went away and the process ends at once after
    // this; the connection is stopped with the system proxy put back, and the
    // API transport let go, before that.
    void display_lost();

    // AppHandle (any thread)
    void emit_to(const std::string& window, const std::string& event, const nlohmann::json& payload) override;
    void emit_all(const std::string& event, const nlohmann::json& payload) override;
    void post_status_to_desktop(const nlohmann::json& status) override;
    void flush_preferences(bool force) override;
    bool quitting() const override;

    // Waits for running blocking tasks, drops queued ones and ends the status
    // thread; before the windowing seam goes away.
    void shutdown();

    Desktop* desktop() { return desktop_.get(); }
    SharedRuntime* runtime() { return runtime_.get(); }
    ProbeJobs* probes() { return probes_.get(); }
    SharedTransport* transport() { return transport_.get(); }
    const EventService& events() const { return events_; }

private:
    bool app_invoke_handler(Invoke& call);
    void builtin_command(Invoke& call);
    UrlOpener system_opener();
    void run_blocking(std::function<Result<nlohmann::json>()> work, CommandReply reply, std::string failed_text);
    void deliver(const std::optional<std::string>& window, const std::string& event, const nlohmann::json& payload);

    Result<nlohmann::json> core_action(const std::string& op, const nlohmann::json& args);
    Result<nlohmann::json> api_transport(const std::string& op, const nlohmann::json& args);
    Result<nlohmann::json> speed_island_enabled(const std::string& window, std::optional<bool> enabled);
    Result<nlohmann::json> fit_speed_island(const std::string& window, std::uint32_t width);
    void quit_task();
    void tray_toggle();
    void tray_set_mode(const std::string& id);
    void tray_action_task(const std::string& action, const nlohmann::json& payload);
    // Main thread: a new status for the tray, redrawn as far as it changed.
    void apply_status(TrayStatus status);
    // Main thread, `state` locked: the tooltip and, with `menu`, the menu texts.
    void show_tray_state(const DesktopState& state, bool menu);
    // ---- the speed island ----
    Result<bool> set_speed_island_visible(bool visible);
    SpeedIslandHooks island_hooks();
    // The tray's island check item; main thread, the state not locked.
    void set_tray_island_item(bool checked);
    bool create_speed_island();
    void restore_speed_island();
    // ---- end of the speed island ----
    // Cancels a running probe, then stops the connection with the system proxy
    // put back. Empty when the runtime's lock is poisoned.
    std::optional<Status> stop_connection();
    void release_api_transport();
    Status start_status_thread();

    ShellPlatform& platform_;
    ShellAppOptions options_;
    EventService events_;
    std::filesystem::path data_dir_;
    std::filesystem::path core_exe_;
    std::filesystem::path core_dir_;
    std::filesystem::path api_transport_dir_;
    // Created by setup in this order; every command, task and the status
    // thread reaches them only after setup has succeeded.
    std::unique_ptr<SharedRuntime> runtime_;
    std::unique_ptr<ProbeJobs> probes_;
    std::unique_ptr<SharedTransport> transport_;
    std::unique_ptr<Desktop> desktop_;
    BlockingPool pool_;
    std::jthread status_thread_;
    // Main thread only.
    bool tray_host_ = false;
    bool tray_host_known_ = false;
};

}  // namespace quorvel
