#pragma once
// The stored subscription profile: the preview runtime configuration made at
// "prepare", the nodes and selectable groups listed in it, the chosen group
// and node, and the routing mode. The store for profile.json lives with the
// runtime (src/core_stores).

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common.hpp"
#include "json_record.hpp"

namespace quorvel {

struct Node {
    std::string name;
    std::string kind;  // the node's "type" in the subscription
    bool operator==(const Node&) const = default;
};

struct Group {
    std::string name;
    std::vector<std::string> members;
    bool operator==(const Group&) const = default;
};

struct Profile {
    std::vector<Node> nodes;
    std::vector<Group> groups;  // the select groups the user may choose from
    bool operator==(const Profile&) const = default;
};

struct Subscription {
    std::string owner;   // opaque digest from the web UI, compared byte for byte
    std::string config;  // preview runtime configuration (YAML), not the download
    Profile profile;
    std::string group;
    std::string node;
    std::string mode;    // "rule", "global" or "direct"
    bool operator==(const Subscription&) const = default;
};

// Every field is required: a profile missing anything is not used at all.
// Unknown keys are skipped, so a file from a newer client still serves.
template <>
struct json::Record<Node> {
    static constexpr UnknownKeys unknown_keys = UnknownKeys::Skip;
    static constexpr auto fields() { return std::tuple{required("name", &Node::name), required("kind", &Node::kind)}; }
};

template <>
struct json::Record<Group> {
    static constexpr UnknownKeys unknown_keys = UnknownKeys::Skip;
    static constexpr auto fields() {
        return std::tuple{required("name", &Group::name), required("members", &Group::members)};
    }
};

template <>
struct json::Record<Profile> {
    static constexpr UnknownKeys unknown_keys = UnknownKeys::Skip;
    static constexpr auto fields() {
        return std::tuple{required("nodes", &Profile::nodes), required("groups", &Profile::groups)};
    }
};

template <>
struct json::Record<Subscription> {
    static constexpr UnknownKeys unknown_keys = UnknownKeys::Skip;
    static constexpr auto fields() {
        return std::tuple{required("owner", &Subscription::owner),     required("config", &Subscription::config),
                          required("profile", &Subscription::profile), required("group", &Subscription::group),
                          required("node", &Subscription::node),       required("mode", &Subscription::mode)};
    }
};

// Reads the bytes of profile.json. Values are not checked.
json::JsonResult<Subscription> parse_subscription(std::string_view bytes);

// Compact JSON in declared order: the whole record for profile.json, and its
// nested parts.
Result<std::string> subscription_to_json(const Subscription& subscription);
Result<std::string> profile_to_json(const Profile& profile);
Result<std::string> node_to_json(const Node& node);
Result<std::string> group_to_json(const Group& group);

// JSON values for the status snapshot (keys sorted).
Result<nlohmann::json> profile_to_value(const Profile& profile);
Result<nlohmann::json> node_to_value(const Node& node);
Result<nlohmann::json> group_to_value(const Group& group);

}  // namespace quorvel
