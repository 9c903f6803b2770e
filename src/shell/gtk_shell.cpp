#include "shell/gtk_shell.hpp"

#include <glib-unix.h>

#include <csignal>
#include <cmath>
#include <cstdio>

#include "app_context.hpp"
#include "app_icon.hpp"
#include "bridge_scripts.hpp"
#include "command_args.hpp"
#include "embedded_assets.hpp"
#include "private_files.hpp"
#include "shell/x_display.hpp"
#include "web_view_folders.hpp"
#include "windows_speed_island.hpp"

namespace quorvel {

using Json = nlohmann::json;

struct GtkShell::Window {
    GtkShell* shell = nullptr;
    std::string label;
    std::string home;  // the page the window shows, and goes back to
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    // The pointer button held on the page now, for a window drag.
    std::optional<GdkEventButton> press;
    // The outer position last seen, and one the program asked for itself:
    // only other changes are the user's moves.
    std::optional<PhysicalPosition> position;
    std::optional<PhysicalPosition> placed;
    int shaped_width = 0, shaped_height = 0;
};

namespace {

// Keeps the reply object (and the script context its value is made in) alive
// until the command answers, which may be after a blocking task.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
    ~PendingReply() {
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
};

// Where the web engine kept its data by itself (named after the program)
// before the client gave it folders of its own.
constexpr std::string_view kLegacyWebDataName = "quorvel-apps";

// Every window that sets no icon of its own shows the embedded one, in all its
// sizes; the pixels are the executable's own and are not copied.
void set_default_window_icon() {
    GList* list = nullptr;
    for (const IconImage& icon : app_icon_sizes()) {
        GBytes* bytes = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
        GdkPixbuf* pixbuf =
            gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
        g_bytes_unref(bytes);
        list = g_list_append(list, pixbuf);
    }
    gtk_window_set_default_icon_list(list);
    g_list_free_full(list, g_object_unref);
}

std::string view_uri(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    return uri ? uri : "";
}

}  // namespace

GtkShell::GtkShell(GtkShellOptions options)
    : options_(options), app_(*this), loop_alive_(std::make_shared<std::atomic<bool>>(true)) {
    // Website data (local storage holds the session) and the cache live in
    // folders of the client's own, private to the user.
    WebViewFolders folders = prepare_web_view_folders(g_get_user_data_dir(), g_get_user_cache_dir(), kLegacyWebDataName);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", folders.data.c_str(), "base-cache-directory", folders.cache.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    set_default_window_icon();
    webkit_web_context_register_uri_scheme(context_, std::string(kAppScheme).c_str(), &GtkShell::on_scheme_request,
                                           this, nullptr);
    // Local storage and crypto.subtle need a secure context.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAppScheme).c_str());
    if (options_.automation) {
        webkit_web_context_set_automation_allowed(context_, TRUE);
        g_signal_connect(context_, "automation-started", G_CALLBACK(&GtkShell::on_automation_started), this);
    }
}

GtkShell::~GtkShell() {
    app_.shutdown();
    tray_.reset();
    for (auto& [label, w] : windows_) {
        if (w->window) gtk_widget_destroy(w->window);
    }
    windows_.clear();
    if (context_) g_object_unref(context_);
}

GtkShell::Window* GtkShell::create_window(const WindowConfig& config, std::string_view init_script) {
    auto win = std::make_unique<Window>();
    win->shell = this;
    win->label = std::string(config.label);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::string app_pattern = std::string(kAppOrigin) + "/*";
    std::string dev_pattern = std::string(kDevServerOrigin) + "/*";
    const char* allow[] = {app_pattern.c_str(), options_.dev_server ? dev_pattern.c_str() : nullptr, nullptr};
    std::string world(kBridgeWorld);
    WebKitUserScript* relay =
        webkit_user_script_new_for_world(std::string(bridge_relay_script()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world.c_str(), allow, nullptr);
    WebKitUserScript* page =
        webkit_user_script_new(std::string(bridge_page_script()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, relay);
    webkit_user_content_manager_add_script(content, page);
    webkit_user_script_unref(relay);
    webkit_user_script_unref(page);
    if (!init_script.empty()) {
        // After the bridge, which it calls.
        WebKitUserScript* own =
            webkit_user_script_new(std::string(init_script).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
        webkit_user_content_manager_add_script(content, own);
        webkit_user_script_unref(own);
    }
    std::string handler(kBridgeHandler);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(), world.c_str());
    std::string signal = "script-message-with-reply-received::" + handler;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(&GtkShell::on_message), win.get());

    win->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                             content, "is-controlled-by-automation", options_.automation ? TRUE : FALSE,
                                             nullptr));
    g_object_unref(content);
    g_signal_connect(win->view, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), win.get());
    g_signal_connect(win->view, "load-changed", G_CALLBACK(&GtkShell::on_load_changed), win.get());

    win->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* gw = GTK_WINDOW(win->window);
    gtk_window_set_title(gw, std::string(config.title).c_str());
    gtk_window_set_default_size(gw, config.width, config.height);
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(gw, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(gw, config.resizable);
    gtk_window_set_decorated(gw, config.decorations);
    gtk_window_set_deletable(gw, config.closable);
    if (config.floating) {
        // Set before the window is realized: the window manager reads them
        // when it first sees the window.
        gtk_window_set_type_hint(gw, GDK_WINDOW_TYPE_HINT_UTILITY);
        gtk_window_set_keep_above(gw, TRUE);
        gtk_window_set_skip_taskbar_hint(gw, TRUE);
        gtk_window_set_skip_pager_hint(gw, TRUE);
        gtk_window_set_focus_on_map(gw, FALSE);
        gtk_window_set_accept_focus(gw, FALSE);
        // Fixed through equal minimum and maximum sizes, updated at each
        // fit: a window with GTK's resizable flag off ignores the size it
        // is asked for and never shrinks.
        gtk_window_set_resizable(gw, TRUE);
        GdkGeometry fixed{};
        fixed.min_width = fixed.max_width = config.width;
        fixed.min_height = fixed.max_height = config.height;
        gtk_window_set_geometry_hints(gw, nullptr, &fixed, static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
        gtk_widget_set_app_paintable(win->window, TRUE);
        on_screen_changed(win->window, nullptr, win.get());
        g_signal_connect(win->window, "screen-changed", G_CALLBACK(&GtkShell::on_screen_changed), win.get());
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(win->view, &clear);
        g_signal_connect(win->view, "button-press-event", G_CALLBACK(&GtkShell::on_button_press), win.get());
        g_signal_connect(win->view, "button-release-event", G_CALLBACK(&GtkShell::on_button_press), win.get());
        g_signal_connect(win->window, "configure-event", G_CALLBACK(&GtkShell::on_configure), win.get());
    }
    gtk_container_add(GTK_CONTAINER(win->window), GTK_WIDGET(win->view));
    g_signal_connect(win->window, "delete-event", G_CALLBACK(&GtkShell::on_delete), win.get());

    Window* raw = win.get();
    windows_.emplace(raw->label, std::move(win));
    return raw;
}

GtkShell::Window* GtkShell::find(std::string_view label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

int GtkShell::run() {
    const WindowConfig& config = main_window_config();
    Window* main = create_window(config);
    main->home = main_window_url(options_.dev_server);
    webkit_web_view_load_uri(main->view, main->home.c_str());

    if (auto setup = app_.setup_app(); !setup) {
        std::fprintf(stderr, "%s\n", setup_failure_message(setup.error()).c_str());
        return kStartupFailureExitCode;
    }
    if (config.visible) {
        gtk_widget_show_all(main->window);
        if (config.focused) gtk_window_present(GTK_WINDOW(main->window));
    }
    g_unix_signal_add(SIGTERM, &GtkShell::on_terminate_signal, this);
    g_unix_signal_add(SIGINT, &GtkShell::on_terminate_signal, this);
    g_unix_signal_add(SIGHUP, &GtkShell::on_terminate_signal, this);
    // The display going away (log-out, a dead X server) ends the process
    // from inside Xlib with no way back to the loop, so the clean-up runs
    // there.
    on_display_loss([this]() {
        loop_alive_->store(false);
        app_.display_lost();
    });

    gtk_main();
    loop_alive_->store(false);
    app_.exit_cleanup();
    return exit_code_.value_or(0);
}

// ---- seam --------------------------------------------------------------------

void GtkShell::post_to_main(std::function<void()> task) {
    struct Posted {
        std::function<void()> task;
        std::shared_ptr<std::atomic<bool>> alive;
    };
    if (!loop_alive_->load()) return;
    auto* posted = new Posted{std::move(task), loop_alive_};
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* p = static_cast<Posted*>(data);
            if (p->alive->load()) p->task();
            return G_SOURCE_REMOVE;
        },
        posted, [](gpointer data) { delete static_cast<Posted*>(data); });
}

