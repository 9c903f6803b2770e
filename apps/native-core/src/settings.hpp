#pragma once
// The user's core settings: how the proxy core runs (TUN stack and MTU, IPv6,
// LAN access, log level, latency-probe time-out, DNS servers), their defaults,
// their JSON form and their validation. The store for settings.json lives with
// the runtime (src/core_stores).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common.hpp"
#include "json_record.hpp"

namespace quorvel {

// Public resolvers the core asks when the user names none. The runtime
// configuration's built-in DNS lists are these same servers, so that "custom
// off" and the defaults of the record mean the same thing.
inline constexpr std::array<std::string_view, 3> kDefaultNameservers = {
    "https://223.5.5.5/dns-query", "https://doh.pub/dns-query", "https://dns.alidns.com/dns-query"};
inline constexpr std::array<std::string_view, 3> kDefaultBootstrapServers = {"223.5.5.5", "119.29.29.29",
                                                                             "114.114.114.114"};

struct DnsSettings {
    bool custom = false;  // when false the lists stay stored but the core keeps its own
    std::string mode = "fake-ip";
    std::vector<std::string> nameserver{kDefaultNameservers.begin(), kDefaultNameservers.end()};
    std::vector<std::string> bootstrap{kDefaultBootstrapServers.begin(), kDefaultBootstrapServers.end()};
    std::vector<std::string> proxy_nameserver{kDefaultNameservers.begin(), kDefaultNameservers.begin() + 2};
    std::vector<std::string> direct_nameserver;
    bool operator==(const DnsSettings&) const = default;
};

struct CoreSettings {
    std::string stack = "mixed";
    std::uint16_t mtu = 1500;
    bool ipv6 = true;
    bool allow_lan = false;
    std::string log_level = "warning";
    std::uint16_t delay_timeout = 5000;  // milliseconds
    DnsSettings dns;
    bool operator==(const CoreSettings&) const = default;
};

CoreSettings default_core_settings();
DnsSettings default_dns_settings();

// Missing fields take the defaults; an unknown key anywhere makes the whole
// record invalid, so that a typo in a hand-edited file is not silently lost.
template <>
struct json::Record<DnsSettings> {
    static constexpr UnknownKeys unknown_keys = UnknownKeys::Refuse;
    static DnsSettings defaults() { return default_dns_settings(); }
    static constexpr auto fields() {
        return std::tuple{defaulted("custom", &DnsSettings::custom),
                          defaulted("mode", &DnsSettings::mode),
                          defaulted("nameserver", &DnsSettings::nameserver),
                          defaulted("bootstrap", &DnsSettings::bootstrap),
                          defaulted("proxy_nameserver", &DnsSettings::proxy_nameserver),
                          defaulted("direct_nameserver", &DnsSettings::direct_nameserver)};
    }
};

template <>
struct json::Record<CoreSettings> {
    static constexpr UnknownKeys unknown_keys = UnknownKeys::Refuse;
    static CoreSettings defaults() { return default_core_settings(); }
    static constexpr auto fields() {
        return std::tuple{defaulted("stack", &CoreSettings::stack),
                          defaulted("mtu", &CoreSettings::mtu),
                          defaulted("ipv6", &CoreSettings::ipv6),
                          defaulted("allow_lan", &CoreSettings::allow_lan),
                          defaulted("log_level", &CoreSettings::log_level),
                          defaulted("delay_timeout", &CoreSettings::delay_timeout),
                          defaulted("dns", &CoreSettings::dns)};
    }
};

// The value the web UI sends with "save-settings" (callers answer "Invalid
// settings" on any error).
json::JsonResult<CoreSettings> parse_core_settings(std::string_view text);
// The bytes of settings.json (callers answer "Invalid core settings").
json::JsonResult<CoreSettings> parse_core_settings_bytes(std::string_view bytes);

// Compact JSON, keys in declared order, for settings.json.
Result<std::string> core_settings_to_json(const CoreSettings& settings);
Result<std::string> dns_settings_to_json(const DnsSettings& settings);
// JSON values for replies to the web UI (keys sorted).
Result<nlohmann::json> core_settings_to_value(const CoreSettings& settings);
Result<nlohmann::json> dns_settings_to_value(const DnsSettings& settings);

// Fixed texts that replace a failed conversion in a reply.
std::string settings_read_error(const std::string& error);       // "Cannot read settings"
std::string settings_serialize_error(const std::string& error);  // "Cannot serialize settings"

// Whether the record may be stored or given to the core: success, or the
// message of the first check that fails.
Status validate_core_settings(const CoreSettings& settings);

}  // namespace quorvel
