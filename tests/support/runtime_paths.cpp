#include "runtime_paths.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "api_transport.hpp"
#include "config.hpp"
#include "core_config.hpp"
#include "settings_apply.hpp"
#include "subscription_expand.hpp"
#include "yaml.hpp"

namespace quorvel::test {

namespace {

std::string outcome(const Result<std::string>& result) {
    return result ? "text:\n" + *result : "error: " + result.error();
}

std::string outcome(const Result<GeneratedConfig>& result) {
    if (!result) return "error: " + result.error();
    std::string text = "text:\n" + result->yaml + "nodes:";
    for (const Node& node : result->nodes) text += " " + node.name + "/" + node.kind;
    text += "\ngroups:";
    for (const Group& group : result->groups) {
        text += " " + group.name + "[";
        for (const std::string& member : group.members) text += member + ",";
        text += "]";
    }
    return text;
}

// "prepare": the expansion, then the preview generated from it.
Result<GeneratedConfig> preview_through_text(std::string_view subscription) {
    auto expanded = expand_subscription(subscription);
    if (!expanded) return fail(expanded.error());
    return build_runtime_config(*expanded, 0, "quorvel-preview-secret", false);
}

Result<GeneratedConfig> preview_on_tree(std::string_view subscription) {
    auto expanded = expand_subscription_document(subscription);
    if (!expanded) return fail(expanded.error());
    return build_runtime_config(ReadSubscription{std::move(expanded->document), expanded->text.size()}, 0,
                                "quorvel-preview-secret", false);
}

}  // namespace

Result<std::string> core_start_config_in_three_passes(std::string_view stored, const CoreController& controller,
                                                      bool tun, const std::string& mode,
                                                      Result<CoreSettings> settings, bool probe) {
    auto generated = build_runtime_config(stored, controller.controller_port, controller.secret, tun);
    if (!generated) return fail(generated.error());
    if (!settings) return fail(settings.error());
    if (probe) settings->allow_lan = false;
    auto applied = apply_core_settings(*settings, generated->yaml);
    if (!applied) return fail(applied.error());

    auto document = yaml::parse(*applied);
    if (!document || !document->is_mapping()) return fail("Invalid Windows core configuration");
    yaml::Mapping& top = document->map();
    top.set("mode", yaml::Value(mode));
    top.set("mixed-port", yaml::Value(static_cast<std::int64_t>(controller.mixed_port)));
    top.set("bind-address", yaml::Value(settings->allow_lan ? "*" : "127.0.0.1"));
    if (tun) {
        set_nested(top, "tun", "device", yaml::Value(tun_device_name(controller.controller_port)));
        set_nested(top, "dns", "listen", yaml::Value("127.0.0.1:0"));
    }
    auto text = yaml::emit(*document);
    if (!text) return fail("Cannot serialize Windows core config");
    return text;
}

Result<std::string> worker_config_in_two_passes(std::string_view node_config, const CoreController& controller,
                                                const std::string& password) {
    const std::string invalid(api_codes::kConfigInvalid);
    auto generated = build_runtime_config(node_config, controller.controller_port, controller.secret, false);
    if (!generated) return fail(invalid);
    auto document = yaml::parse(generated->yaml);
    if (!document || !document->is_mapping()) return fail(invalid);
    yaml::Mapping& top = document->map();
    top.set("mode", yaml::Value("global"));
    top.set("mixed-port", yaml::Value(static_cast<std::int64_t>(controller.mixed_port)));
    top.set("skip-auth-prefixes", yaml::Value::sequence());
    top.set("authentication", yaml::Value(std::vector<yaml::Value>{yaml::Value("internal:" + password)}));
    auto text = yaml::emit(*document);
    if (!text) return fail(invalid);
    return text;
}

void expect_one_tree_matches_passes(std::string_view stored, const std::string& label) {
    CoreSettings custom = default_core_settings();
    custom.allow_lan = true;
    custom.ipv6 = false;
    custom.stack = "gvisor";
    custom.mtu = 9000;
    custom.log_level = "debug";
    custom.dns.custom = true;
    custom.dns.mode = "redir-host";
    custom.dns.nameserver = {"https://1.1.1.1/dns-query", "tls://dns.example:853"};
    custom.dns.direct_nameserver = {"udp://9.9.9.9"};
    CoreSettings unchecked = default_core_settings();
    unchecked.mtu = 1;

    struct Case {
        const char* name;
        CoreController controller;
        bool tun;
        std::string mode;
        Result<CoreSettings> settings;
        bool probe;
    };
    const std::vector<Case> cases = {
        {"defaults", {"6f1d0c3e-7e0b-4a47-9d2c-8b1c6f0a9e21", nullptr, 54321, 54322}, false, "rule",
         default_core_settings(), false},
        {"custom settings, TUN", {"s", nullptr, 1, 65535}, true, "global", custom, false},
        {"probe core", {"s", nullptr, 40000, 40001}, true, "direct", custom, true},
        {"settings that fail their checks", {"s", nullptr, 2, 3}, false, "rule", unchecked, false},
        {"settings that could not be read", {"s", nullptr, 2, 3}, false, "rule",
         fail("Invalid core settings"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(core_start_config(stored, c.controller, c.tun, c.mode, c.settings, c.probe)),
                  outcome(core_start_config_in_three_passes(stored, c.controller, c.tun, c.mode, c.settings, c.probe)))
            << label << " / " << c.name;
    }
    const CoreController worker{"w", nullptr, 50000, 50001};
    const std::string password = "0123456789abcdef0123456789abcdef";
    WorkerSpec spec;
    spec.node_config = std::string(stored);
    EXPECT_EQ(outcome(worker_config(spec, worker, password)),
              outcome(worker_config_in_two_passes(stored, worker, password)))
        << label << " / worker";
    // Node providers would be downloaded; the generator's side of those is
    // the same as without them.
    if (stored.find("proxy-providers") == std::string_view::npos) {
        EXPECT_EQ(outcome(preview_on_tree(stored)), outcome(preview_through_text(stored))) << label << " / prepare";
    }
}

}  // namespace quorvel::test
