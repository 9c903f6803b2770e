#pragma once
// The desktop state: the user's desktop preferences and their file
// windows-desktop.json, the pending-save deadline that lets a dragged speed
// island reach the disk a moment later, the last status the desktop was given,
// and the quitting flag.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common.hpp"
#include "json_record.hpp"
#include "tray_texts.hpp"

namespace quorvel {

using MonotonicTime = std::chrono::steady_clock::time_point;
using MonotonicClock = std::function<MonotonicTime()>;

inline constexpr const char* kPreferencesFile = "windows-desktop.json";
inline constexpr std::chrono::milliseconds kIslandMoveDebounce{400};
inline constexpr std::chrono::seconds kFailedSaveRetry{5};

// "en-US", "zh-CN", "zh-TW", "ja", "ko", "ru", compared whole and case-sensitively.
bool is_supported_locale(std::string_view locale);

// The preferences in `folder`: the defaults when the file is missing,
// unreadable or not a valid record; "en-US" for a locale outside the six.
Preferences load_preferences(const std::filesystem::path& folder);

struct DesktopState {
    TrayStatus last_status;  // the status the tray shows
    Preferences preferences;
    std::optional<MonotonicTime> save_deadline;  // a save is pending and falls due then
};

// Writes state.preferences to folder/windows-desktop.json and, on success,
// clears the pending deadline. The caller holds the state's lock.
Status save_preferences(const std::filesystem::path& folder, DesktopState& state);

class Desktop {
public:
    explicit Desktop(std::filesystem::path prefs_folder, Preferences preferences,
                     MonotonicClock clock = std::chrono::steady_clock::now);

    const std::filesystem::path& prefs_folder() const { return prefs_folder_; }
    Guarded<DesktopState>& inner() { return inner_; }
    MonotonicTime now() const { return clock_(); }

    // Writes a pending save when `force` or when its deadline has come; a
    // failed save is logged and retried five seconds later.
    void flush_preferences(bool force);

    // A moved speed island: keeps the new position (only while the island is
    // on and when it changed) and lets the save fall due shortly.
    void remember_island_position(std::int32_t x, std::int32_t y);

    // The body of set_tray_locale: `redraw` shows the state in the new
    // language, under the state's lock and before the save.
    Status set_locale(std::string_view locale, const std::function<void(const DesktopState&)>& redraw = {});

    // Set once by an exchange so that one of two racing quit requests wins.
    bool begin_quit() { return !quitting_.exchange(true); }
    void end_failed_quit() { quitting_.store(false); }
    bool quitting() const { return quitting_.load(); }

private:
    std::filesystem::path prefs_folder_;
    MonotonicClock clock_;
    Guarded<DesktopState> inner_;
    std::atomic<bool> quitting_{false};
};

}  // namespace quorvel
