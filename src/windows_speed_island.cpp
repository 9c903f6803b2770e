#include "windows_speed_island.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app_context.hpp"
#include "log.hpp"
#include "tray_texts.hpp"

namespace quorvel {

namespace {

constexpr std::string_view kDesktopTarget = "app_lib::windows::desktop";
constexpr std::string_view kNoRate = "—";

// A logical length on a monitor of scale `scale`, to the nearest whole
// physical pixel (halves away from zero), saturated to 0 .. 2^32 - 1.
std::int64_t physical(double logical, double scale) {
    double value = std::round(logical * scale);
    if (!(value > 0)) return 0;
    constexpr double kMax = static_cast<double>(std::numeric_limits<std::uint32_t>::max());
    if (value >= kMax) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::int64_t>(value);
}

std::int32_t saturate_i32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

bool monitor_holds(const MonitorInfo& m, std::int32_t x, std::int32_t y) {
    return m.x <= x && std::int64_t{x} < std::int64_t{m.x} + m.width && m.y <= y &&
           std::int64_t{y} < std::int64_t{m.y} + m.height;
}

}  // namespace

const WindowConfig& speed_island_window_config() {
    static const WindowConfig config{
        .label = kSpeedIslandWindow,
        .page = kSpeedIslandPage,
        .title = kSpeedIslandTitle,
        .width = static_cast<int>(kIslandInitialWidth),
        .height = static_cast<int>(kIslandHeight),
        .min_width = static_cast<int>(kIslandInitialWidth),
        .min_height = static_cast<int>(kIslandHeight),
        .resizable = false,
        .maximizable = false,
        .minimizable = false,
        .closable = true,
        .decorations = false,
        .visible = false,
        .focused = false,
        .drag_drop = false,
        .floating = true,
    };
    return config;
}

std::string_view speed_island_init_script() {
    return R"JS((() => {
  window.fitSpeedIsland = (width) => window.__QUORVEL_BRIDGE__.invoke("fit_speed_island", { width });
})();)JS";
}

IslandView island_view(const DesktopState& state) {
    const std::string& locale = state.preferences.locale;
    const TrayLabels& labels = tray_labels(locale);
    const TrayStatus& status = state.last_status;
    IslandView view;
    view.locale = locale;
    view.state = status_label(status, labels);
    view.connected = status.phase == "connected";
    view.upload_label = std::string(labels.upload_label);
    view.download_label = std::string(labels.download_label);
    view.upload = status.upload ? format_rate(*status.upload) : std::string(kNoRate);
    view.download = status.download ? format_rate(*status.download) : std::string(kNoRate);
    return view;
}

