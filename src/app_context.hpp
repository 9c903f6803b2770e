#pragma once
// The fixed description of the application that the window shell is built
// from: who it is, the window it opens at start, where its pages come from and
// which of the shell's built-in commands each window's page may call.

#include <span>
#include <string>
#include <string_view>

namespace quorvel {

inline constexpr std::string_view kProductName = "Tarnix网络加速";
inline constexpr std::string_view kAppVersion = QUORVEL_VERSION;
inline constexpr std::string_view kAppIdentifier = "com.quorvel.apps";

// The shell's local origin: the embedded assets are served here, and only
// pages of this origin (or, in a development build, of the development
// server) get the bridge.
inline constexpr std::string_view kAppScheme = "app";
inline constexpr std::string_view kAppOrigin = "app://localhost";
inline constexpr std::string_view kDevServerOrigin = "http://127.0.0.1:1420";

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kSpeedIslandWindow = "speed-island";

struct WindowConfig {
    std::string_view label;
    std::string_view page;  // path inside the embedded assets
    std::string_view title;
    int width, height;          // inner size, logical pixels
    int min_width, min_height;  // minimum inner size, logical pixels
    bool resizable, maximizable, minimizable, closable, decorations;
    bool visible, focused, drag_drop;
    // A borderless capsule that floats above the other windows, stays off
    // the task bar and pager, and shows its page on a see-through window.
    bool floating = false;
};

const WindowConfig& main_window_config();

// True when the page at `uri` belongs to the application: the embedded
// origin, or the development server in a development build.
bool is_app_page(std::string_view uri, bool dev_server);

// The URL the main window opens.
std::string main_window_url(bool dev_server);

// One resolved permission: a built-in command's full name
// ("plugin:window|start_dragging") granted to one window label.
struct Grant {
    std::string_view command;
    std::string_view window;
};

std::span<const Grant> acl_grants();

// Whether a built-in command may be called by a page of `window`. Pages that
// are not the application's own are granted nothing.
bool acl_allows(std::string_view command, std::string_view window, bool own_page);

std::string not_allowed_by_acl(std::string_view command);
std::string command_not_found(std::string_view command);

}  // namespace quorvel
