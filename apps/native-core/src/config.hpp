#pragma once
// The core's runtime configuration, made from a subscription document.
//
// Only the sections that describe proxies, groups, rules, providers and
// sniffing survive; everything else the subscription says about how the core
// runs is replaced by a fixed block of our own, so a subscription can neither
// open the controller to the network nor make the core read local files or
// fetch providers over plain HTTP. The same inputs always give the same text,
// and the text is itself a valid input: every core start runs the generator
// again on the stored preview configuration.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common.hpp"
#include "profile.hpp"
#include "yaml.hpp"

namespace quorvel {

struct GeneratedConfig {
    std::string yaml;
    std::vector<Node> nodes;     // listed proxies, in document order
    std::vector<Group> groups;   // select groups, or the one fallback group
};

// Subscriptions and generated configurations are both capped at 8 MiB.
inline constexpr std::size_t kMaxConfigBytes = 8 * 1024 * 1024;

// The fallback select group made for a bare list of proxies.
inline constexpr std::string_view kFallbackGroupName = "Quorvel";

Result<GeneratedConfig> build_runtime_config(std::string_view subscription,
                                             std::uint16_t controller_port,
                                             std::string_view controller_secret,
                                             bool tun);

// Refuses certificate and key files and "-path" keys anywhere inside `value`.
Status reject_local_references(const yaml::Value& value);

}  // namespace quorvel
