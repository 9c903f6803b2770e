// The proxy description parser: share links of every scheme, vmess payloads,
// Clash mappings, base64 variants, the size limit and each message; every
// accepted description must pass the generator and load in the stand-in core.

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstdlib>
#include <string>

#include "node_link.hpp"
#include "stand_in_core.hpp"
#include "temp_dir.hpp"
#include "yaml.hpp"

namespace quorvel {
namespace {

using nlohmann::json;

std::string base64(std::string_view bytes, bool url_safe = false, bool padded = true) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    if (url_safe) {
        for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
    }
    if (!padded) {
        while (!out.empty() && out.back() == '=') out.pop_back();
    }
    return out;
}

std::string vmess(const json& doc) { return "vmess://" + base64(doc.dump()); }

// The stand-in core's own configuration check (-t).
bool loads_in_stand_in_core(const std::string& yaml_text) {
    test::TempDir dir;
    test::write_file(dir / "config.yaml", yaml_text);
    const std::string command = "'" + test::stand_in_core_path() + "' -t -d '" + dir.str() + "' -f '" +
                                (dir / "config.yaml").string() + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

struct Accepted {
    const char* what;
    std::string input;
    json entry;
};

json with_name(json entry) {
    entry["name"] = "Internal API";
    return entry;
}

TEST(NodeLink, EverySchemeGivesItsEntryAndAWorkingConfiguration) {
    const json ss_entry = with_name(
        {{"type", "ss"}, {"server", "ss.example"}, {"port", 8388}, {"cipher", "aes-256-gcm"}, {"password", "pa:ss"}});
    const json vmess_doc = {{"add", "vm.example"}, {"port", "+443"}, {"id", "a3482e88-686a-4a58-8126-99c9df64b7bf"},
                            {"aid", "none"},       {"tls", "TLS"},   {"net", "ws"},
                            {"path", ""},          {"host", "h.example"}, {"sni", "s.example"}, {"ps", "name"}};
    const std::vector<Accepted> cases = {
        {"vmess, ws with empty path, tls in capitals, unreadable aid", vmess(vmess_doc),
         with_name({{"type", "vmess"},
                    {"server", "vm.example"},
                    {"port", 443},
                    {"uuid", "a3482e88-686a-4a58-8126-99c9df64b7bf"},
                    {"alterId", 0},
                    {"cipher", "auto"},
                    {"tls", false},
                    {"servername", "s.example"},
                    {"network", "ws"},
                    {"ws-opts", {{"path", "/"}, {"headers", {{"Host", "h.example"}}}}}})},
        {"vmess, grpc, numeric port, tls", vmess({{"add", "vm.example"}, {"port", 443}, {"id", "u"}, {"aid", 2},
                                                  {"tls", "tls"}, {"net", "grpc"}, {"path", "svc"}}),
         with_name({{"type", "vmess"}, {"server", "vm.example"}, {"port", 443}, {"uuid", "u"}, {"alterId", 2},
                    {"cipher", "auto"}, {"tls", true}, {"network", "grpc"}, {"grpc-opts", {{"grpc-service-name", "svc"}}}})},
        {"shadowsocks legacy form", "ss://" + base64("aes-256-gcm:pa:ss@ss.example:8388") + "#Home", ss_entry},
        {"shadowsocks base64 user", "ss://" + base64("aes-256-gcm:pa:ss") + "@ss.example:8388#Home", ss_entry},
        {"shadowsocks url-safe unpadded user",
         "ss://" + base64("aes-256-gcm:pa:ss", true, false) + "@ss.example:8388", ss_entry},
        {"shadowsocks plain user and password", "ss://aes-256-gcm:pa:ss@ss.example:8388", ss_entry},
        {"socks without user", "socks://s.example:1080", with_name({{"type", "socks5"}, {"server", "s.example"}, {"port", 1080}})},
        {"socks5 with user", "socks5://u%20s:p@[2001:db8::1]:1080",
         with_name({{"type", "socks5"}, {"server", "2001:db8::1"}, {"port", 1080}, {"username", "u s"}, {"password", "p"}})},
        {"https with credentials and no port", "https://u:p@H.Example",
         with_name({{"type", "http"}, {"server", "h.example"}, {"port", 443}, {"tls", true}, {"username", "u"}, {"password", "p"}})},
        {"http default port", "http://h.example", with_name({{"type", "http"}, {"server", "h.example"}, {"port", 80}, {"tls", false}})},
        {"trojan with only a user, last sni wins, insecure=1",
         "trojan://secret@t.example?sni=a.example&sni=b.example&insecure=1&allowInsecure=true",
         with_name({{"type", "trojan"}, {"server", "t.example"}, {"port", 443}, {"password", "secret"}, {"tls", true},
                    {"sni", "b.example"}, {"servername", "b.example"}, {"skip-cert-verify", true}})},
        {"hy2 with user and password, obfs", "hy2://user:pass@h.example:8443?obfs=salamander&obfs-password=op&peer=p.example",
         with_name({{"type", "hysteria2"}, {"server", "h.example"}, {"port", 8443}, {"password", "user:pass"},
                    {"obfs", "salamander"}, {"obfs-password", "op"}, {"sni", "p.example"}, {"servername", "p.example"}})},
        {"hysteria2 allowInsecure=1", "hysteria2://pw@h.example?allowInsecure=1",
         with_name({{"type", "hysteria2"}, {"server", "h.example"}, {"port", 443}, {"password", "pw"}, {"skip-cert-verify", true}})},
        {"vless reality over grpc", "vless://id@v.example:443?security=reality&pbk=PK&sid=ab&sni=sn.example&fp=chrome&type=grpc&serviceName=svc&flow=xtls-rprx-vision#Name",
         with_name({{"type", "vless"}, {"server", "v.example"}, {"port", 443}, {"uuid", "id"}, {"flow", "xtls-rprx-vision"},
                    {"tls", true}, {"sni", "sn.example"}, {"servername", "sn.example"}, {"client-fingerprint", "chrome"},
                    {"reality-opts", {{"public-key", "PK"}, {"short-id", "ab"}}}, {"network", "grpc"},
                    {"grpc-opts", {{"grpc-service-name", "svc"}}}})},
        {"vless grpc takes path without serviceName", "vless://id@v.example?type=grpc&path=p",
         with_name({{"type", "vless"}, {"server", "v.example"}, {"port", 443}, {"uuid", "id"}, {"tls", false},
                    {"network", "grpc"}, {"grpc-opts", {{"grpc-service-name", "p"}}}})},
        {"vless ws", "vless://id@v.example?type=ws&path=%2Fws&host=w.example&security=tls",
         with_name({{"type", "vless"}, {"server", "v.example"}, {"port", 443}, {"uuid", "id"}, {"tls", true},
                    {"network", "ws"}, {"ws-opts", {{"path", "/ws"}, {"headers", {{"Host", "w.example"}}}}}})},
        {"tuic with alpn pieces kept", "tuic://uuid:pw@t.example?congestion_control=bbr&alpn=h3,,h2",
         with_name({{"type", "tuic"}, {"server", "t.example"}, {"port", 443}, {"uuid", "uuid"}, {"password", "pw"},
                    {"congestion-controller", "bbr"}, {"alpn", {"h3", "", "h2"}}})},
        {"blanks and line ends around a link", " \n\t socks://s.example:1080 \r\n",
         with_name({{"type", "socks5"}, {"server", "s.example"}, {"port", 1080}})},
        {"a single proxy mapping holding a URL", "name: mine\ntype: http\nserver: m.example\nport: 8080\nnote: http://x.example/\n",
         with_name({{"type", "http"}, {"server", "m.example"}, {"port", 8080}, {"note", "http://x.example/"}})},
        {"a configuration with one proxy", "proxies:\n  - {name: a, type: socks5, server: m.example, port: 1080}\nrules: [MATCH,DIRECT]\n",
         with_name({{"type", "socks5"}, {"server", "m.example"}, {"port", 1080}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto entry = node_link_entry(c.input);
        ASSERT_TRUE(entry.has_value()) << entry.error();
        EXPECT_EQ(*entry, c.entry) << entry->dump();
        auto config = parse_node_link(c.input);
        ASSERT_TRUE(config.has_value()) << config.error();
        auto document = yaml::parse(*config);
        ASSERT_TRUE(document.has_value());
        const auto& proxies = document->get("proxies")->items();
        ASSERT_EQ(proxies.size(), 1u);
        EXPECT_EQ(proxies[0].get("name")->as_string(), "Internal API");
        EXPECT_EQ(config->find("Home"), std::string::npos);
        EXPECT_TRUE(loads_in_stand_in_core(*config)) << *config;
    }
}

TEST(NodeLink, EachFaultHasItsMessage) {
    const std::string bad_port = "Invalid proxy port";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {vmess({{"add", "h"}, {"port", ""}}), bad_port},
        {vmess({{"add", "h"}, {"port", -1}}), bad_port},
        {vmess({{"add", "h"}, {"port", 1.5}}), bad_port},
        {vmess({{"add", "h"}}), bad_port},
        {vmess({{"add", "h"}, {"port", 1}, {"net", "h2"}}), "Use a Clash mapping for this transport"},
        {"vmess://not base64!", "Invalid proxy link"},
        {"vmess://" + base64("{\"add\":"), "Invalid proxy link"},
        {"vmess://" + base64("{\"add\":\"h\",\"port\":1}").insert(8, "\n"), "Invalid proxy link"},
        {"vmess://" + base64("\xff\xfe"), "Invalid proxy link"},
        {"VMESS://" + base64("{\"add\":\"h\",\"port\":1}"), "Use a Clash proxy mapping for this protocol"},
        {"wireguard://k@h.example:51820", "Use a Clash proxy mapping for this protocol"},
        {"vless:///only-a-path", "Invalid proxy server"},
        {"ss://" + base64("aes-256-gcm:pw") + "@ss.example", bad_port},
        {"socks5://s.example", bad_port},
        {"ss://" + base64("nocolon") + "@ss.example:1", "Invalid Shadowsocks credentials"},
        {"ss://" + base64("aes-256-gcm:pw") + "@ss.example:1?plugin=obfs-local", "Use a Clash mapping for Shadowsocks plugins"},
        {"ss://!!!@ss.example:1", "Invalid proxy link"},
        {"ss://!!!#legacy", "Invalid proxy link"},
        {"http://[::1", "Invalid proxy link"},
        {"vless://id@v.example?type=h2", "Use a Clash mapping for this transport"},
        {"trojan://pw@t.example?type=quic", "Use a Clash mapping for this transport"},
        {"proxies:\n  - {name: a, type: socks5, server: s, port: 1}\n  - {name: b, type: socks5, server: s, port: 2}\n",
         "Exactly one internal proxy is required"},
        {"proxies: []\n", "Exactly one internal proxy is required"},
        {"proxies: {a: 1}\n", "Invalid proxy configuration"},
        {"{unclosed: [", "Invalid proxy configuration"},
        {"just some words", "Invalid proxy configuration"},
        {"- not a mapping\n", "Invalid proxy configuration"},
    };
    for (const auto& [input, message] : cases) {
        SCOPED_TRACE(input);
        auto config = parse_node_link(input);
        ASSERT_FALSE(config.has_value());
        EXPECT_EQ(config.error(), message);
    }
}

TEST(NodeLink, SizeLimitCountsTheTextAsGiven) {
    const std::string link = "socks://s.example:1080";
    const std::string padding(kMaxNodeLinkBytes - link.size() - 1, ' ');
    const std::string exact = padding + link + "\n";
    ASSERT_EQ(exact.size(), kMaxNodeLinkBytes);
    EXPECT_TRUE(parse_node_link(exact).has_value());
    auto over = parse_node_link(exact + " ");
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(), "Invalid proxy configuration");
}

TEST(NodeLink, Base64AcceptsFourAlphabetsAndNothingLoose) {
    const std::string text = "ab?~>";  // standard form holds "/" and "+"
    const std::string standard = base64(text);
    ASSERT_NE(standard.find_first_of("+/"), std::string::npos);
    for (const auto& encoded : {standard, base64(text, false, false), base64(text, true, true), base64(text, true, false)}) {
        auto decoded = decode_base64_any(encoded);
        ASSERT_TRUE(decoded.has_value()) << encoded;
        EXPECT_EQ(*decoded, text);
    }
    for (const std::string& bad : {standard + "\n", " " + standard, std::string("YQ="), std::string("YR=="),
                                  std::string("Y"), std::string("Y-+a"), base64("\xc3\x28")}) {
        EXPECT_FALSE(decode_base64_any(bad).has_value()) << bad;
    }
}

TEST(NodeLink, PercentDecodingKeepsWhatIsNoEscape) {
    EXPECT_EQ(percent_decode_lossy("a%20b%2fc%zz%4+%"), "a b/c%zz%4+%");
    EXPECT_EQ(percent_decode_lossy("%ff%41"), "\xEF\xBF\xBD" "A");
}

}  // namespace
}  // namespace quorvel
