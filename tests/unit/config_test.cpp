#include "config.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime_paths.hpp"
#include "yaml.hpp"
#include "yaml_values.hpp"

namespace quorvel {
namespace {

const std::string kNotYaml = "订阅不是有效的 Clash YAML 配置";
const std::string kBadNodeName = "节点名称为空、保留或重复";
const std::string kBadGroupName = "策略组名称为空或重复";
const std::string kNoNodes = "订阅没有可用节点";
const std::string kNoSelectGroup = "订阅没有可手动选择的出口组";
const std::string kLocalFile = "订阅包含不允许的本机文件引用";
const std::string kKeyNotInline = "订阅私钥必须为内联内容";
const std::string kPathKey = "订阅包含不允许的文件路径参数";

const std::vector<std::string> kFixedKeys = {
    "unified-delay", "mixed-port", "allow-lan", "bind-address", "mode", "log-level",
    "ipv6", "external-controller", "secret", "profile", "tun", "dns"};

const std::string kWgKey = "YNXtAzepDqRv9H52osJVDQnznT5AL11eVTJLnYRqDnc=";  // 44 bytes
// A P-256 key as the core takes it for a masque node: base64 of its DER, in
// the EC form (short length) and in the PKCS #8 form (long length).
const std::string kMasqueKey =
    "MHcCAQEEIBXHO+3Wkw+nIB+8LS1oNKHOabWqfD/f4V6iq2cD7AwMoAoGCCqGSM49AwEHoUQDQgAEHvcevEwWRl8vtvbtqLdB"
    "82GH8anHacdm6ns12hr5hVy07fkVHC50rnDli6rN8b8k7kFLK7CKfDs9L6DaAXno2A==";
const std::string kMasquePkcs8Key =
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgFcc77daTD6cgH7wtLWg0oc5ptap8P9/hXqKrZwPsDAyhRANC"
    "AAQe9x68TBZGXy+29u2ot0HzYYfxqcdpx2bqezXaGvmFXLTt+RUcLnSucOWLqs3xvyTuQUsrsIp8Oz0voNoBeejY";

yaml::Value read(const std::string& text) {
    auto value = yaml::parse(text);
    EXPECT_TRUE(value.has_value()) << (value ? "" : value.error()) << "\n" << text;
    return value ? *value : yaml::Value();
}

using test::keys_of;
using test::texts_of;

std::vector<std::string> with_fixed(std::vector<std::string> keys) {
    keys.insert(keys.end(), kFixedKeys.begin(), kFixedKeys.end());
    return keys;
}

// Every document these tests generate from also goes through the paths that
// compose later steps on the generator's tree, which must give what the steps
// give on its text. (Documents near the size cap have their own test in the
// core-config suite; here they would only cost time.)
Result<GeneratedConfig> generate(const std::string& text, std::uint16_t port = 0, bool tun = false) {
    if (text.size() < 1024 * 1024) test::expect_one_tree_matches_passes(text, text.substr(0, 200));
    return build_runtime_config(text, port, "placeholder", tun);
}

std::string error_of(const std::string& text) {
    auto result = generate(text);
    return result ? std::string("<success>") : result.error();
}

// A bare list of proxies gets the fallback group and a catch-all rule to it.
TEST(BuildRuntimeConfig, BareProxyListGetsFallbackGroupAndMatchRule) {
    auto result = generate("proxies:\n  - {name: a, type: ss, server: 127.0.0.1, port: 1}\n");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->nodes, (std::vector<Node>{{"a", "ss"}}));
    EXPECT_EQ(result->groups, (std::vector<Group>{{"Quorvel", {"a"}}}));

