#pragma once
// The speed island: a small always-on-top capsule window that shows the
// connection state or the live rates. It is made once, hidden; switched on
// and off from the tray, the settings page and its own close request; placed
// on a monitor (where the user last dragged it, else centred at the top of the
// main window's monitor); sized at its page's request; and fed the display
// data by a script call into its page.
//
// Window sizes are logical pixels, positions physical pixels, converted with
// the monitor's scale factor.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app_context.hpp"
#include "common.hpp"
#include "shell_platform.hpp"
#include "windows_desktop.hpp"

namespace quorvel {

inline constexpr std::string_view kSpeedIslandPage = "windows-speed-island.html";
inline constexpr std::string_view kSpeedIslandTitle = "Quorvel Apps Speed";
inline constexpr std::uint32_t kIslandInitialWidth = 144;
inline constexpr std::uint32_t kIslandHeight = 44;
inline constexpr std::uint32_t kIslandMinWidth = 70;
inline constexpr std::uint32_t kIslandMaxWidth = 320;
inline constexpr double kIslandTopMargin = 14;
inline constexpr std::string_view kIslandVisibilityEvent = "speed-island-visibility";

// The island window: hidden and unfocused when made, 144 x 44, floating.
const WindowConfig& speed_island_window_config();

// Runs in the island's page only: the page asks for a window width through it.
std::string_view speed_island_init_script();

// What the island's page is given to show.
struct IslandView {
    std::string locale;
    std::string state;  // the status label in the preferences' language
    bool connected = false;
    std::string upload_label;
    std::string download_label;
    std::string upload;    // a formatted rate, or "—"
    std::string download;  // a formatted rate, or "—"

    bool operator==(const IslandView&) const = default;
};

IslandView island_view(const DesktopState& state);
// Compact JSON, keys in the order of the record.
std::string island_view_json(const IslandView& view);
// The script that hands the view to the page; harmless before the page has
// defined its render function.
std::string island_render_script(const IslandView& view);

// Keeps an island of logical size w x h whole on the monitor (physical
// pixels), pulled left and up where it would reach past the right or bottom.
PhysicalPosition clamp_island_position(const MonitorInfo& monitor, std::int32_t x, std::int32_t y, double w, double h);
// Centred horizontally, 14 logical pixels below the monitor's top.
PhysicalPosition default_island_position(const MonitorInfo& monitor, double w, double h);

// The page's request for a window width, from the window `window`.
Status fit_speed_island(ShellPlatform& platform, std::string_view window, std::uint32_t width);

// Moves the island to its place (the saved position when a monitor holds it)
// and shows it without taking the focus.
Status place_and_show_speed_island(ShellPlatform& platform, const std::optional<std::array<std::int32_t, 2>>& saved);

// Renders the state into the island's page; a page that cannot run it is
// left alone.
void update_speed_island(ShellPlatform& platform, const DesktopState& state);
// The same from the current state, when the state can be read.
void refresh_speed_island(ShellPlatform& platform, Desktop* desktop);

// What switching the island reaches besides the window: the tray's check item
// and the main window's page.
struct SpeedIslandHooks {
    std::function<void(bool checked)> set_tray_item;
    std::function<void(bool visible)> announce;
};

// Shows or hides the island and saves the choice; a failed save puts window
// and tray item back and announces nothing. Answers the new choice.
Result<bool> set_speed_island_visible(ShellPlatform& platform, Desktop& desktop, const SpeedIslandHooks& hooks,
                                      bool visible);

// The island's close request: switched off; a failure is only logged.
void hide_speed_island(ShellPlatform& platform, Desktop& desktop, const SpeedIslandHooks& hooks);

// The body of the command speed_island_enabled: the main window asks for the
// choice (no value) or sets it.
Result<bool> speed_island_enabled_command(ShellPlatform& platform, Desktop& desktop, const SpeedIslandHooks& hooks,
                                          std::string_view window, std::optional<bool> enabled);

}  // namespace quorvel
