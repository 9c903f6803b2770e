#include "windows_desktop.hpp"

#include <array>

#include "log.hpp"
#include "private_files.hpp"
#include "core_stores.hpp"

namespace quorvel {

namespace {
constexpr std::string_view kDesktopTarget = "app_lib::windows::desktop";
constexpr std::array<std::string_view, 6> kLocales{"en-US", "zh-CN", "zh-TW", "ja", "ko", "ru"};
}  // namespace

bool is_supported_locale(std::string_view locale) {
    for (auto l : kLocales) {
        if (l == locale) return true;
    }
    return false;
}

Preferences load_preferences(const std::filesystem::path& folder) {
    auto bytes = read_whole_file((folder / kPreferencesFile).string());
    if (!bytes) return Preferences{};
    auto parsed = parse_preferences(*bytes);
    if (!parsed) return Preferences{};
    Preferences prefs = std::move(*parsed);
    if (!is_supported_locale(prefs.locale)) prefs.locale = "en-US";
    return prefs;
}

Status save_preferences(const std::filesystem::path& folder, DesktopState& state) {
    auto saved = replace_store(folder, kPreferencesFile, json::write_record(state.preferences));
    if (saved) state.save_deadline.reset();
    return saved;
}

Desktop::Desktop(std::filesystem::path prefs_folder, Preferences preferences, MonotonicClock clock)
    : prefs_folder_(std::move(prefs_folder)),
      clock_(std::move(clock)),
      inner_(DesktopState{TrayStatus{}, std::move(preferences), std::nullopt}) {}

void Desktop::flush_preferences(bool force) {
    auto state = inner_.lock();
    if (!state) return;
    if (!(*state)->save_deadline) return;
    if (!force && now() < *(*state)->save_deadline) return;
    if (auto saved = save_preferences(prefs_folder_, **state); !saved) {
        log_warn(kDesktopTarget, saved.error());
        (*state)->save_deadline = now() + kFailedSaveRetry;
    }
}

void Desktop::remember_island_position(std::int32_t x, std::int32_t y) {
    auto state = inner_.lock();
    if (!state) return;
    Preferences& prefs = (*state)->preferences;
    std::array<std::int32_t, 2> position{x, y};
    if (!prefs.island || prefs.position == position) return;
    prefs.position = position;
    (*state)->save_deadline = now() + kIslandMoveDebounce;
}

Status Desktop::set_locale(std::string_view locale, const std::function<void(const DesktopState&)>& redraw) {
    if (!is_supported_locale(locale)) return fail("Unsupported locale");
    auto state = inner_.lock();
    if (!state) return fail("Tray state unavailable");
    if ((*state)->preferences.locale == locale) return {};
    (*state)->preferences.locale = std::string(locale);
    // The language stays in force, and shown, even when the save fails.
    if (redraw) redraw(**state);
    return save_preferences(prefs_folder_, **state);
}

}  // namespace quorvel