    const yaml::Value out = read(result->yaml);
    EXPECT_EQ(keys_of(out), with_fixed({"proxies", "proxy-groups", "rules"}));
    ASSERT_TRUE(out.get("proxy-groups") && out.get("proxy-groups")->is_sequence());
    const yaml::Value& group = out.get("proxy-groups")->items().at(0);
    EXPECT_EQ(keys_of(group), (std::vector<std::string>{"name", "proxies", "type"}));
    EXPECT_EQ(group.get("name")->as_string(), "Quorvel");
    EXPECT_EQ(texts_of(*group.get("proxies")), std::vector<std::string>{"a"});
    EXPECT_EQ(group.get("type")->as_string(), "select");
    EXPECT_EQ(texts_of(*out.get("rules")), std::vector<std::string>{"MATCH,Quorvel"});
}

TEST(BuildRuntimeConfig, OwnRulesAndGroupsAreKeptAndFirstGroupIsTheRuleTarget) {
    auto kept = generate(
        "rules: []\nproxies: [{name: a, type: ss}]\nproxy-groups: [{name: G, type: select, proxies: [a]}]\n");
    ASSERT_TRUE(kept) << kept.error();
    const yaml::Value out = read(kept->yaml);
    EXPECT_EQ(keys_of(out), with_fixed({"proxies", "proxy-groups", "rules"}));
    EXPECT_TRUE(out.get("rules")->items().empty());

    auto added = generate(
        "proxies: [{name: a, type: ss}]\n"
        "proxy-groups: [{name: auto, type: url-test, proxies: [a]}, {name: G, type: select, proxies: [a]}]\n");
    ASSERT_TRUE(added) << added.error();
    EXPECT_EQ(texts_of(*read(added->yaml).get("rules")), std::vector<std::string>{"MATCH,G"});
}

TEST(BuildRuntimeConfig, GeneralSettingsOfTheSubscriptionAreReplaced) {
    auto result = build_runtime_config(
        "mixed-port: 7890\nexternal-controller: 0.0.0.0:9090\nsecret: theirs\nallow-lan: true\n"
        "dns: {enable: false}\ntun: {enable: true}\nmode: global\nlog-level: debug\n"
        "external-ui: /tmp/ui\nsniffer: {enable: true}\nproxies: [{name: a, type: ss}]\n",
        54321, "s3cret", false);
    ASSERT_TRUE(result) << result.error();
    const yaml::Value out = read(result->yaml);
    EXPECT_EQ(keys_of(out), with_fixed({"proxies", "sniffer", "proxy-groups", "rules"}));
    EXPECT_EQ(out.get("mixed-port")->as_int(), 0);
    EXPECT_TRUE(out.get("unified-delay")->as_bool());
    EXPECT_FALSE(out.get("allow-lan")->as_bool());
    EXPECT_EQ(out.get("bind-address")->as_string(), "127.0.0.1");
    EXPECT_EQ(out.get("mode")->as_string(), "rule");
    EXPECT_EQ(out.get("log-level")->as_string(), "warning");
    EXPECT_TRUE(out.get("ipv6")->as_bool());
    EXPECT_EQ(out.get("external-controller")->as_string(), "127.0.0.1:54321");
    EXPECT_EQ(out.get("secret")->as_string(), "s3cret");
    EXPECT_EQ(keys_of(*out.get("profile")), (std::vector<std::string>{"store-fake-ip", "store-selected"}));
    EXPECT_FALSE(out.get("profile")->get("store-fake-ip")->as_bool());
    EXPECT_FALSE(out.get("profile")->get("store-selected")->as_bool());

    const yaml::Value& tun = *out.get("tun");
    EXPECT_EQ(keys_of(tun), (std::vector<std::string>{"auto-detect-interface", "auto-route", "device", "dns-hijack",
                                                      "enable", "inet6-address", "route-exclude-address", "stack",
                                                      "strict-route"}));
    EXPECT_TRUE(tun.get("auto-detect-interface")->as_bool());
    EXPECT_TRUE(tun.get("auto-route")->as_bool());
    EXPECT_EQ(tun.get("device")->as_string(), "utun421");
    EXPECT_EQ(texts_of(*tun.get("dns-hijack")), (std::vector<std::string>{"any:53", "tcp://any:53"}));
    EXPECT_FALSE(tun.get("enable")->as_bool());
    EXPECT_EQ(texts_of(*tun.get("inet6-address")), std::vector<std::string>{"fdfe:ed00:d431::1/126"});
    EXPECT_EQ(texts_of(*tun.get("route-exclude-address")),
              (std::vector<std::string>{"0.0.0.0/8", "10.0.0.0/8", "127.0.0.0/8", "169.254.0.0/16", "172.16.0.0/12",
                                        "192.168.0.0/16", "224.0.0.0/4", "255.255.255.255/32", "fc00::/7",
                                        "fe80::/10", "ff00::/8"}));
    EXPECT_EQ(tun.get("stack")->as_string(), "mixed");
    EXPECT_FALSE(tun.get("strict-route")->as_bool());

    const yaml::Value& dns = *out.get("dns");
    EXPECT_EQ(keys_of(dns), (std::vector<std::string>{"default-nameserver", "enable", "enhanced-mode",
                                                      "fake-ip-range", "ipv6", "listen", "nameserver",
                                                      "proxy-server-nameserver"}));
    EXPECT_TRUE(dns.get("enable")->as_bool());
    EXPECT_EQ(dns.get("enhanced-mode")->as_string(), "fake-ip");
    EXPECT_EQ(dns.get("fake-ip-range")->as_string(), "198.19.0.1/16");
    EXPECT_TRUE(dns.get("ipv6")->as_bool());
    EXPECT_EQ(dns.get("listen")->as_string(), "127.0.0.1:0");
    EXPECT_EQ(dns.get("default-nameserver")->items().size(), 3u);
    const auto nameservers = texts_of(*dns.get("nameserver"));
    ASSERT_EQ(nameservers.size(), 3u);
    EXPECT_EQ(texts_of(*dns.get("proxy-server-nameserver")),
              (std::vector<std::string>{nameservers[0], nameservers[1]}));
}

TEST(BuildRuntimeConfig, ControllerPortAndTunChoiceShapeTheTunAndDnsBlocks) {
    struct Case {
        std::uint16_t port;
        bool tun;
        std::string controller, device, address, listen;
    };
    for (const Case& c : std::vector<Case>{
             {0, false, "127.0.0.1:0", "utun100", "fdfe:ed00:0::1/126", "127.0.0.1:0"},
             {54321, true, "127.0.0.1:54321", "utun421", "fdfe:ed00:d431::1/126", "127.0.0.1:53"},
             {65535, true, "127.0.0.1:65535", "utun635", "fdfe:ed00:ffff::1/126", "127.0.0.1:53"},
             {1000, false, "127.0.0.1:1000", "utun100", "fdfe:ed00:3e8::1/126", "127.0.0.1:0"},
         }) {
        auto result = build_runtime_config("proxies: [{name: a, type: ss}]\n", c.port, "x", c.tun);
        ASSERT_TRUE(result) << result.error();
        const yaml::Value out = read(result->yaml);
        EXPECT_EQ(out.get("external-controller")->as_string(), c.controller);
        EXPECT_EQ(out.get("tun")->get("device")->as_string(), c.device);
        EXPECT_EQ(out.get("tun")->get("inet6-address")->items().at(0).as_string(), c.address);
        EXPECT_EQ(out.get("tun")->get("enable")->as_bool(), c.tun);
        EXPECT_EQ(out.get("dns")->get("listen")->as_string(), c.listen);
    }
}

TEST(BuildRuntimeConfig, SecretThatLooksLikeAnotherTypeStaysText) {
    for (const std::string secret : {"123", "true", "null", "0x1F", "", "a: b", "# c"}) {
        auto result = build_runtime_config("proxies: [{name: a, type: ss}]\n", 1, secret, false);
        ASSERT_TRUE(result) << result.error();
        const yaml::Value* written = read(result->yaml).get("secret");
        ASSERT_TRUE(written != nullptr && written->is_string()) << secret;
        EXPECT_EQ(written->as_string(), secret);
    }
}

TEST(BuildRuntimeConfig, DocumentsThatAreNotOneMapping) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", kNotYaml},
        {"# only a comment\n", kNotYaml},
        {"proxies: []\n---\nrules: []\n", kNotYaml},
        {"proxies: []\nproxies: []\n", kNotYaml},
        {"proxies: [a, b\n", kNotYaml},
        {"proxies:\n  - name: a\n    name: b\n", kNotYaml},
        {"- proxies\n", "订阅必须是完整 Clash 配置"},
        {"just text\n", "订阅必须是完整 Clash 配置"},
        {"proxies: [{name: a, type: direct}]\n", kNoNodes},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(error_of(text), message) << text;
}

