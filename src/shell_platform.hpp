#pragma once
// The seam between the shell's logic and the windowing system. Everything
// above it (start-up, the command surface, events, the desktop state) is the
// same on every system; below it sit the window, the web view and the
// application's folders. Every member is called on the main thread unless it
// says otherwise.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common.hpp"

namespace quorvel {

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
};

}  // namespace quorvel