Result<std::filesystem::path> GtkShell::app_data_dir() {
    const char* base = g_get_user_data_dir();
    if (!base || !*base) return fail("Cannot resolve the application data folder");
    return std::filesystem::path(base) / std::string(kAppIdentifier);
}

Result<std::filesystem::path> GtkShell::resource_dir() {
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return fail("Cannot resolve the resource folder: " + os_error_text(error));
    return exe.parent_path();
}

bool GtkShell::has_window(std::string_view label) { return find(label) != nullptr; }

Status GtkShell::hide_window(std::string_view label) {
    Window* w = find(label);
    if (!w) return fail("window not found");
    gtk_widget_hide(w->window);
    return {};
}

Status GtkShell::show_window(std::string_view label) {
    Window* w = find(label);
    if (!w) return fail("window not found");
    gtk_window_deiconify(GTK_WINDOW(w->window));
    gtk_widget_show_all(w->window);
    gtk_window_present(GTK_WINDOW(w->window));
    return {};
}

Result<Json> GtkShell::window_query(std::string_view label, std::string_view query) {
    Window* w = find(label);
    std::string name = "plugin:window|" + std::string(query);
    if (!w) return fail("window not found");
    GtkWindow* gw = GTK_WINDOW(w->window);
    GdkWindow* gdk = gtk_widget_get_window(w->window);
    int scale = gtk_widget_get_scale_factor(w->window);
    if (query == "title") return Json(gtk_window_get_title(gw) ? gtk_window_get_title(gw) : "");
    if (query == "is_visible") return Json(static_cast<bool>(gtk_widget_get_visible(w->window)));
    if (query == "is_focused") return Json(static_cast<bool>(gtk_window_is_active(gw)));
    if (query == "is_maximized") return Json(static_cast<bool>(gtk_window_is_maximized(gw)));
    if (query == "is_minimized") {
        bool iconified = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
        return Json(iconified);
    }
    if (query == "is_decorated") return Json(static_cast<bool>(gtk_window_get_decorated(gw)));
    if (query == "is_resizable") return Json(static_cast<bool>(gtk_window_get_resizable(gw)));
    if (query == "is_closable") return Json(static_cast<bool>(gtk_window_get_deletable(gw)));
    if (query == "scale_factor") return Json(static_cast<double>(scale));
    if (query == "inner_size") {
        int width = 0, height = 0;
        gtk_window_get_size(gw, &width, &height);
        return Json{{"width", width * scale}, {"height", height * scale}};
    }
    if (query == "outer_size") {
        GdkRectangle frame{};
        if (gdk) gdk_window_get_frame_extents(gdk, &frame);
        return Json{{"width", frame.width * scale}, {"height", frame.height * scale}};
    }
    return fail(command_not_found(name));
}