TEST(BuildRuntimeConfig, SizeLimitIsExactlyEightMebibytes) {
    std::string text = "proxies: [{name: a, type: ss}]\n#";
    text.resize(kMaxConfigBytes, 'x');
    auto at_limit = generate(text);
    EXPECT_TRUE(at_limit) << at_limit.error();
    text.push_back('x');
    EXPECT_EQ(error_of(text), "订阅超过 8 MiB 限制");
}

TEST(BuildRuntimeConfig, OutputOverTheLimitIsRefused) {
    // Aliases let a small subscription stand for a large configuration.
    std::string text = "sniffer:\n  big: &b \"" + std::string(100 * 1024, 'x') + "\"\n  copies: [";
    for (int i = 0; i < 90; ++i) text += "*b,";
    text += "*b]\nproxies: [{name: a, type: ss}]\n";
    EXPECT_EQ(error_of(text), "生成的运行配置超过 8 MiB 限制");
}

TEST(BuildRuntimeConfig, NodeNames) {
    struct Case {
        std::string proxies;
        std::string error;  // empty: accepted
    };
    const std::vector<Case> cases = {
        {"[{name: DIRECT, type: ss}]", kBadNodeName},
        {"[{name: REJECT, type: ss}]", kBadNodeName},
        {"[{name: GLOBAL, type: ss}]", kBadNodeName},
        {"[{name: Quorvel, type: ss}]", kBadNodeName},
        {"[{name: direct, type: ss}, {name: quorvel, type: ss}]", ""},
        {"[{name: '', type: ss}]", kBadNodeName},
        {"[{type: ss}]", kBadNodeName},
        {"[{name: a}]", kBadNodeName},
        {"[{name: a, type: 5}]", kBadNodeName},
        {"[{name: 5, type: ss}]", kBadNodeName},
        {"[{name: a, type: ss}, {name: a, type: vmess}]", kBadNodeName},
        {"[{name: d, type: direct}, {name: d, type: ss}]", kBadNodeName},
        {"[a-scalar]", kBadNodeName},
        {"[{name: a, type: ss}, {name: A, type: ss}]", ""},
        {"[!!map {name: a, type: ss}]", ""},
        // Merge keys are not applied, so the type inherited through one is missing.
        {"[{name: a, <<: {type: ss}}]", kBadNodeName},
    };
    for (const Case& c : cases) {
        const std::string got = error_of("proxies: " + c.proxies + "\n");
        EXPECT_EQ(got, c.error.empty() ? "<success>" : c.error) << c.proxies;
    }
}

