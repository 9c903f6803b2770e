#pragma once
// What the tray shows, without any windowing system: the built-in label table
// in the six UI languages, the small record the tray keeps of a status
// snapshot, the texts made from it (menu, tooltip, rates), what a new status
// has to redraw, and which action a menu item stands for.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_icon.hpp"

namespace quorvel {

struct TrayLabels {
    std::string_view connection_heading;
    std::string_view application_heading;
    std::string_view disconnected;
    std::string_view failed;
    std::string_view connect;
    std::string_view disconnect;
    std::string_view show_window;
    std::string_view rule_mode;
    std::string_view global_mode;
    std::string_view direct_mode;
    std::string_view quit_item;
    std::string_view mode;
    std::string_view upload_label;
    std::string_view download_label;
    std::string_view system_proxy;
    std::string_view core_running;
};

// The column of a locale, compared exactly: "ja", "ko", "ru", "zh-CN" and
// "zh-TW" have their own; every other text is en-US.
const TrayLabels& tray_labels(std::string_view locale);
// The island item's text, chosen the same way.
std::string_view speed_island_title(std::string_view locale);

enum class TrayRoute { CoreOnly, SystemProxy, Tun };

struct TrayStatus {
    std::string phase = "disconnected";
    std::string mode = "rule";
    std::string selected;
    TrayRoute route = TrayRoute::CoreOnly;
    // Bytes per second; only for a connection whose traffic is being read.
    std::optional<std::uint64_t> upload;
    std::optional<std::uint64_t> download;

    bool operator==(const TrayStatus&) const = default;
};

// Never fails: a value that is not an object gives the defaults.
TrayStatus parse_core_status(const nlohmann::json& snapshot);

// The one-line description of the state.
std::string status_label(const TrayStatus& status, const TrayLabels& labels);

// Bytes per second in steps of 1024: "1023 B/s", "1.0 KB/s", "12 KB/s".
std::string format_rate(std::uint64_t bytes_per_second);

enum class TrayEntryKind { Item, Separator, Check };

struct TrayMenuEntry {
    std::string id;  // empty for the separators
    TrayEntryKind kind = TrayEntryKind::Item;
    std::string text;
    bool enabled = false;
    bool checked = false;

    bool operator==(const TrayMenuEntry&) const = default;
};

// The thirteen entries, top to bottom. The island item is checked when the
// island is on, and unchecked and disabled for good when there is no island.
std::vector<TrayMenuEntry> tray_menu(const TrayStatus& status, std::string_view locale, bool island_on,
                                     bool island_available);

struct TrayTooltip {
    std::string title;        // "Quorvel Apps · " and the status label
    std::string description;  // the rates line while connected, else empty

    bool operator==(const TrayTooltip&) const = default;
};

TrayTooltip tray_tooltip(const TrayStatus& status, std::string_view locale);

// What a new status changes of what the tray shows: nothing when it equals
// the shown one, the menu only when phase, mode, node or route differ.
struct TrayRedraw {
    bool any = false;
    bool menu = false;

    bool operator==(const TrayRedraw&) const = default;
};

TrayRedraw tray_redraw(const TrayStatus& shown, const TrayStatus& next);

enum class TrayCommand { Nothing, Toggle, Mode, Show, Quit, Island };

// The action of a menu item by its id, compared exactly.
TrayCommand tray_menu_command(std::string_view id);

// Menu labels take "_" for a mnemonic; texts from outside (node names) keep
// theirs by doubling it.
std::string menu_label_text(std::string_view text);
// Tooltip texts are read as markup by tray hosts.
std::string tooltip_markup_text(std::string_view text);

// The icon as 32-bit ARGB pixels in network byte order (A, R, G, B bytes per
// pixel), the form tray hosts take.
std::vector<std::uint8_t> icon_argb32(const IconImage& icon);

}  // namespace quorvel
