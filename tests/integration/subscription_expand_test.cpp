// Expansion of subscriptions whose node providers are served over HTTPS on
// 127.0.0.1.

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "subscription_expand.hpp"
#include "tls_fixture.hpp"
#include "yaml.hpp"

namespace quorvel {
namespace {

using Strings = std::vector<std::string>;

yaml::Value parse_ok(const std::string& text) {
    auto v = yaml::parse(text);
    EXPECT_TRUE(v) << v.error() << "\n" << text;
    return v ? *v : yaml::Value();
}

Strings keys(const yaml::Value& map) {
    Strings out;
    for (const auto& [k, v] : map.map().entries()) out.push_back(k.is_string() ? k.as_string() : "?");
    return out;
}

// The "name" of each entry of a proxy list.
Strings proxy_names(const yaml::Value& list) {
    Strings out;
    for (const auto& p : list.items()) {
        const yaml::Value* n = p.get("name");
        out.push_back(n && n->is_string() ? n->as_string() : "?");
    }
    return out;
}

Strings texts(const yaml::Value& list) {
    Strings out;
    for (const auto& v : list.items()) out.push_back(v.is_string() ? v.as_string() : "?");
    return out;
}

const yaml::Value& group_named(const yaml::Value& document, const std::string& name) {
    for (const auto& g : document.get("proxy-groups")->items()) {
        if (const yaml::Value* n = g.get("name"); n && n->is_string() && n->as_string() == name) return g;
    }
    static const yaml::Value none;
    ADD_FAILURE() << "no group " << name;
    return none;
}

class SubscriptionExpansion : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<test::TestServer>([this](httplib::Server& s) {
            s.Get(R"(/doc/([\w-]+))", [this](const httplib::Request& req, httplib::Response& res) {
                std::lock_guard lock(mutex);
                ++requests;
                const auto found = documents.find(req.matches[1]);
                if (found == documents.end()) {
                    res.status = 404;
                    return;
                }
                res.set_content(found->second, "text/yaml");
            });
        });
        documents["hk-jp"] =
            "proxies:\n"
            "  - {name: HK-1, type: ss, server: 127.0.0.1, port: 1001}\n"
            "  - {name: HK-2, type: vmess, server: 127.0.0.1, port: 1002}\n"
            "  - {name: HK-3, type: trojan, server: 127.0.0.1, port: 1003, password: p}\n"
            "  - {name: JP-1, type: trojan, server: 127.0.0.1, port: 1004}\n"
            "  - {name: JP-2, type: ss, server: 127.0.0.1, port: 1005}\n"
            "  - {name: US-0, type: trojan, server: 127.0.0.1, port: 1006}\n";
        documents["mixed"] =
            "proxies:\n"
            "  - {name: US-1, type: ss, server: 127.0.0.1, port: 2001}\n"
            "  - {name: jp-b, type: vless, server: 127.0.0.1, port: 2002}\n"
            "  - {name: HK-b, type: ss, server: 127.0.0.1, port: 2003}\n";
        documents["own-name"] = "proxies:\n  - {name: own-hk, type: ss, server: 127.0.0.1, port: 3001}\n";
        documents["bare-list"] = "- {name: x, type: ss}\n";
        documents["no-proxies"] = "rules: []\n";
        documents["proxies-mapping"] = "proxies: {name: x}\n";
        documents["broken"] = "proxies: [\n";
        documents["empty-list"] = "proxies: []\n";
    }

    std::string url(const std::string& name) const { return server->url("/doc/" + name); }

    Result<std::string> expand(const std::string& text) {
        DownloadOptions options;
        options.ca_file = test::test_certificates().ca_file().string();
        return expand_subscription(text, options);
    }

    int request_count() {
        std::lock_guard lock(mutex);
        return requests;
    }

    std::mutex mutex;
    std::map<std::string, std::string> documents;   // set before any request
    int requests = 0;
    std::unique_ptr<test::TestServer> server;
};