TEST(BuildRuntimeConfig, OnlyRealProxiesAreListedButEveryNameIsTaken) {
    auto result = generate(
        "proxies: [{name: b, type: dns}, {name: c, type: direct}, {name: d, type: reject}, {name: a, type: ss},"
        " {name: w, type: wireguard, private-key: " + kWgKey + "}]\n");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->nodes, (std::vector<Node>{{"a", "ss"}, {"w", "wireguard"}}));
    EXPECT_EQ(result->groups, (std::vector<Group>{{"Quorvel", {"a", "w"}}}));

    EXPECT_EQ(error_of("proxies: [{name: a, type: ss}, {name: c, type: direct}]\n"
                       "proxy-groups: [{name: c, type: select, proxies: [a]}]\n"),
              kBadGroupName);
}

TEST(BuildRuntimeConfig, Groups) {
    const std::string proxies = "proxies: [{name: a, type: ss}, {name: b, type: ss}]\n";
    struct Case {
        std::string groups;
        std::string error;
        std::vector<Group> listed;
    };
    const std::vector<Case> cases = {
        {"[{name: a, type: select, proxies: [a]}]", kBadGroupName, {}},
        {"[{name: G, type: select}, {name: G, type: select}]", kBadGroupName, {}},
        {"[{name: '', type: select}]", kBadGroupName, {}},
        {"[{type: select, proxies: [a]}]", kBadGroupName, {}},
        {"[{name: GLOBAL, type: select, proxies: [a]}]", "", {{"GLOBAL", {"a"}}}},
        {"[{name: Quorvel, type: select, proxies: [b]}]", "", {{"Quorvel", {"b"}}}},
        {"[{name: U, type: url-test, proxies: [a]}, {name: F, type: fallback, proxies: [a]}]", kNoSelectGroup, {}},
        {"[{name: S, type: Select, proxies: [a]}]", kNoSelectGroup, {}},
        {"[]", kNoSelectGroup, {}},
        {"{G: {type: select}}", kNoSelectGroup, {}},
        {"!!seq [{name: G, type: select, proxies: [a]}]", kNoSelectGroup, {}},
        // Members are not checked: unknown names, repeats and other groups stay.
        {"[{name: S, type: select, proxies: [b, a, b, 7, {x: 1}, nobody, U]}, {name: U, type: url-test}]",
         "",
         {{"S", {"b", "a", "b", "nobody", "U"}}}},
        {"[{name: S, type: select}, {name: T, type: select, proxies: !x [a]}]", "", {{"S", {}}, {"T", {"a"}}}},
    };
    for (const Case& c : cases) {
        auto result = generate(proxies + "proxy-groups: " + c.groups + "\n");
        if (!c.error.empty()) {
            EXPECT_EQ(result ? "<success>" : result.error(), c.error) << c.groups;
        } else {
            ASSERT_TRUE(result) << c.groups << ": " << result.error();
            EXPECT_EQ(result->groups, c.listed) << c.groups;
            EXPECT_EQ(keys_of(read(result->yaml)), with_fixed({"proxies", "proxy-groups", "rules"}));
        }
    }
}

TEST(BuildRuntimeConfig, ProxiesThatAreNotAPlainListAreNotListed) {
    EXPECT_EQ(error_of("proxies: {a: {name: a, type: ss}}\n"), kNoNodes);
    EXPECT_EQ(error_of("proxies: !custom [{name: a, type: ss}]\n"), kNoNodes);
    EXPECT_EQ(error_of("proxies: ~\n"), kNoNodes);
    EXPECT_EQ(error_of("rules: [MATCH,DIRECT]\n"), kNoNodes);
}

TEST(BuildRuntimeConfig, ProviderOnlySubscriptions) {
    const std::string provider =
        "proxy-providers:\n  p: {type: http, url: 'https://127.0.0.1/p.yaml'}\n";
    auto result = generate(provider + "proxy-groups: [{name: G, type: select, proxies: [x, y]}]\n");
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->nodes.empty());
    EXPECT_EQ(result->groups, (std::vector<Group>{{"G", {"x", "y"}}}));

    EXPECT_EQ(error_of(provider), "provider 订阅必须包含可选择的策略组");
    // Any "proxy-providers" key, whatever it holds, stands in for nodes.
    EXPECT_EQ(error_of("proxy-providers: ~\n"), "provider 订阅必须包含可选择的策略组");
    EXPECT_EQ(error_of("proxy-providers: []\nproxy-groups: [{name: G, type: url-test}]\n"), kNoSelectGroup);
}