void GtkShell::eval_in_page(std::string_view label, const std::string& script) {
    Window* w = find(label);
    if (!w || !is_app_page(view_uri(w->view), options_.dev_server)) return;
    webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

Status GtkShell::open_url(const std::string& url) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        std::string message = error ? error->message : "cannot open the URL";
        if (error) g_error_free(error);
        return fail(std::move(message));
    }
    return {};
}

void GtkShell::exit(int code) {
    exit_code_ = code;
    if (gtk_main_level() > 0) gtk_main_quit();
}

void GtkShell::create_tray(TrayView view, TrayEvents events) {
    tray_ = std::make_unique<platform::StatusNotifierTray>(std::move(view), std::move(events));
}

void GtkShell::set_tray_menu(const std::vector<TrayMenuEntry>& entries) {
    if (tray_) tray_->set_menu(entries);
}

void GtkShell::set_tray_tooltip(const TrayTooltip& tooltip) {
    if (tray_) tray_->set_tooltip(tooltip);
}

void GtkShell::request_exit(std::optional<int> code) {
    if (app_.exit_requested(code)) return;
    exit(code.value_or(0));
}

// ---- callbacks ---------------------------------------------------------------

void GtkShell::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    (void)shell;
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<AssetResponse> asset;
    if (is_app_page(uri, false)) {
        const char* path = webkit_uri_scheme_request_get_path(request);
        asset = resolve_asset_request(embedded_assets(), path ? path : "");
    }
    if (!asset) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    auto* body = new std::string(std::move(asset->body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(asset->status), "OK");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

gboolean GtkShell::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                              gpointer data) {
    auto* win = static_cast<Window*>(data);
    GtkShell* shell = win->shell;
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    CommandReply answer = [pending](Result<Json> result) {
        if (result) {
            std::string text = result->dump(-1, ' ', false, Json::error_handler_t::replace);
            JSCValue* out = jsc_value_new_string(pending->context, text.c_str());
            webkit_script_message_reply_return_value(pending->reply, out);
            g_object_unref(out);
        } else {
            webkit_script_message_reply_return_error_message(pending->reply, result.error().c_str());
        }
    };
    Result<BridgeMessage> message = fail("Invalid command message");
    if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        message = parse_bridge_message(text);
        g_free(text);
    }
    if (!message) {
        answer(fail(message.error()));
        return TRUE;
    }
    Invoke call;
    call.window = win->label;
    // The relay lives only in the top frame of the application's pages; the
    // page the view shows now is checked again in case it changed meanwhile.
    call.own_page = is_app_page(view_uri(win->view), shell->options_.dev_server);
    call.command = std::move(message->command);
    call.args = std::move(message->args);
    call.reply = std::move(answer);
    shell->app_.invoke(std::move(call));
    return TRUE;
}

