// The settings reader and their application: a record that reads and passes
// the checks is written into a runtime configuration, which keeps every value
// of the record and stays a configuration the generator takes; so is the
// whole configuration a core starts with.
#include <string>

#include "config.hpp"
#include "core_config.hpp"
#include "fuzz_check.hpp"
#include "settings.hpp"
#include "settings_apply.hpp"
#include "yaml.hpp"

using namespace quorvel;

namespace {

const GeneratedConfig& base_config() {
    static const GeneratedConfig config = [] {
        auto made = build_runtime_config("proxies:\n- {name: a, type: ss, server: 127.0.0.1, port: 1}\n", 54321,
                                         "secret", true);
        if (!made) std::abort();
        return *made;
    }();
    return config;
}

std::vector<std::string> texts_of(const yaml::Value* list) {
    std::vector<std::string> out;
    if (list == nullptr || !list->is_sequence()) return {"<not a list>"};
    for (const auto& item : list->items()) out.push_back(item.is_string() ? item.as_string() : "<not a text>");
    return out;
}

}  // namespace

QUORVEL_FUZZ_TARGET {
    auto settings = parse_core_settings_bytes(input);
    if (!settings) return;
    auto stored = core_settings_to_json(*settings);
    FUZZ_REQUIRE(stored.has_value());
    auto back = parse_core_settings_bytes(*stored);
    FUZZ_REQUIRE(back.has_value() && *back == *settings);

    auto applied = apply_core_settings(*settings, base_config().yaml);
    FUZZ_REQUIRE(applied.has_value() == validate_core_settings(*settings).has_value());
    if (!applied) return;
    auto config = yaml::parse(*applied);
    FUZZ_REQUIRE(config.has_value() && config->is_mapping());
    const yaml::Value* tun = config->get("tun");
    const yaml::Value* dns = config->get("dns");
    FUZZ_REQUIRE(tun != nullptr && dns != nullptr);
    FUZZ_REQUIRE(tun->get("stack")->as_string() == settings->stack);
    FUZZ_REQUIRE(tun->get("mtu")->as_int() == settings->mtu);
    FUZZ_REQUIRE(config->get("log-level")->as_string() == settings->log_level);
    FUZZ_REQUIRE(config->get("allow-lan")->as_bool() == settings->allow_lan);
    if (settings->dns.custom) {
        FUZZ_REQUIRE(texts_of(dns->get("nameserver")) == settings->dns.nameserver);
        FUZZ_REQUIRE(texts_of(dns->get("default-nameserver")) == settings->dns.bootstrap);
        FUZZ_REQUIRE(texts_of(dns->get("proxy-server-nameserver")) == settings->dns.proxy_nameserver);
        FUZZ_REQUIRE(texts_of(dns->get("direct-nameserver")) == settings->dns.direct_nameserver);
    }
    auto again = build_runtime_config(*applied, 54321, "secret", true);
    FUZZ_REQUIRE(again.has_value() && again->nodes == base_config().nodes && again->groups == base_config().groups);

    const CoreController controller{"secret", nullptr, 54321, 54322};
    for (bool probe : {false, true}) {
        auto started = core_start_config(base_config().yaml, controller, true, "global", *settings, probe);
        FUZZ_REQUIRE(started.has_value());
        auto start = yaml::parse(*started);
        FUZZ_REQUIRE(start.has_value() && start->is_mapping());
        FUZZ_REQUIRE(start->get("mode")->as_string() == "global");
        FUZZ_REQUIRE(start->get("mixed-port")->as_int() == 54322);
        FUZZ_REQUIRE(start->get("allow-lan")->as_bool() == (settings->allow_lan && !probe));
        FUZZ_REQUIRE(start->get("tun")->get("stack")->as_string() == settings->stack);
        auto listed = build_runtime_config(*started, 54321, "secret", true);
        FUZZ_REQUIRE(listed.has_value() && listed->nodes == base_config().nodes);
    }
}
