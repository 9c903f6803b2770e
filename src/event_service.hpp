#pragma once
// The listeners that pages registered for back-end events, per window. An event
// sent to one window reaches the listeners of that window's page whose target
// is every source or that window; an event sent to all windows reaches every
// page. A page that loads afresh starts with no listeners.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace quorvel {

struct EventDelivery {
    std::string window;          // the page to run the callback in
    std::int64_t callback = 0;   // the page's callback id
    std::uint32_t listener = 0;  // the id the page got from listen
};

class EventService {
public:
    // Registers a listener of `window`'s page; answers its id (never 0).
    std::uint32_t listen(const std::string& window, const std::string& event, std::optional<std::string> target,
                         std::int64_t callback);
    void unlisten(const std::string& window, const std::string& event, std::uint32_t id);
    // The page of `window` went away or loaded afresh.
    void forget_window(const std::string& window);

    // Who receives `event` sent to `window` (or to every window when none).
    std::vector<EventDelivery> deliveries(const std::optional<std::string>& window, std::string_view event) const;

    std::size_t count(const std::string& window) const;

private:
    struct Listener {
        std::uint32_t id;
        std::string event;
        std::optional<std::string> target;
        std::int64_t callback;
    };
    std::map<std::string, std::vector<Listener>> by_window_;
    std::uint32_t next_id_ = 1;
};

// The script that hands one event to one callback of a page's bridge.
std::string event_delivery_script(const EventDelivery& delivery, std::string_view event, const nlohmann::json& payload);

}  // namespace quorvel
