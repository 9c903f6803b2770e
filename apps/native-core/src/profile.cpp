#include "profile.hpp"

namespace quorvel {

json::JsonResult<Subscription> parse_subscription(std::string_view bytes) {
    return json::parse_record<Subscription>(bytes);
}

Result<std::string> subscription_to_json(const Subscription& subscription) {
    return json::write_record(subscription);
}

Result<std::string> profile_to_json(const Profile& profile) { return json::write_record(profile); }

Result<std::string> node_to_json(const Node& node) { return json::write_record(node); }

Result<std::string> group_to_json(const Group& group) { return json::write_record(group); }

Result<nlohmann::json> profile_to_value(const Profile& profile) { return json::record_to_value(profile); }

Result<nlohmann::json> node_to_value(const Node& node) { return json::record_to_value(node); }

Result<nlohmann::json> group_to_value(const Group& group) { return json::record_to_value(group); }

}  // namespace quorvel
