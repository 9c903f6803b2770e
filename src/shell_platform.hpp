#pragma once
// The seam between the shell's logic and the windowing system. Everything
// above it (start-up, the command surface, events, the desktop state) is the
// same on every system; below it sit the window, the web view and the
// application's folders. Every member is called on the main thread unless it
// says otherwise.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common.hpp"
#include "tray_texts.hpp"

namespace quorvel {

// A monitor as the windowing system reports it: position and size in physical
// pixels, and the factor from logical to physical pixels.
struct MonitorInfo {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    double scale = 1.0;

    bool operator==(const MonitorInfo&) const = default;
};

// A window's outer position in physical pixels.
struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;

    bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool operator==(const PhysicalSize&) const = default;
};

// What the tray shows when it is made.
struct TrayView {
    int icon_width = 0;
    int icon_height = 0;
    std::vector<std::uint8_t> icon_argb;  // A, R, G, B bytes per pixel, rows top to bottom
    std::vector<TrayMenuEntry> menu;
    TrayTooltip tooltip;
};

// What the tray reports, on the main thread.
struct TrayEvents {
    std::function<void()> activated;                       // a plain click on the icon
    std::function<void(const std::string& id)> clicked;    // a menu item, by its id
    std::function<void(bool present)> host_changed;        // a tray host shows the icon, or none does
};

class ShellPlatform {
public:
    virtual ~ShellPlatform() = default;

    // Any thread. Runs `task` on the main thread soon; dropped once the event
    // loop has ended.
    virtual void post_to_main(std::function<void()> task) = 0;

    // The per-user application data folder joined with the identifier.
    virtual Result<std::filesystem::path> app_data_dir() = 0;
    // The folder the running executable's resources live in.
    virtual Result<std::filesystem::path> resource_dir() = 0;

    virtual bool has_window(std::string_view label) = 0;
    virtual Status hide_window(std::string_view label) = 0;
    // Un-minimizes, shows and focuses the window.
    virtual Status show_window(std::string_view label) = 0;
    // A read-only built-in query of a window ("title", "inner_size", ...);
    // an unknown query is "Command <full name> not found".
    virtual Result<nlohmann::json> window_query(std::string_view label, std::string_view query) = 0;

    // Runs a script in the top frame of the window's page, only while that page
    // is one of the application's own.
    virtual void eval_in_page(std::string_view label, const std::string& script) = 0;

    // Opens a URL with the system's default handler.
    virtual Status open_url(const std::string& url) = 0;

    // Asks the event loop to end with this exit code.
    virtual void exit(int code) = 0;

    // ---- the tray ----------------------------------------------------------
    // Made once at setup. Where the desktop has no tray host nothing shows, and
    // `host_changed` says so; a host that comes later gets the icon.
    virtual void create_tray(TrayView view, TrayEvents events) = 0;
    // The same thirteen entries with new texts and states.
    virtual void set_tray_menu(const std::vector<TrayMenuEntry>& entries) = 0;
    virtual void set_tray_tooltip(const TrayTooltip& tooltip) = 0;
    // ---- end of the tray ---------------------------------------------------

    // ---- the speed island --------------------------------------------------
    // Made once, hidden, loading the island's page with the island's settings
    // (a small always-on-top capsule that never takes the focus).
    virtual Status create_speed_island_window() = 0;
    // The monitor the window is on; empty when it is on none.
    virtual Result<std::optional<MonitorInfo>> current_monitor(std::string_view label) = 0;
    virtual Result<std::vector<MonitorInfo>> available_monitors() = 0;
    virtual Result<std::optional<MonitorInfo>> primary_monitor() = 0;
    virtual Result<PhysicalPosition> outer_position(std::string_view label) = 0;
    virtual Status set_outer_position(std::string_view label, PhysicalPosition position) = 0;
    virtual Result<PhysicalSize> inner_size(std::string_view label) = 0;
    virtual Result<double> scale_factor(std::string_view label) = 0;
    // Logical pixels; the user cannot resize the window away from it.
    virtual Status set_fixed_inner_size(std::string_view label, std::uint32_t width, std::uint32_t height) = 0;
    // Shows the window without giving it the keyboard focus.
    virtual Status show_without_focus(std::string_view label) = 0;
    // A window-manager move of the window, on the pointer button held now.
    virtual Status start_dragging(std::string_view label) = 0;
    // ---- end of the speed island -------------------------------------------
};

}  // namespace quorvel