TEST(BuildRuntimeConfig, ProviderCacheFilesMoveIntoTheWorkingFolder) {
    auto result = generate(
        "rule-providers:\n"
        "  r0: {type: http, url: 'https://127.0.0.1/r0', behavior: domain}\n"
        "  r1: {path: /etc/passwd, type: http, url: 'https://127.0.0.1/r1', behavior: ipcidr, interval: 60}\n"
        "proxy-providers:\n"
        "  p0: {type: http, path: 'C:\\Windows\\system.ini', url: 'https://127.0.0.1/p0', interval: 3600}\n"
        "proxies: [{name: a, type: ss}]\n");
    ASSERT_TRUE(result) << result.error();
    const yaml::Value out = read(result->yaml);
    EXPECT_EQ(keys_of(out), with_fixed({"proxies", "rule-providers", "proxy-providers", "proxy-groups", "rules"}));

    const yaml::Value& r0 = *out.get("rule-providers")->get("r0");
    EXPECT_EQ(keys_of(r0), (std::vector<std::string>{"type", "url", "behavior", "path"}));
    EXPECT_EQ(r0.get("path")->as_string(), "./providers/rule-providers-0.yaml");
    // Removing a key moves the mapping's last key into its place.
    const yaml::Value& r1 = *out.get("rule-providers")->get("r1");
    EXPECT_EQ(keys_of(r1), (std::vector<std::string>{"interval", "type", "url", "behavior", "path"}));
    EXPECT_EQ(r1.get("path")->as_string(), "./providers/rule-providers-1.yaml");
    const yaml::Value& p0 = *out.get("proxy-providers")->get("p0");
    EXPECT_EQ(keys_of(p0), (std::vector<std::string>{"type", "interval", "url", "path"}));
    EXPECT_EQ(p0.get("path")->as_string(), "./providers/proxy-providers-0.yaml");
}

TEST(BuildRuntimeConfig, ProviderChecks) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"p: {type: http, url: 'http://127.0.0.1/p'}", "provider 必须使用 HTTPS"},
        {"p: {type: http, url: 'HTTPS://127.0.0.1/p'}", "provider 必须使用 HTTPS"},
        {"p: {type: http, url: 'https:/'}", "provider 必须使用 HTTPS"},
        {"p: {type: http, url: 'https://'}", ""},
        {"p: {type: file, path: ./p.yaml}", "第一版仅支持 HTTPS provider"},
        {"p: {type: HTTP, url: 'https://127.0.0.1/p'}", "第一版仅支持 HTTPS provider"},
        {"p: {url: 'https://127.0.0.1/p'}", "第一版仅支持 HTTPS provider"},
        {"p: {type: http}", "provider 缺少 URL"},
        {"p: {type: http, url: [https://127.0.0.1]}", "provider 缺少 URL"},
        {"p: https://127.0.0.1/p", "无效的 provider 配置"},
        {"p: ~", "无效的 provider 配置"},
        {"p: !!map {type: http, url: 'http://127.0.0.1/p'}", "provider 必须使用 HTTPS"},
        {"p: {type: !!str http, url: !!str 'https://127.0.0.1/p'}", ""},
        {"p: {type: http, url: 'https://127.0.0.1/p', health-check: {cache-path: /tmp/x}}", kPathKey},
        {"p: {type: http, url: 'https://127.0.0.1/p', override: {ca: /etc/ca.pem}}", kLocalFile},
    };
    for (const auto& [entry, error] : cases) {
        const std::string text = "proxies: [{name: a, type: ss}]\nproxy-providers:\n  " + entry + "\n";
        EXPECT_EQ(error_of(text), error.empty() ? "<success>" : error) << entry;
    }
    // A provider section written under a tag is checked all the same; one that
    // is not a mapping at all is copied as it is.
    EXPECT_EQ(error_of("proxies: [{name: a, type: ss}]\n"
                       "rule-providers: !custom {r: {type: http, url: 'http://127.0.0.1/r'}}\n"),
              "provider 必须使用 HTTPS");
    auto sequence = generate("proxies: [{name: a, type: ss}]\nrule-providers: [{type: file, path: /etc/x}]\n");
    ASSERT_TRUE(sequence) << sequence.error();
    EXPECT_EQ(read(sequence->yaml).get("rule-providers")->items().at(0).get("path")->as_string(), "/etc/x");
}

