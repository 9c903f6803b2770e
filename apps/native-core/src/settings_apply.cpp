#include "settings_apply.hpp"

#include <utility>
#include <vector>

#include "yaml.hpp"

namespace quorvel {
namespace {

using yaml::Value;

constexpr std::string_view kInvalidConfiguration = "Invalid configuration";
constexpr std::string_view kCannotApply = "Cannot apply settings";

// The mapping under a top-level key, made when the key is absent (appended at
// the end) or null (in place). Anything else is not a configuration we made.
yaml::Mapping* section(yaml::Mapping& top, std::string_view key) {
    Value* value = top.find(key);
    if (value == nullptr) {
        top.insert(std::string(key), Value::mapping());
        value = top.find(key);
    } else if (value->is_null()) {
        *value = Value::mapping();
    }
    return value->is_mapping() ? &value->map() : nullptr;
}

Value texts(const std::vector<std::string>& list) {
    std::vector<Value> items;
    items.reserve(list.size());
    for (const std::string& text : list) items.emplace_back(text);
    return Value(std::move(items));
}

}  // namespace

Status apply_core_settings_to(const CoreSettings& settings, yaml::Mapping& top) {
    if (auto valid = validate_core_settings(settings); !valid) return std::unexpected(valid.error());

    yaml::Mapping* tun = section(top, "tun");
    if (tun == nullptr) return fail(std::string(kInvalidConfiguration));
    tun->set("stack", Value(settings.stack));
    tun->set("mtu", Value(static_cast<int>(settings.mtu)));
    top.set("ipv6", Value(settings.ipv6));
    top.set("allow-lan", Value(settings.allow_lan));
    top.set("bind-address", Value(settings.allow_lan ? "0.0.0.0" : "127.0.0.1"));

    yaml::Mapping* dns = section(top, "dns");
    if (dns == nullptr) return fail(std::string(kInvalidConfiguration));
    dns->set("ipv6", Value(settings.ipv6));
    if (settings.dns.custom) {
        dns->set("enhanced-mode", Value(settings.dns.mode));
        dns->set("nameserver", texts(settings.dns.nameserver));
        dns->set("default-nameserver", texts(settings.dns.bootstrap));
        dns->set("proxy-server-nameserver", texts(settings.dns.proxy_nameserver));
        dns->set("direct-nameserver", texts(settings.dns.direct_nameserver));
    }
    top.set("log-level", Value(settings.log_level));
    return {};
}

Result<std::string> apply_core_settings(const CoreSettings& settings, std::string_view config) {
    if (auto valid = validate_core_settings(settings); !valid) return std::unexpected(valid.error());

    auto parsed = yaml::parse(config);
    if (!parsed || !parsed->is_mapping()) return fail(std::string(kInvalidConfiguration));
    if (auto applied = apply_core_settings_to(settings, parsed->map()); !applied) {
        return std::unexpected(std::move(applied.error()));
    }
    auto text = yaml::emit(*parsed);
    if (!text) return fail(std::string(kCannotApply));
    return std::move(*text);
}

}  // namespace quorvel