gboolean GtkShell::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* win = static_cast<Window*>(data);
    return win->shell->app_.handle_window_event(win->label, WindowEvent::CloseRequested) ? TRUE : FALSE;
}

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer data) {
    auto* win = static_cast<Window*>(data);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            // Pages never open windows of their own. A link meant for a new
            // window reaches the system through the page script's click rule
            // and the opener command alone, so that one road (and its scheme
            // check) decides what leaves the client.
            webkit_policy_decision_ignore(decision);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (webkit_response_policy_decision_is_main_frame_main_resource(response)) {
                WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
                const char* uri = webkit_uri_request_get_uri(request);
                if (!is_app_page(uri ? uri : "", win->shell->options_.dev_server)) {
                    // The window never leaves the application's origin.
                    webkit_policy_decision_ignore(decision);
                    return TRUE;
                }
            }
            return FALSE;
        }
        default: return FALSE;  // frames of other origins may load inside the page
    }
}

void GtkShell::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* win = static_cast<Window*>(data);
    if (event == WEBKIT_LOAD_FINISHED) {
        win->shell->app_.page_finished(win->label);
        return;
    }
    if (event != WEBKIT_LOAD_COMMITTED) return;
    win->shell->app_.page_loaded(win->label);
    if (!is_app_page(view_uri(view), win->shell->options_.dev_server)) {
        webkit_web_view_load_uri(view, win->home.c_str());
    }
}

void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "quorvel-apps");
    webkit_application_info_set_version(info, 2, 1, 2);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkShell::on_create_web_view), self);
}

WebKitWebView* GtkShell::on_create_web_view(WebKitAutomationSession*, gpointer self) {
    auto* shell = static_cast<GtkShell*>(self);
    Window* main = shell->find(kMainWindow);
    return main ? main->view : nullptr;
}

