#include "event_service.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace quorvel {

std::uint32_t EventService::listen(const std::string& window, const std::string& event,
                                   std::optional<std::string> target, std::int64_t callback) {
    std::uint32_t id = next_id_++;
    if (next_id_ == 0) next_id_ = 1;
    by_window_[window].push_back(Listener{id, event, std::move(target), callback});
    return id;
}

void EventService::unlisten(const std::string& window, const std::string& event, std::uint32_t id) {
    auto it = by_window_.find(window);
    if (it == by_window_.end()) return;
    std::erase_if(it->second, [&](const Listener& l) { return l.id == id && l.event == event; });
}

void EventService::forget_window(const std::string& window) { by_window_.erase(window); }

std::vector<EventDelivery> EventService::deliveries(const std::optional<std::string>& window,
                                                    std::string_view event) const {
    std::vector<EventDelivery> out;
    for (const auto& [label, listeners] : by_window_) {
        if (window && label != *window) continue;
        for (const Listener& l : listeners) {
            if (l.event != event) continue;
            if (l.target && *l.target != label) continue;
            out.push_back(EventDelivery{label, l.callback, l.id});
        }
    }
    return out;
}

std::size_t EventService::count(const std::string& window) const {
    auto it = by_window_.find(window);
    return it == by_window_.end() ? 0 : it->second.size();
}

std::string event_delivery_script(const EventDelivery& delivery, std::string_view event, const nlohmann::json& payload) {
    nlohmann::json message{{"event", event}, {"id", delivery.listener}, {"payload", payload}};
    // JSON text is a valid script expression; invalid UTF-8 in a payload is
    // replaced rather than dropping the event.
    return "window.__QUORVEL_BRIDGE__&&window.__QUORVEL_BRIDGE__.deliver(" + std::to_string(delivery.callback) + "," +
           message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ");";
}

}  // namespace quorvel