TEST_F(SubscriptionExpansion, SubscriptionWithoutDynamicPartsKeepsItsContent) {
    const std::string text =
        "mixed-port: 7890\n"
        "proxies:\n"
        "  - {name: a, type: ss, server: 127.0.0.1, port: 1, cipher: aes-128-gcm, password: x}\n"
        "  - !custom {name: b, type: trojan, server: 127.0.0.1, port: 2}\n"
        "proxy-groups:\n"
        "  - {name: g, type: select, proxies: [a, b], filter: '(?=look)ahead', include-all: 'true'}\n"
        "  - {name: auto, type: url-test, proxies: [a], exclude-type: ss}\n"
        "rule-providers:\n"
        "  r: {type: http, url: 'https://127.0.0.1:1/r.yaml', behavior: domain, path: ./r.yaml}\n"
        "rules: ['RULE-SET,r,g', 'MATCH,g']\n";
    const auto got = expand(text);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(parse_ok(*got), parse_ok(text)) << *got;
    EXPECT_EQ(keys(parse_ok(*got)), keys(parse_ok(text)));
    EXPECT_EQ(request_count(), 0);
}

TEST_F(SubscriptionExpansion, ProvidersAndGroupMembersBecomeExplicit) {
    const std::string text =
        "proxies:\n"
        "  - {name: own-jp, type: ss, server: 127.0.0.1, port: 1}\n"
        "  - {name: own-hk, type: ss, server: 127.0.0.1, port: 2}\n"
        "proxy-providers:\n"
        "  a:\n"
        "    type: http\n"
        "    url: '" + url("hk-jp") + "'\n"
        "    path: ./a.yaml\n"
        "    interval: 3600\n"
        "    health-check: {enable: true, url: 'https://127.0.0.1:1/'}\n"
        "    filter: HK|JP\n"
        "    exclude-type: ' ss | vmess '\n"
        "  b: {type: http, url: '" + url("mixed") + "'}\n"
        "proxy-groups:\n"
        "  - {name: pick, type: select, proxies: [own-hk], include-all: true, filter: '(?i)jp'}\n"
        "  - {name: auto, type: url-test, proxies: [DIRECT], use: [b], filter: HK|US}\n"
        "  - {name: prov, type: select, include-all-providers: true}\n"
        "  - {name: own, type: select, include-all-proxies: true, use: [a]}\n"
        "  - {name: text-flag, type: select, include-all: 'true', proxies: [own-jp]}\n"
        "  - {name: both, type: select, include-all: true, include-all-proxies: false, use: [b, a], "
        "exclude-filter: '^(own|US)'}\n"
        "rule-providers:\n"
        "  r: {type: http, url: 'https://127.0.0.1:1/r.yaml', behavior: domain}\n"
        "rules: ['MATCH,pick']\n";
    const auto got = expand(text);
    ASSERT_TRUE(got) << got.error();
    const yaml::Value out = parse_ok(*got);
    const yaml::Value in = parse_ok(text);

    // The provider section leaves; the last key takes its place.
    EXPECT_EQ(keys(out), (Strings{"proxies", "rules", "proxy-groups", "rule-providers"}));
    EXPECT_EQ(*out.get("rule-providers"), *in.get("rule-providers"));

    // Provider a keeps HK and JP names minus the types ss and vmess; b keeps all.
    const yaml::Value& proxies = *out.get("proxies");
    EXPECT_EQ(proxy_names(proxies), (Strings{"own-jp", "own-hk", "HK-3", "JP-1", "US-1", "jp-b", "HK-b"}));
    EXPECT_EQ(proxies.items()[2], parse_ok(documents["hk-jp"]).get("proxies")->items()[2]);

    struct Expected {
        std::string group;
        Strings keys;
        Strings members;
    };
    const std::vector<Expected> cases = {
        {"pick", {"name", "type", "proxies", "filter"}, {"own-hk", "own-jp", "JP-1", "jp-b"}},
        {"auto", {"name", "type", "proxies", "filter"}, {"DIRECT", "US-1", "HK-b"}},
        {"prov", {"name", "type", "proxies"}, {"HK-3", "JP-1", "US-1", "jp-b", "HK-b"}},
        {"own", {"name", "type", "proxies"}, {"own-jp", "own-hk", "HK-3", "JP-1"}},
        {"text-flag", {"name", "type", "include-all", "proxies"}, {"own-jp"}},
        // Flag members first, then those of "use" in its order; nothing de-duplicated.
        {"both",
         {"name", "type", "proxies", "exclude-filter"},
         {"HK-3", "JP-1", "jp-b", "HK-b", "jp-b", "HK-b", "HK-3", "JP-1"}},
    };
    for (const auto& c : cases) {
        const yaml::Value& group = group_named(out, c.group);
        if (!group.is_mapping()) continue;
        EXPECT_EQ(keys(group), c.keys) << c.group;
        EXPECT_EQ(texts(*group.get("proxies")), c.members) << c.group;
    }
    EXPECT_EQ(request_count(), 2);
}