std::string island_view_json(const IslandView& view) {
    nlohmann::ordered_json j;
    j["locale"] = view.locale;
    j["state"] = view.state;
    j["connected"] = view.connected;
    j["upload_label"] = view.upload_label;
    j["download_label"] = view.download_label;
    j["upload"] = view.upload;
    j["download"] = view.download;
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string island_render_script(const IslandView& view) {
    return "window.renderSpeedIsland?.(" + island_view_json(view) + ")";
}

PhysicalPosition clamp_island_position(const MonitorInfo& monitor, std::int32_t x, std::int32_t y, double w, double h) {
    std::int64_t pw = physical(w, monitor.scale);
    std::int64_t ph = physical(h, monitor.scale);
    std::int64_t largest_x = pw > monitor.width ? monitor.x : std::int64_t{monitor.x} + monitor.width - pw;
    std::int64_t largest_y = ph > monitor.height ? monitor.y : std::int64_t{monitor.y} + monitor.height - ph;
    // Both bounds lie between the monitor's edge and the point itself, so
    // the result fits where the point did.
    return {saturate_i32(std::clamp<std::int64_t>(x, monitor.x, std::max<std::int64_t>(monitor.x, largest_x))),
            saturate_i32(std::clamp<std::int64_t>(y, monitor.y, std::max<std::int64_t>(monitor.y, largest_y)))};
}

PhysicalPosition default_island_position(const MonitorInfo& monitor, double w, double h) {
    std::int64_t pw = physical(w, monitor.scale);
    std::int64_t ph = physical(h, monitor.scale);
    std::int64_t margin = physical(kIslandTopMargin, monitor.scale);
    std::int64_t x = pw > monitor.width ? monitor.x : monitor.x + (monitor.width - pw) / 2;
    std::int64_t room = ph > monitor.height ? 0 : monitor.height - ph;
    return {saturate_i32(x), saturate_i32(monitor.y + std::min(margin, room))};
}

Status fit_speed_island(ShellPlatform& platform, std::string_view window, std::uint32_t width) {
    if (window != kSpeedIslandWindow || width < kIslandMinWidth || width > kIslandMaxWidth) {
        return fail("Invalid speed island window size");
    }
    auto monitor = platform.current_monitor(kSpeedIslandWindow);
    if (!monitor) return fail(monitor.error());
    if (*monitor) {
        // Moved first, so that a wider island never reaches past the edge.
        auto position = platform.outer_position(kSpeedIslandWindow);
        if (!position) return fail(position.error());
        PhysicalPosition place = clamp_island_position(**monitor, position->x, position->y, width, kIslandHeight);
        if (place != *position) {
            if (auto moved = platform.set_outer_position(kSpeedIslandWindow, place); !moved) return moved;
        }
    }
    return platform.set_fixed_inner_size(kSpeedIslandWindow, width, kIslandHeight);
}

Status place_and_show_speed_island(ShellPlatform& platform, const std::optional<std::array<std::int32_t, 2>>& saved) {
    auto size = platform.inner_size(kSpeedIslandWindow);
    if (!size) return fail(size.error());
    auto scale = platform.scale_factor(kSpeedIslandWindow);
    if (!scale) return fail(scale.error());
    double w = size->width / *scale;
    double h = size->height / *scale;

    std::optional<PhysicalPosition> place;
    if (saved) {
        // A monitor that is gone gives the default place; the saved position
        // stays until the island is moved.
        auto monitors = platform.available_monitors();
        if (monitors) {
            for (const MonitorInfo& m : *monitors) {
                if (!monitor_holds(m, (*saved)[0], (*saved)[1])) continue;
                place = clamp_island_position(m, (*saved)[0], (*saved)[1], w, h);
                break;
            }
        }
    }
    if (!place) {
        std::optional<MonitorInfo> monitor;
        if (platform.has_window(kMainWindow)) {
            if (auto m = platform.current_monitor(kMainWindow)) monitor = *m;
        }
        if (!monitor) {
            if (auto m = platform.primary_monitor()) monitor = *m;
        }
        if (monitor) place = default_island_position(*monitor, w, h);
    }
    if (place) {
        if (auto moved = platform.set_outer_position(kSpeedIslandWindow, *place); !moved) return moved;
    }
    return platform.show_without_focus(kSpeedIslandWindow);
}

void update_speed_island(ShellPlatform& platform, const DesktopState& state) {
    platform.eval_in_page(kSpeedIslandWindow, island_render_script(island_view(state)));
}

void refresh_speed_island(ShellPlatform& platform, Desktop* desktop) {
    if (!desktop) return;
    auto state = desktop->inner().lock();
    if (!state) return;
    update_speed_island(platform, **state);
}

Result<bool> set_speed_island_visible(ShellPlatform& platform, Desktop& desktop, const SpeedIslandHooks& hooks,
                                      bool visible) {
    bool previous = false;
    std::optional<std::array<std::int32_t, 2>> saved;
    {
        auto state = desktop.inner().lock();
        if (!state) return fail("Tray state unavailable");
        previous = (*state)->preferences.island;
        saved = (*state)->preferences.position;
    }
    if (!platform.has_window(kSpeedIslandWindow)) return fail("Speed island unavailable");

    // The window is shown or hidden without the state's lock held.
    Status shown = visible ? place_and_show_speed_island(platform, saved) : platform.hide_window(kSpeedIslandWindow);
    if (!shown) {
        hooks.set_tray_item(previous);
        return fail(shown.error());
    }

    std::string error;
    {
        auto state = desktop.inner().lock();
        if (!state) {
            error = "Tray state unavailable";
        } else {
            (*state)->preferences.island = visible;
            if (auto saved_now = save_preferences(desktop.prefs_folder(), **state); !saved_now) {
                (*state)->preferences.island = previous;
                error = saved_now.error();
            } else if (visible) {
                update_speed_island(platform, **state);
            }
        }
    }
    if (error.empty()) {
        hooks.set_tray_item(visible);
        hooks.announce(visible);
        return visible;
    }

    // The choice did not reach the disk: everything goes back to how it was.
    if (previous) {
        (void)place_and_show_speed_island(platform, saved);
    } else {
        (void)platform.hide_window(kSpeedIslandWindow);
    }
    hooks.set_tray_item(previous);
    return fail(std::move(error));
}

void hide_speed_island(ShellPlatform& platform, Desktop& desktop, const SpeedIslandHooks& hooks) {
    if (auto hidden = set_speed_island_visible(platform, desktop, hooks, false); !hidden) {
        log_warn(kDesktopTarget, "Cannot hide the Windows speed island: " + hidden.error());
    }
}

Result<bool> speed_island_enabled_command(ShellPlatform& platform, Desktop& desktop, const SpeedIslandHooks& hooks,
                                          std::string_view window, std::optional<bool> enabled) {
    if (window != kMainWindow || !platform.has_window(kSpeedIslandWindow)) return fail("Speed island unavailable");
    if (!enabled) {
        auto state = desktop.inner().lock();
        if (!state) return fail("Tray state unavailable");
        return (*state)->preferences.island;
    }
    return set_speed_island_visible(platform, desktop, hooks, *enabled);
}

}  // namespace quorvel
