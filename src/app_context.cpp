#include "app_context.hpp"

#include <array>

namespace quorvel {

const WindowConfig& main_window_config() {
    static const WindowConfig config{
        .label = kMainWindow,
        .page = "index.html",
        .title = kProductName,
        .width = 1024,
        .height = 600,
        .min_width = 374,
        .min_height = 600,
        .resizable = true,
        .maximizable = true,
        .minimizable = true,
        .closable = true,
        .decorations = true,
        .visible = true,
        .focused = true,
        .drag_drop = true,
    };
    return config;
}

namespace {

bool starts_with_origin(std::string_view uri, std::string_view origin) {
    // The origin must be followed by the path, so that "app://localhost.evil"
    // or "http://127.0.0.1:14200" never pass.
    return uri.size() > origin.size() && uri.starts_with(origin) && uri[origin.size()] == '/';
}

constexpr std::string_view M = kMainWindow;

// The default permission sets of the nine built-in families and the opener's
// link command, for "main", and window dragging for the speed island.
constexpr std::array<Grant, 94> kGrants{{
    {"plugin:app|bundle_type", M},
    {"plugin:app|identifier", M},
    {"plugin:app|name", M},
    {"plugin:app|register_listener", M},
    {"plugin:app|remove_listener", M},
    {"plugin:app|supports_multiple_windows", M},
    {"plugin:app|version", M},
    {"plugin:app|shell_version", M},
    {"plugin:event|emit", M},
    {"plugin:event|emit_to", M},
    {"plugin:event|listen", M},
    {"plugin:event|unlisten", M},
    {"plugin:image|from_bytes", M},
    {"plugin:image|from_path", M},
    {"plugin:image|new", M},
    {"plugin:image|rgba", M},
    {"plugin:image|size", M},
    {"plugin:menu|append", M},
    {"plugin:menu|create_default", M},
    {"plugin:menu|get", M},
    {"plugin:menu|insert", M},
    {"plugin:menu|is_checked", M},
    {"plugin:menu|is_enabled", M},
    {"plugin:menu|items", M},
    {"plugin:menu|new", M},
    {"plugin:menu|popup", M},
    {"plugin:menu|prepend", M},
    {"plugin:menu|remove", M},
    {"plugin:menu|remove_at", M},
    {"plugin:menu|set_accelerator", M},
    {"plugin:menu|set_as_app_menu", M},
    {"plugin:menu|set_as_help_menu_for_nsapp", M},
    {"plugin:menu|set_as_window_menu", M},
    {"plugin:menu|set_as_windows_menu_for_nsapp", M},
    {"plugin:menu|set_checked", M},
    {"plugin:menu|set_enabled", M},
    {"plugin:menu|set_icon", M},
    {"plugin:menu|set_text", M},
    {"plugin:menu|text", M},
    {"plugin:opener|open_url", M},
    {"plugin:path|basename", M},
    {"plugin:path|dirname", M},
    {"plugin:path|extname", M},
    {"plugin:path|is_absolute", M},
    {"plugin:path|join", M},
    {"plugin:path|normalize", M},
    {"plugin:path|resolve", M},
    {"plugin:path|resolve_directory", M},
    {"plugin:resources|close", M},
    {"plugin:tray|get_by_id", M},
    {"plugin:tray|new", M},
    {"plugin:tray|remove_by_id", M},
    {"plugin:tray|set_icon", M},
    {"plugin:tray|set_icon_as_template", M},
    {"plugin:tray|set_icon_with_as_template", M},
    {"plugin:tray|set_menu", M},
    {"plugin:tray|set_show_menu_on_left_click", M},
    {"plugin:tray|set_temp_dir_path", M},
    {"plugin:tray|set_title", M},
    {"plugin:tray|set_tooltip", M},
    {"plugin:tray|set_visible", M},
    {"plugin:webview|get_all_webviews", M},
    {"plugin:webview|internal_toggle_devtools", M},
    {"plugin:webview|webview_position", M},
    {"plugin:webview|webview_size", M},
    {"plugin:window|activity_name", M},
    {"plugin:window|available_monitors", M},
    {"plugin:window|current_monitor", M},
    {"plugin:window|cursor_position", M},
    {"plugin:window|get_all_windows", M},
    {"plugin:window|inner_position", M},
    {"plugin:window|inner_size", M},
    {"plugin:window|internal_toggle_maximize", M},
    {"plugin:window|is_always_on_top", M},
    {"plugin:window|is_closable", M},
    {"plugin:window|is_decorated", M},
    {"plugin:window|is_enabled", M},
    {"plugin:window|is_focused", M},
    {"plugin:window|is_fullscreen", M},
    {"plugin:window|is_maximizable", M},
    {"plugin:window|is_maximized", M},
    {"plugin:window|is_minimizable", M},
    {"plugin:window|is_minimized", M},
    {"plugin:window|is_resizable", M},
    {"plugin:window|is_visible", M},
    {"plugin:window|monitor_from_point", M},
    {"plugin:window|outer_position", M},
    {"plugin:window|outer_size", M},
    {"plugin:window|primary_monitor", M},
    {"plugin:window|scale_factor", M},
    {"plugin:window|scene_identifier", M},
    {"plugin:window|theme", M},
    {"plugin:window|title", M},
    {"plugin:window|start_dragging", kSpeedIslandWindow},
}};

}  // namespace

bool is_app_page(std::string_view uri, bool dev_server) {
    if (starts_with_origin(uri, kAppOrigin)) return true;
    return dev_server && starts_with_origin(uri, kDevServerOrigin);
}

std::string main_window_url(bool dev_server) {
    if (dev_server) return std::string(kDevServerOrigin) + "/";
    return std::string(kAppOrigin) + "/" + std::string(main_window_config().page);
}

std::span<const Grant> acl_grants() { return kGrants; }

bool acl_allows(std::string_view command, std::string_view window, bool own_page) {
    if (!own_page) return false;
    for (const Grant& g : kGrants) {
        if (g.command == command && g.window == window) return true;
    }
    return false;
}

std::string not_allowed_by_acl(std::string_view command) {
    return "Command " + std::string(command) + " not allowed by ACL";
}

std::string command_not_found(std::string_view command) { return "Command " + std::string(command) + " not found"; }

}  // namespace quorvel