TEST(BuildRuntimeConfig, InlineCertificatesAndKeys) {
    struct Case {
        std::string proxy;  // extra keys of a proxy of type ss, or a whole proxy
        std::string error;
    };
    const std::vector<Case> cases = {
        {"{name: a, type: ss, ca: /etc/ssl/ca.pem}", kLocalFile},
        {"{name: a, type: ss, ca-str: C:\\\\ca.crt}", kLocalFile},
        {"{name: a, type: ss, certificate: ./client.crt}", kLocalFile},
        {"{name: a, type: ss, ca-str: " + std::string("\"") + "x-----BEGIN CERTIFICATE-----y\"}", ""},
        {"{name: a, type: ss, ca: \"-----BEGIN PRIVATE KEY-----\"}", kLocalFile},
        {"{name: a, type: ss, ca: 5}", ""},
        {"{name: a, type: ss, ca: {nested: /etc/ca.pem}}", ""},
        {"{name: a, type: ss, CA: /etc/ca.pem}", ""},
        {"{name: a, type: ss, private-key: /home/u/key.pem}", kKeyNotInline},
        {"{name: a, type: ss, private-key: \"-----BEGIN EC PRIVATE KEY-----\"}", ""},
        {"{name: a, type: wireguard, private-key: " + kWgKey + "}", ""},
        {"{name: a, type: wireguard, private-key: " + kWgKey.substr(1) + "}", kKeyNotInline},
        {"{name: a, type: wireguard, private-key: " + kWgKey + "A}", kKeyNotInline},
        {"{name: a, type: WireGuard, private-key: " + kWgKey + "}", kKeyNotInline},
        {"{name: a, type: ss, private-key: " + kWgKey + "}", kKeyNotInline},
        {"{name: a, type: wireguard, peers: [{private-key: " + kWgKey + "}]}", kKeyNotInline},
        {"{name: a, type: ss, private-key: [1, 2]}", ""},
        {"{name: a, type: masque, private-key: " + kMasqueKey + "}", ""},
        {"{name: a, type: masque, private-key: " + kMasquePkcs8Key + "}", ""},
        {"{name: a, type: masque, private-key: /etc/masque/key.der}", kKeyNotInline},
        {"{name: a, type: masque, private-key: " + kWgKey + "}", kKeyNotInline},                     // not DER
        {"{name: a, type: masque, private-key: BARhYmNk}", kKeyNotInline},                           // DER, no sequence
        {"{name: a, type: masque, private-key: " + kMasqueKey.substr(0, 100) + "}", kKeyNotInline},  // cut short
        {"{name: a, type: masque, private-key: " + kMasqueKey.substr(0, kMasqueKey.size() - 2) + "}", kKeyNotInline},
        {"{name: a, type: masque, private-key: ''}", kKeyNotInline},
        {"{name: a, type: Masque, private-key: " + kMasqueKey + "}", kKeyNotInline},
        {"{name: a, type: ss, private-key: " + kMasqueKey + "}", kKeyNotInline},
        {"!custom {name: a, type: ss, ca: /etc/ca.pem}", kLocalFile},
        {"{name: a, type: ss, ca: !!str /etc/ca.pem}", kLocalFile},
    };
    for (const Case& c : cases) {
        auto result = generate("proxies:\n  - " + c.proxy + "\n");
        EXPECT_EQ(result ? "<success>" : result.error(), c.error.empty() ? "<success>" : c.error) << c.proxy;
    }
    auto cert = generate("proxies:\n  - {name: a, type: ss, ca-str: \"" + std::string("-----BEGIN CERTIFICATE-----\\nMIIB\\n") +
                         "\"}\n");
    EXPECT_TRUE(cert) << cert.error();
}

// Keys the core reads as a file or folder of this computer for some node
// types, whatever their value; the same keys mean nothing to other types.
TEST(BuildRuntimeConfig, LocalFilesAndFoldersOfNodeTypes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{name: a, type: tailscale, state-dir: ./tailscale}", kLocalFile},
        {"{name: a, type: tailscale, state-dir: /var/lib/tailscale}", kLocalFile},
        {"{name: a, type: zerotier, network: 0123456789abcdef, state-dir: ./zerotier-node}", kLocalFile},
        {"{name: a, type: zerotier, network: 0123456789abcdef, planet: ./planet}", kLocalFile},
        {"{name: a, type: easytier, network-name: n, state-dir: C:\\easytier}", kLocalFile},
        {"{name: a, type: tailscale, state-dir: ''}", kLocalFile},
        {"{name: a, type: zerotier, planet: ~}", kLocalFile},
        {"{name: a, type: easytier, state-dir: [x]}", kLocalFile},
        {"!node {name: a, type: tailscale, state-dir: x}", kLocalFile},
        {"{name: a, type: tailscale, hostname: h, auth-key: k}", ""},
        {"{name: a, type: ss, state-dir: ./x, planet: ./p}", ""},
        {"{name: a, type: tailscale, planet: ./p}", ""},
        {"{name: a, type: Tailscale, state-dir: ./x}", ""},
        {"{name: a, type: zerotier, orbit: [{world: w, planet: p}]}", ""},
    };
    for (const auto& [proxy, error] : cases) {
        EXPECT_EQ(error_of("proxies:\n  - " + proxy + "\n"), error.empty() ? "<success>" : error) << proxy;
    }
}