TEST_F(SubscriptionExpansion, RepeatedNamesAreKeptAsTheyCome) {
    const std::string text =
        "proxies:\n"
        "  - {name: own-hk, type: ss, server: 127.0.0.1, port: 2}\n"
        "proxy-providers:\n"
        "  p: {type: http, url: '" + url("own-name") + "'}\n"
        "proxy-groups:\n"
        "  - {name: g, type: select, proxies: [own-hk], include-all: true}\n"
        "  - {name: u, type: select, use: [p]}\n";
    const auto got = expand(text);
    ASSERT_TRUE(got) << got.error();
    const yaml::Value out = parse_ok(*got);
    EXPECT_EQ(proxy_names(*out.get("proxies")), (Strings{"own-hk", "own-hk"}));
    EXPECT_EQ(texts(*group_named(out, "g").get("proxies")), (Strings{"own-hk", "own-hk", "own-hk"}));
    EXPECT_EQ(texts(*group_named(out, "u").get("proxies")), (Strings{"own-hk"}));
}

TEST_F(SubscriptionExpansion, ProxyListIsAddedOnlyWhenProvidersGiveProxies) {
    struct Case {
        std::string proxies;     // the top-level "proxies" line, or none
        std::string provider;    // the provider document
        std::string message;     // empty: success
        Strings names;           // the top-level proxies after success
    };
    const std::vector<Case> cases = {
        {"", "mixed", "", {"US-1", "jp-b", "HK-b"}},
        {"", "empty-list", "", {}},
        {"proxies: {a: 1}\n", "mixed", "proxies 必须是数组", {}},
        {"proxies: {a: 1}\n", "empty-list", "", {}},
    };
    for (const auto& c : cases) {
        const std::string text = c.proxies + "proxy-providers:\n  p: {type: http, url: '" + url(c.provider) + "'}\n";
        const auto got = expand(text);
        if (!c.message.empty()) {
            ASSERT_FALSE(got) << text;
            EXPECT_EQ(got.error(), c.message) << text;
            continue;
        }
        ASSERT_TRUE(got) << text << got.error();
        const yaml::Value out = parse_ok(*got);
        EXPECT_FALSE(out.get("proxy-providers"));
        if (c.proxies.empty() && c.names.empty()) {
            EXPECT_FALSE(out.get("proxies")) << text;
        } else if (c.proxies.empty()) {
            EXPECT_EQ(proxy_names(*out.get("proxies")), c.names) << text;
        } else {
            EXPECT_EQ(*out.get("proxies"), *parse_ok(c.proxies).get("proxies")) << text;
        }
    }
}

TEST_F(SubscriptionExpansion, ThirtyTwoProvidersAreDownloadedInTurn) {
    std::string text = "proxy-providers:\n";
    for (int i = 0; i < 32; ++i) text += "  p" + std::to_string(i) + ": {type: http, url: '" + url("mixed") + "'}\n";
    const auto got = expand(text);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(parse_ok(*got).get("proxies")->items().size(), 32u * 3u);
    EXPECT_EQ(request_count(), 32);

    // One more is refused before anything is downloaded.
    text += "  p32: {type: http, url: '" + url("mixed") + "'}\n";
    const auto refused = expand(text);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "订阅 provider 过多");
    EXPECT_EQ(request_count(), 32);
}

