#pragma once
// The tray icon on a Linux desktop: a StatusNotifierItem on the session bus,
// registered with the desktop's StatusNotifierWatcher (again whenever a
// watcher appears), with its menu served over com.canonical.dbusmenu. Lives on
// the main thread's GLib context: every member and every event runs there.

#include <memory>
#include <vector>

#include "shell_platform.hpp"

namespace quorvel::platform {

class StatusNotifierTray {
public:
    // Never fails: without a session bus, a watcher or a tray host behind it,
    // `events.host_changed(false)` says so and the item waits for a watcher.
    StatusNotifierTray(TrayView view, TrayEvents events);
    ~StatusNotifierTray();
    StatusNotifierTray(const StatusNotifierTray&) = delete;
    StatusNotifierTray& operator=(const StatusNotifierTray&) = delete;

    void set_menu(const std::vector<TrayMenuEntry>& entries);
    void set_tooltip(const TrayTooltip& tooltip);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace quorvel::platform
