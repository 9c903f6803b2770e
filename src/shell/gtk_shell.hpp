#pragma once
// The windowing seam on GTK 3 and WebKitGTK (X11): the windows and their web
// views, the embedded-asset protocol on app://localhost, the bridge's message
// handler per window, events into pages, navigation rules, automation for the
// end-to-end tests and the event loop.

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app_context.hpp"
#include "platform/status_notifier_tray.hpp"
#include "shell_platform.hpp"
#include "shell_app.hpp"

namespace quorvel {

struct GtkShellOptions {
    bool automation = false;  // driven by WebKitWebDriver (--automation)
    bool dev_server = false;  // the main window loads the development server
};

class GtkShell final : public ShellPlatform {
public:
    explicit GtkShell(GtkShellOptions options);
    ~GtkShell() override;

    // Creates the configured windows, runs setup, and runs the loop until an
    // exit; answers the exit code. Setup failures end the process with 101.
    int run();

    void post_to_main(std::function<void()> task) override;
    Result<std::filesystem::path> app_data_dir() override;
    Result<std::filesystem::path> resource_dir() override;
    bool has_window(std::string_view label) override;
    Status hide_window(std::string_view label) override;
    Status show_window(std::string_view label) override;
    Result<nlohmann::json> window_query(std::string_view label, std::string_view query) override;
    void eval_in_page(std::string_view label, const std::string& script) override;
    Status open_url(const std::string& url) override;
    void exit(int code) override;

    // ---- the tray ----
    void create_tray(TrayView view, TrayEvents events) override;
    void set_tray_menu(const std::vector<TrayMenuEntry>& entries) override;
    void set_tray_tooltip(const TrayTooltip& tooltip) override;
    // ---- end of the tray ----

    // ---- the speed island ----
    Status create_speed_island_window() override;
    Result<std::optional<MonitorInfo>> current_monitor(std::string_view label) override;
    Result<std::vector<MonitorInfo>> available_monitors() override;
    Result<std::optional<MonitorInfo>> primary_monitor() override;
    Result<PhysicalPosition> outer_position(std::string_view label) override;
    Status set_outer_position(std::string_view label, PhysicalPosition position) override;
    Result<PhysicalSize> inner_size(std::string_view label) override;
    Result<double> scale_factor(std::string_view label) override;
    Status set_fixed_inner_size(std::string_view label, std::uint32_t width, std::uint32_t height) override;
    Status show_without_focus(std::string_view label) override;
    Status start_dragging(std::string_view label) override;
    // ---- end of the speed island ----

    struct Window;

private:
    Window* create_window(const WindowConfig& config, std::string_view init_script = {});
    void shape_island(Window* w);
    Window* find(std::string_view label);
    void request_exit(std::optional<int> code);

    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer window);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer window);
    static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer window);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer window);
    static void on_screen_changed(GtkWidget* widget, GdkScreen* previous, gpointer window);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer window);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer window);
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self);
    static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self);
    static gboolean on_terminate_signal(gpointer self);

    GtkShellOptions options_;
    ShellApp app_;
    WebKitWebContext* context_ = nullptr;
    std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
    std::optional<int> exit_code_;
    std::shared_ptr<std::atomic<bool>> loop_alive_;
    std::unique_ptr<platform::StatusNotifierTray> tray_;
};

}  // namespace quorvel