TEST_F(SubscriptionExpansion, FaultsGiveTheirMessages) {
    struct Case {
        std::string label;
        std::string text;
        std::string message;
    };
    const std::string ok_provider = "{type: http, url: '" + url("mixed") + "'}";
    const std::vector<Case> cases = {
        {"not yaml", "proxies: [\n", "订阅不是 Clash YAML"},
        {"empty text", "", "订阅不是 Clash YAML"},
        {"two documents", "a: 1\n---\nb: 2\n", "订阅不是 Clash YAML"},
        {"repeated key", "a: 1\na: 2\n", "订阅不是 Clash YAML"},
        {"top-level list", "- a\n", "订阅必须为完整 Clash 配置"},
        {"providers null", "proxy-providers:\n", "无效的 proxy-providers"},
        {"providers list", "proxy-providers: [a]\n", "无效的 proxy-providers"},
        {"override first", "proxy-providers:\n  p: {type: file, override: {udp: true}}\n",
         "第一版暂不支持 provider override，请由面板输出完整节点参数"},
        {"file provider", "proxy-providers:\n  p: {type: file, path: /etc/passwd}\n", "仅支持 HTTPS 节点 provider"},
        {"type in capitals", "proxy-providers:\n  p: {type: HTTP, url: '" + url("mixed") + "'}\n",
         "仅支持 HTTPS 节点 provider"},
        {"definition not a mapping", "proxy-providers:\n  p: " + url("mixed") + "\n", "仅支持 HTTPS 节点 provider"},
        {"no url", "proxy-providers:\n  p: {type: http}\n", "provider 缺少地址"},
        {"url not text", "proxy-providers:\n  p: {type: http, url: [a]}\n", "provider 缺少地址"},
        {"plain http url", "proxy-providers:\n  p: {type: http, url: 'http://127.0.0.1:1/p'}\n", "订阅必须使用 HTTPS"},
        {"provider 404", "proxy-providers:\n  p: {type: http, url: '" + url("missing") + "'}\n",
         "订阅下载失败（HTTP 404）"},
        {"provider not yaml", "proxy-providers:\n  p: {type: http, url: '" + url("broken") + "'}\n",
         "节点 provider 格式错误"},
        {"provider bare list", "proxy-providers:\n  p: {type: http, url: '" + url("bare-list") + "'}\n",
         "节点 provider 缺少 proxies"},
        {"provider without proxies", "proxy-providers:\n  p: {type: http, url: '" + url("no-proxies") + "'}\n",
         "节点 provider 缺少 proxies"},
        {"provider proxies mapping",
         "proxy-providers:\n  p: {type: http, url: '" + url("proxies-mapping") + "'}\n", "节点 provider 缺少 proxies"},
        {"provider look-ahead",
         "proxy-providers:\n  p: {type: http, url: '" + url("mixed") + "', filter: 'a(?=b)'}\n",
         "订阅节点筛选表达式无效或不受支持"},
        {"provider name not text", "proxy-providers:\n  1: " + ok_provider + "\n", "无效 provider 名称"},
        {"group not a mapping", "proxy-groups:\n  - g\n", "策略组格式错误"},
        {"group proxies mapping", "proxy-groups:\n  - {name: g, type: select, proxies: {a: 1}, include-all: true}\n",
         "策略组 proxies 格式错误"},
        {"group proxies text with use",
         "proxy-providers:\n  p: " + ok_provider + "\nproxy-groups:\n  - {name: g, proxies: a, use: [p]}\n",
         "策略组 proxies 格式错误"},
        {"use not a list", "proxy-providers:\n  p: " + ok_provider + "\nproxy-groups:\n  - {name: g, use: p}\n",
         "策略组 use 格式错误"},
        {"use unknown provider",
         "proxy-providers:\n  p: " + ok_provider + "\nproxy-groups:\n  - {name: g, use: [p, q]}\n",
         "策略组引用了未知 provider"},
        {"use without providers", "proxy-groups:\n  - {name: g, use: [p]}\n", "策略组引用了未知 provider"},
        {"use element not text", "proxy-providers:\n  p: " + ok_provider + "\nproxy-groups:\n  - {name: g, use: [1]}\n",
         "策略组引用了未知 provider"},
        {"group look-ahead", "proxy-groups:\n  - {name: g, include-all: true, filter: '(?=x)'}\n",
         "订阅节点筛选表达式无效或不受支持"},
        {"group backreference", "proxy-groups:\n  - {name: g, use: [], exclude-filter: '(a)\\1'}\n",
         "订阅节点筛选表达式无效或不受支持"},
        {"group look-behind", "proxy-groups:\n  - {name: g, include-all-proxies: true, filter: '(?<=a)b'}\n",
         "订阅节点筛选表达式无效或不受支持"},
        {"text over 8 MiB", "# " + std::string(kSubscriptionMaxBytes - 1, 'x'), "订阅超过 8 MiB 限制"},
    };
    for (const auto& c : cases) {
        const auto got = expand(c.text);
        ASSERT_FALSE(got) << c.label;
        EXPECT_EQ(got.error(), c.message) << c.label;
    }
}