TEST(BuildRuntimeConfig, PathKeysAnywhereInTheCheckedSections) {
    const std::string proxies = "proxies: [{name: a, type: ss}]\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"sniffer: {sniff: {TLS: {ports: [443]}}, geo-path: /x}\n", kPathKey},
        {"sniffer: [[[{a: {cert-path: ''}}]]]\n", kPathKey},
        {"rules: [{script-path: ~}]\n", kPathKey},
        {"sub-rules: {s: [{x-path: 1}]}\n", kPathKey},
        {"proxy-groups: [{name: G, type: select, proxies: [a], icon-path: /i.png}]\n", kPathKey},
        {"proxies2: {-path: 1}\n", ""},
        {"sniffer: {path: /etc/x, -path2: 1, paths: 2, xpath: 3}\n", ""},
        {"sniffer: {-path: 1}\n", kPathKey},
        {"sniffer: {1-path: 1}\n", kPathKey},
        {"sniffer: {\"tls-Path\": 1}\n", ""},
        {"sniffer: {7: {inner: 1}, true: [x-path]}\n", ""},
        {"sniffer: !tagged {deep: !x [{z-path: 1}]}\n", kPathKey},
    };
    for (const auto& [section, error] : cases) {
        EXPECT_EQ(error_of(proxies + section), error.empty() ? "<success>" : error) << section;
    }
    EXPECT_EQ(error_of("proxies: [{name: a, type: ss, plugin-opts: {cert-path: /c}}]\n"), kPathKey);
}

TEST(BuildRuntimeConfig, ChecksRunInTheirOrder) {
    // Providers are checked before the sections, and the sections in their
    // fixed order, so the first fault by that order is the one reported.
    EXPECT_EQ(error_of("sniffer: {a-path: 1}\nproxies: [{name: a, type: ss, ca: /x}]\n"), kLocalFile);
    EXPECT_EQ(error_of("proxies: [{name: a, type: ss, ca: /x}]\n"
                       "proxy-providers: {p: {type: http, url: 'http://x'}}\n"),
              "provider 必须使用 HTTPS");
    EXPECT_EQ(error_of("proxies: [{name: DIRECT, type: ss, a-path: 1}]\n"), kPathKey);
    EXPECT_EQ(error_of("proxies: [{name: DIRECT, type: ss}]\nproxy-groups: [{name: ''}]\n"), kBadNodeName);
}

TEST(BuildRuntimeConfig, TagsMergeKeysAndUnknownKeysAreCarriedThrough) {
    auto result = generate(
        "proxies:\n"
        "  - !custom {name: a, type: ss, server: 127.0.0.1, port: 8388, fault-delay-ms: 250, x-fault: reset,"
        " <<: {udp: true}, cipher: !!str aes-128-gcm}\n"
        "rules: [!rule 'MATCH,Quorvel']\n");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->nodes, (std::vector<Node>{{"a", "ss"}}));
    const yaml::Value out = read(result->yaml);
    const yaml::Value& proxy = out.get("proxies")->items().at(0);
    EXPECT_EQ(proxy.tag(), "!custom");
    EXPECT_EQ(keys_of(proxy),
              (std::vector<std::string>{"name", "type", "server", "port", "fault-delay-ms", "x-fault", "<<", "cipher"}));
    EXPECT_EQ(proxy.get("fault-delay-ms")->as_int(), 250);
    EXPECT_EQ(proxy.get("x-fault")->as_string(), "reset");
    EXPECT_TRUE(proxy.get("<<")->get("udp")->as_bool());
    EXPECT_EQ(out.get("rules")->items().at(0).tag(), "!rule");
}

