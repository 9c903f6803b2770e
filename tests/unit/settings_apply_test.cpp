#include "settings_apply.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config.hpp"
#include "yaml.hpp"
#include "yaml_values.hpp"

namespace quorvel {
namespace {

std::string generated() {
    auto config = build_runtime_config("proxies: [{name: a, type: ss}]\n", 54321, "secret", false);
    EXPECT_TRUE(config) << config.error();
    return config ? config->yaml : std::string();
}

yaml::Value applied(const CoreSettings& settings, const std::string& text) {
    auto result = apply_core_settings(settings, text);
    EXPECT_TRUE(result) << result.error();
    if (!result) return {};
    auto value = yaml::parse(*result);
    EXPECT_TRUE(value) << *result;
    return value ? *value : yaml::Value();
}

using test::keys_of;
using test::texts_of;

TEST(ApplyCoreSettings, DefaultsOnGeneratedConfiguration) {
    const std::string text = generated();
    const yaml::Value before = *yaml::parse(text);
    const yaml::Value out = applied(default_core_settings(), text);

    EXPECT_EQ(keys_of(out), keys_of(before));
    const yaml::Value& tun = *out.get("tun");
    std::vector<std::string> tun_keys = keys_of(*before.get("tun"));
    tun_keys.push_back("mtu");
    EXPECT_EQ(keys_of(tun), tun_keys);
    EXPECT_EQ(tun.get("stack")->as_string(), "mixed");
    EXPECT_EQ(tun.get("mtu")->as_int(), 1500);
    EXPECT_TRUE(out.get("ipv6")->as_bool());
    EXPECT_FALSE(out.get("allow-lan")->as_bool());
    EXPECT_EQ(out.get("bind-address")->as_string(), "127.0.0.1");
    EXPECT_TRUE(out.get("dns")->get("ipv6")->as_bool());
    EXPECT_EQ(out.get("log-level")->as_string(), "warning");
    // With custom DNS off the generator's resolvers stay.
    EXPECT_EQ(*out.get("dns"), *before.get("dns"));
    // Everything else is untouched.
    for (const char* key : {"proxies", "proxy-groups", "rules", "external-controller", "secret", "profile"}) {
        EXPECT_EQ(*out.get(key), *before.get(key)) << key;
    }
}

// The generator's built-in resolvers are the record's defaults, so turning
// custom DNS on without editing the lists changes nothing the core sees.
TEST(ApplyCoreSettings, GeneratorResolversEqualTheDefaultRecord) {
    const yaml::Value dns = *yaml::parse(generated())->get("dns");
    const DnsSettings defaults = default_dns_settings();
    EXPECT_EQ(texts_of(*dns.get("nameserver")), defaults.nameserver);
    EXPECT_EQ(texts_of(*dns.get("default-nameserver")), defaults.bootstrap);
    EXPECT_EQ(texts_of(*dns.get("proxy-server-nameserver")), defaults.proxy_nameserver);
    EXPECT_EQ(dns.get("enhanced-mode")->as_string(), defaults.mode);
}

TEST(ApplyCoreSettings, RecordFieldsReachTheirKeys) {
    CoreSettings settings = default_core_settings();
    settings.stack = "gvisor";
    settings.mtu = 9000;
    settings.ipv6 = false;
    settings.allow_lan = true;
    settings.log_level = "debug";
    const yaml::Value out = applied(settings, generated());
    EXPECT_EQ(out.get("tun")->get("stack")->as_string(), "gvisor");
    EXPECT_EQ(out.get("tun")->get("mtu")->as_int(), 9000);
    EXPECT_FALSE(out.get("ipv6")->as_bool());
    EXPECT_FALSE(out.get("dns")->get("ipv6")->as_bool());
    EXPECT_TRUE(out.get("allow-lan")->as_bool());
    EXPECT_EQ(out.get("bind-address")->as_string(), "0.0.0.0");
    EXPECT_EQ(out.get("log-level")->as_string(), "debug");
}

TEST(ApplyCoreSettings, CustomDnsReplacesListsInPlace) {
    CoreSettings settings = default_core_settings();
    settings.dns.custom = true;
    settings.dns.mode = "redir-host";
    settings.dns.nameserver = {"https://127.0.0.2/dns-query", "tls://[::2]:853"};
    settings.dns.bootstrap = {"127.0.0.2"};
    settings.dns.proxy_nameserver = {};
    settings.dns.direct_nameserver = {};
    const std::string text = generated();
    const yaml::Value before = *yaml::parse(text);
    const yaml::Value out = applied(settings, text);
    const yaml::Value& dns = *out.get("dns");
    std::vector<std::string> keys = keys_of(*before.get("dns"));
    keys.push_back("direct-nameserver");
    EXPECT_EQ(keys_of(dns), keys);
    EXPECT_EQ(dns.get("enhanced-mode")->as_string(), "redir-host");
    EXPECT_EQ(texts_of(*dns.get("nameserver")), settings.dns.nameserver);
    EXPECT_EQ(texts_of(*dns.get("default-nameserver")), settings.dns.bootstrap);
    ASSERT_TRUE(dns.get("proxy-server-nameserver")->is_sequence());
    EXPECT_TRUE(dns.get("proxy-server-nameserver")->items().empty());
    ASSERT_TRUE(dns.get("direct-nameserver")->is_sequence());
    EXPECT_TRUE(dns.get("direct-nameserver")->items().empty());
}

TEST(ApplyCoreSettings, MissingOrNullSectionsAreMade) {
    const yaml::Value out = applied(default_core_settings(), "proxies: []\ndns: ~\nipv6: [old]\n");
    EXPECT_EQ(keys_of(out),
              (std::vector<std::string>{"proxies", "dns", "ipv6", "tun", "allow-lan", "bind-address", "log-level"}));
    EXPECT_EQ(keys_of(*out.get("tun")), (std::vector<std::string>{"stack", "mtu"}));
    EXPECT_EQ(keys_of(*out.get("dns")), std::vector<std::string>{"ipv6"});
    EXPECT_TRUE(out.get("ipv6")->as_bool());
}

TEST(ApplyCoreSettings, Failures) {
    CoreSettings bad = default_core_settings();
    bad.mtu = 100;
    struct Case {
        CoreSettings settings;
        std::string text;
        std::string error;
    };
    const std::vector<Case> cases = {
        {bad, generated(), "MTU must be between 1280 and 9000"},
        {bad, "{{{ not yaml", "MTU must be between 1280 and 9000"},
        {default_core_settings(), "", "Invalid configuration"},
        {default_core_settings(), "a: 1\n---\nb: 2\n", "Invalid configuration"},
        {default_core_settings(), "- a\n", "Invalid configuration"},
        {default_core_settings(), "tun: [1]\n", "Invalid configuration"},
        {default_core_settings(), "dns: text\n", "Invalid configuration"},
    };
    for (const Case& c : cases) {
        auto result = apply_core_settings(c.settings, c.text);
        EXPECT_EQ(result ? "<success>" : result.error(), c.error) << c.text;
    }
}

}  // namespace
}  // namespace quorvel
