#pragma once
// What the back end needs of the desktop shell, as one handle: sending events
// to the web UI, handing status snapshots to the tray and speed island, the
// desktop preferences save that the status thread drives, and the quitting
// flag. The window shell implements it on GTK; the headless harness that the
// integration tests drive implements it on standard output.

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace quorvel {

class AppHandle {
public:
    virtual ~AppHandle() = default;

    // Sends an event to one window by label ("main") / to every window. A
    // failure to deliver is ignored by the callers.
    virtual void emit_to(const std::string& window, const std::string& event, const nlohmann::json& payload) = 0;
    virtual void emit_all(const std::string& event, const nlohmann::json& payload) = 0;

    // Hands a status object to the tray and the speed island. Only reads it,
    // returns at once (the update runs later on the main thread), takes no lock
    // of the caller's and never fails towards the caller.
    virtual void post_status_to_desktop(const nlohmann::json& status) = 0;

    // Writes a due (or, with `force`, any pending) desktop preferences save.
    // Takes only the desktop state's own lock; never fails towards the caller.
    virtual void flush_preferences(bool force) = 0;

    // True from the moment a quit was requested until a failed quit clears it.
    virtual bool quitting() const = 0;
};

inline void post_status_to_desktop(AppHandle& app, const nlohmann::json& status) { app.post_status_to_desktop(status); }
inline void flush_preferences(AppHandle& app, bool force) { app.flush_preferences(force); }

}  // namespace quorvel