gboolean GtkShell::on_terminate_signal(gpointer self) {
    static_cast<GtkShell*>(self)->request_exit(std::nullopt);
    return G_SOURCE_CONTINUE;
}


// ---- the speed island ----------------------------------------------------------

namespace {

constexpr std::string_view kNoWindow = "window not found";

MonitorInfo monitor_info(GdkMonitor* monitor) {
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    int scale = gdk_monitor_get_scale_factor(monitor);
    return {area.x * scale, area.y * scale, static_cast<std::uint32_t>(std::max(area.width, 0) * scale),
            static_cast<std::uint32_t>(std::max(area.height, 0) * scale), static_cast<double>(scale)};
}

// Logical to physical pixels and back, for one window's scale.
std::int32_t to_logical(std::int32_t physical, int scale) {
    return static_cast<std::int32_t>(std::floor(static_cast<double>(physical) / scale));
}

}  // namespace

Status GtkShell::create_speed_island_window() {
    const WindowConfig& config = speed_island_window_config();
    Window* w = create_window(config, speed_island_init_script());
    w->home = std::string(kAppOrigin) + "/" + std::string(config.page);
    // Realized at once, hidden: the monitor it is on can be asked before it
    // is first shown.
    gtk_widget_realize(w->window);
    webkit_web_view_load_uri(w->view, w->home.c_str());
    return {};
}

Result<std::optional<MonitorInfo>> GtkShell::current_monitor(std::string_view label) {
    Window* w = find(label);
    if (!w) return fail(std::string(kNoWindow));
    gtk_widget_realize(w->window);
    GdkWindow* gdk = gtk_widget_get_window(w->window);
    GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(gtk_widget_get_display(w->window), gdk) : nullptr;
    if (!monitor) return std::optional<MonitorInfo>{};
    return std::optional<MonitorInfo>{monitor_info(monitor)};
}

Result<std::vector<MonitorInfo>> GtkShell::available_monitors() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return fail("no display");
    std::vector<MonitorInfo> found;
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) found.push_back(monitor_info(monitor));
    }
    return found;
}

Result<std::optional<MonitorInfo>> GtkShell::primary_monitor() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return fail("no display");
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) return std::optional<MonitorInfo>{};
    return std::optional<MonitorInfo>{monitor_info(monitor)};
}

Result<PhysicalPosition> GtkShell::outer_position(std::string_view label) {
    Window* w = find(label);
    if (!w) return fail(std::string(kNoWindow));
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(w->window), &x, &y);
    int scale = gtk_widget_get_scale_factor(w->window);
    return PhysicalPosition{x * scale, y * scale};
}

Status GtkShell::set_outer_position(std::string_view label, PhysicalPosition position) {
    Window* w = find(label);
    if (!w) return fail(std::string(kNoWindow));
    int scale = gtk_widget_get_scale_factor(w->window);
    PhysicalPosition logical{to_logical(position.x, scale), to_logical(position.y, scale)};
    w->placed = PhysicalPosition{logical.x * scale, logical.y * scale};
    gtk_window_move(GTK_WINDOW(w->window), logical.x, logical.y);
    return {};
}

Result<PhysicalSize> GtkShell::inner_size(std::string_view label) {
    Window* w = find(label);
    if (!w) return fail(std::string(kNoWindow));
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(w->window), &width, &height);
    int scale = gtk_widget_get_scale_factor(w->window);
    return PhysicalSize{static_cast<std::uint32_t>(std::max(width, 0) * scale),
                        static_cast<std::uint32_t>(std::max(height, 0) * scale)};
}

Result<double> GtkShell::scale_factor(std::string_view label) {
    Window* w = find(label);
    if (!w) return fail(std::string(kNoWindow));
    return static_cast<double>(gtk_widget_get_scale_factor(w->window));
}