TEST_F(SubscriptionExpansion, FiltersNarrowByNameAndType) {
    const yaml::Value ss_hk = parse_ok("{name: 香港 HK 01, type: ss}");
    const yaml::Value vmess_jp = parse_ok("{name: jp-02, type: vmess}");
    const yaml::Value untyped = parse_ok("{name: hk}");
    const yaml::Value empty_type = parse_ok("{name: x, type: ''}");
    struct Case {
        std::string definition;
        std::vector<bool> passes;   // ss_hk, vmess_jp, untyped, empty_type
    };
    const std::vector<Case> cases = {
        {"{}", {true, true, true, true}},
        {"{filter: HK}", {true, false, false, false}},
        {"{filter: '(?i)hk'}", {true, false, true, false}},
        {"{filter: '^\\p{Han}+'}", {true, false, false, false}},
        {"{filter: 1}", {true, true, true, true}},   // not text: no filter
        {"{exclude-filter: '0\\d$'}", {false, false, true, true}},
        {"{exclude-type: ' ss | vmess '}", {false, false, true, true}},
        {"{exclude-type: 'vmess|'}", {true, false, true, false}},   // the empty piece counts
        {"{exclude-type: [ss]}", {true, true, true, true}},
        {"{filter: HK|jp, exclude-type: ss}", {false, true, false, false}},
    };
    for (const auto& c : cases) {
        const auto filter = read_group_filters(parse_ok(c.definition));
        ASSERT_TRUE(filter) << c.definition;
        const std::vector<bool> got = {node_filter_matches(*filter, ss_hk), node_filter_matches(*filter, vmess_jp),
                                       node_filter_matches(*filter, untyped), node_filter_matches(*filter, empty_type)};
        EXPECT_EQ(got, c.passes) << c.definition;
    }
}

TEST_F(SubscriptionExpansion, OnlyTheBooleanTrueSetsAnIncludeFlag) {
    struct Case {
        std::string group;
        bool set;
    };
    const std::vector<Case> cases = {
        {"{include-all: true}", true},
        {"{include-all-proxies: true}", true},
        {"{include-all-providers: !!bool true}", true},
        {"{include-all: false, include-all-providers: true}", true},
        {"{include-all: 'true'}", false},
        {"{include-all: 1}", false},
        {"{Include-All: true}", false},
        {"{}", false},
    };
    for (const auto& c : cases) EXPECT_EQ(group_includes_all(parse_ok(c.group)), c.set) << c.group;
}

}  // namespace
}  // namespace quorvel