// The stored preview configuration is generated again at every core start.
TEST(BuildRuntimeConfig, AcceptsItsOwnOutput) {
    const std::string subscription =
        "port: 7890\n"
        "sniffer: {enable: true, sniff: {HTTP: {ports: [80]}}}\n"
        "proxy-providers:\n"
        "  p: {path: /etc/p.yaml, type: http, url: 'https://127.0.0.1/p', interval: 600}\n"
        "rule-providers:\n"
        "  r: {type: http, behavior: domain, url: 'https://127.0.0.1/r', path: ./r.yaml}\n"
        "proxies:\n"
        "  - {name: a, type: ss, server: 127.0.0.1, port: 1, password: '123', udp: true}\n"
        "  - {name: '007', type: vmess, server: '::1', port: 2, uuid: x, ws-opts: {path: /ws}}\n"
        "  - {name: d, type: direct}\n"
        "  - {name: w, type: wireguard, private-key: " + kWgKey + ", ca-str: \"" + "-----BEGIN CERTIFICATE-----\\n\"}\n"
        "  - !custom {name: 'true', type: trojan, sni: 'null', alpn: [h2, '1.5']}\n"
        "sub-rules: {s: ['DOMAIN,example.com,a']}\n";
    test::expect_one_tree_matches_passes(subscription, "own output");
    auto first = build_runtime_config(subscription, 0, "placeholder", false);
    ASSERT_TRUE(first) << first.error();
    test::expect_one_tree_matches_passes(first->yaml, "own output, generated");
    const yaml::Value reference = read(first->yaml);

    struct Pass {
        std::uint16_t port;
        std::string secret;
        bool tun;
    };
    std::string text = first->yaml;
    for (const Pass& pass : std::vector<Pass>{
             {54321, "6f1d0c3e-7e0b-4a47-9d2c-8b1c6f0a9e21", true}, {1, "", false}, {65535, "123", true},
             {0, "placeholder", false}, {8080, "secret: x", true}}) {
        auto again = build_runtime_config(text, pass.port, pass.secret, pass.tun);
        ASSERT_TRUE(again) << again.error();
        EXPECT_EQ(again->nodes, first->nodes);
        EXPECT_EQ(again->groups, first->groups);
        const yaml::Value out = read(again->yaml);
        EXPECT_EQ(keys_of(out), with_fixed({"proxies", "proxy-groups", "rules", "sub-rules", "rule-providers",
                                            "proxy-providers", "sniffer"}));
        for (const char* section :
             {"proxies", "proxy-groups", "rules", "sub-rules", "rule-providers", "proxy-providers", "sniffer"}) {
            EXPECT_EQ(*out.get(section), *reference.get(section)) << section;
        }
        EXPECT_EQ(out.get("proxy-providers")->get("p")->get("path")->as_string(),
                  "./providers/proxy-providers-0.yaml");
        EXPECT_EQ(out.get("rule-providers")->get("r")->get("path")->as_string(), "./providers/rule-providers-0.yaml");
        EXPECT_EQ(out.get("secret")->as_string(), pass.secret);
        EXPECT_EQ(out.get("tun")->get("enable")->as_bool(), pass.tun);
        text = again->yaml;
    }
    EXPECT_EQ(first->nodes, (std::vector<Node>{{"a", "ss"}, {"007", "vmess"}, {"w", "wireguard"}, {"true", "trojan"}}));
    EXPECT_EQ(first->groups, (std::vector<Group>{{"Quorvel", {"a", "007", "w", "true"}}}));
}

// Hostile documents end quickly with a message, never a crash or a stall.
TEST(BuildRuntimeConfig, HostileDocuments) {
    std::string bomb = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
    for (int i = 1; i < 12; ++i) {
        bomb += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
        for (int j = 0; j < 10; ++j) bomb += (j ? ", *a" : "*a") + std::to_string(i - 1);
        bomb += "]\n";
    }
    bomb += "proxies: *a11\n";
    EXPECT_EQ(error_of(bomb), kNotYaml);

    EXPECT_EQ(error_of("proxies: " + std::string(100'000, '[') + std::string(100'000, ']') + "\n"), kNotYaml);
    EXPECT_EQ(error_of("proxies: " + std::string(100'000, '{')), kNotYaml);
    EXPECT_EQ(error_of("proxies: [{name: \"a\xff\xfe\", type: ss}]\n"), kNotYaml);
    EXPECT_EQ(error_of("proxies: [{name: a\xc3, type: ss}]\n"), kNotYaml);

    // A document at the size limit made of one huge run of proxies.
    std::string large = "proxies:\n";
    for (int i = 0; large.size() < kMaxConfigBytes - 200; ++i) {
        large += "  - {name: n" + std::to_string(i) + ", type: ss, server: 127.0.0.1, port: 1, cipher: aes-128-gcm}\n";
    }
    auto result = generate(large);
    // Block style needs more room than the flow style it was written in.
    EXPECT_TRUE(result || result.error() == "生成的运行配置超过 8 MiB 限制") << result.error();
    std::string deep = "proxies: [{name: a, type: ss}]\nsniffer: ";
    deep += std::string(100'000, '[');
    EXPECT_EQ(error_of(deep), kNotYaml);
}

TEST(RejectLocalReferences, WalksEveryValueAndIgnoresKeysThatAreNotText) {
    EXPECT_TRUE(reject_local_references(yaml::Value(5)));
    EXPECT_TRUE(reject_local_references(yaml::Value("ca")));
    EXPECT_TRUE(reject_local_references(read("{1: {ca: " + std::string("\"-----BEGIN CERTIFICATE-----\"") + "}}")));
    EXPECT_EQ(reject_local_references(read("{1: [{cert-path: x}]}")).error(), kPathKey);
    EXPECT_EQ(reject_local_references(read("[[{a: 1}, {b: [{ca: x}]}]]")).error(), kLocalFile);
    EXPECT_EQ(reject_local_references(read("{a: {private-key: short}, b-path: 1}")).error(), kKeyNotInline);
}

}  // namespace
}  // namespace quorvel