Status GtkShell::set_fixed_inner_size(std::string_view label, std::uint32_t width, std::uint32_t height) {
    Window* w = find(label);
    if (!w) return fail(std::string(kNoWindow));
    GtkWindow* gw = GTK_WINDOW(w->window);
    GdkGeometry fixed{};
    fixed.min_width = fixed.max_width = static_cast<int>(width);
    fixed.min_height = fixed.max_height = static_cast<int>(height);
    gtk_window_set_geometry_hints(gw, nullptr, &fixed, static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    gtk_window_resize(gw, static_cast<int>(width), static_cast<int>(height));
    shape_island(w);
    return {};
}

Status GtkShell::show_without_focus(std::string_view label) {
    Window* w = find(label);
    if (!w) return fail(std::string(kNoWindow));
    // Mapped without focus (the window neither takes it on map nor accepts
    // it) and without being raised over the user's work by a present.
    gtk_widget_show_all(w->window);
    return {};
}

Status GtkShell::start_dragging(std::string_view label) {
    Window* w = find(label);
    if (!w) return fail(std::string(kNoWindow));
    if (!w->press) return fail("No pointer button is held on the window");
    const GdkEventButton& press = *w->press;
    gtk_window_begin_move_drag(GTK_WINDOW(w->window), static_cast<gint>(press.button), static_cast<gint>(press.x_root),
                               static_cast<gint>(press.y_root), press.time);
    w->press.reset();
    return {};
}

void GtkShell::shape_island(Window* w) {
    // Where nothing composites the screen the see-through corners would show
    // black: the window is cut to the capsule instead (inside the page's
    // 2-pixel margin, with its 20-pixel corners).
    GdkScreen* screen = gtk_widget_get_screen(w->window);
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(w->window), &width, &height);
    if (gdk_screen_is_composited(screen)) {
        if (w->shaped_width || w->shaped_height) gtk_widget_shape_combine_region(w->window, nullptr);
        w->shaped_width = w->shaped_height = 0;
        return;
    }
    if (width == w->shaped_width && height == w->shaped_height) return;
    w->shaped_width = width;
    w->shaped_height = height;
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A1, width, height);
    cairo_t* cr = cairo_create(mask);
    const double inset = 2, radius = 20;
    double left = inset, top = inset, right = width - inset, bottom = height - inset;
    double r = std::max(0.0, std::min(radius, std::min(right - left, bottom - top) / 2));
    cairo_new_sub_path(cr);
    cairo_arc(cr, right - r, top + r, r, -M_PI / 2, 0);
    cairo_arc(cr, right - r, bottom - r, r, 0, M_PI / 2);
    cairo_arc(cr, left + r, bottom - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, left + r, top + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_region_t* region = gdk_cairo_region_create_from_surface(mask);
    gtk_widget_shape_combine_region(w->window, region);
    cairo_region_destroy(region);
    cairo_surface_destroy(mask);
}

void GtkShell::on_screen_changed(GtkWidget* widget, GdkScreen*, gpointer) {
    // A visual with an alpha channel, so that the page's transparent corners
    // are see-through where a compositor runs.
    GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget));
    if (visual) gtk_widget_set_visual(widget, visual);
}

gboolean GtkShell::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* win = static_cast<Window*>(data);
    if (event->type == GDK_BUTTON_PRESS) {
        win->press = *event;
    } else if (event->type == GDK_BUTTON_RELEASE) {
        win->press.reset();
    }
    return FALSE;
}

gboolean GtkShell::on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
    auto* win = static_cast<Window*>(data);
    win->shell->shape_island(win);
    // Configure events also come with every fit and with the program's own
    // placing; only a changed position that the program did not ask for is
    // a move of the user's.
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    int scale = gtk_widget_get_scale_factor(widget);
    PhysicalPosition now{x * scale, y * scale};
    if (win->position == now) return FALSE;
    win->position = now;
    if (win->placed == now) {
        win->placed.reset();
        return FALSE;
    }
    if (!gtk_widget_get_mapped(widget)) return FALSE;
    win->shell->app_.handle_window_event(win->label, WindowEvent::Moved, now.x, now.y);
    return FALSE;
}

}  // namespace quorvel
