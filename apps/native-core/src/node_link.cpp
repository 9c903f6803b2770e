#include "node_link.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <map>
#include <optional>

#include "base64.hpp"
#include "config.hpp"
#include "url.hpp"
#include "utf8.hpp"
#include "yaml.hpp"

namespace quorvel {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kInvalidConfiguration = "Invalid proxy configuration";
constexpr std::string_view kInvalidLink = "Invalid proxy link";
constexpr std::string_view kUnknownProtocol = "Use a Clash proxy mapping for this protocol";
constexpr std::string_view kInvalidServer = "Invalid proxy server";
constexpr std::string_view kInvalidPort = "Invalid proxy port";
constexpr std::string_view kInvalidSsCredentials = "Invalid Shadowsocks credentials";
constexpr std::string_view kSsPlugin = "Use a Clash mapping for Shadowsocks plugins";
constexpr std::string_view kUnknownTransport = "Use a Clash mapping for this transport";
constexpr std::string_view kNotOneProxy = "Exactly one internal proxy is required";

constexpr std::string_view kEntryName = "Internal API";
constexpr std::string_view kGroupName = "Internal";
// The generator needs a secret; the check's text is thrown away with it.
constexpr std::string_view kCheckSecret = "00000000-0000-4000-8000-000000000000";

std::unexpected<std::string> fail_with(std::string_view message) { return fail(std::string(message)); }

// ---- numbers -----------------------------------------------------------------------

// A non-negative JSON integer, or a text of decimal digits with an optional "+".
std::optional<std::uint64_t> read_count(const Json& value) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if (n < 0) return std::nullopt;
        return static_cast<std::uint64_t>(n);
    }
    if (!value.is_string()) return std::nullopt;
    std::string_view text = value.get_ref<const std::string&>();
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint64_t out = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return out;
}

std::optional<std::uint16_t> scheme_default_port(std::string_view scheme) {
    if (scheme == "http") return 80;
    if (scheme == "https" || scheme == "vless" || scheme == "trojan" || scheme == "hysteria2" || scheme == "hy2" ||
        scheme == "tuic")
        return 443;
    return std::nullopt;
}

std::optional<std::string_view> proxy_type(std::string_view scheme) {
    if (scheme == "ss") return "ss";
    if (scheme == "vless") return "vless";
    if (scheme == "trojan") return "trojan";
    if (scheme == "tuic") return "tuic";
    if (scheme == "socks5" || scheme == "socks") return "socks5";
    if (scheme == "http" || scheme == "https") return "http";
    if (scheme == "hysteria2" || scheme == "hy2") return "hysteria2";
    return std::nullopt;
}

std::string_view before_hash(std::string_view text) { return text.substr(0, text.find('#')); }

std::string_view strip_repeated(std::string_view text, std::string_view prefix) {
    while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
    return text;
}

class LinkParams {
public:
    explicit LinkParams(const std::optional<std::string>& query) {
        if (!query) return;
        for (auto& [name, value] : url::parse_form(*query)) values_.insert_or_assign(std::move(name), std::move(value));
    }
    std::string get(const std::string& name) const {
        auto it = values_.find(name);
        return it == values_.end() ? std::string() : it->second;
    }

private:
    std::map<std::string, std::string> values_;
};

// ---- the three forms ---------------------------------------------------------------

Result<Json> vmess_entry(std::string_view text) {
    auto decoded = decode_base64_any(before_hash(strip_repeated(text, "vmess://")));
    if (!decoded) return std::unexpected(decoded.error());
    Json doc = Json::parse(*decoded, nullptr, false);
    if (doc.is_discarded()) return fail_with(kInvalidLink);
    auto field = [&](const char* key) -> Json {
        if (!doc.is_object()) return nullptr;
        auto it = doc.find(key);
        return it == doc.end() ? Json(nullptr) : *it;
    };
    auto text_of = [&](const char* key) -> std::string {
        Json value = field(key);
        return value.is_string() ? value.get<std::string>() : std::string();
    };
    Json entry = Json::object();
    entry["type"] = "vmess";
    entry["server"] = field("add");
    auto port = read_count(field("port"));
    if (!port) return fail_with(kInvalidPort);
    entry["port"] = *port;
    entry["uuid"] = field("id");
    entry["alterId"] = read_count(field("aid")).value_or(0);
    entry["cipher"] = "auto";
    entry["tls"] = field("tls") == Json("tls");
    if (const std::string sni = text_of("sni"); !sni.empty()) entry["servername"] = sni;
    const Json net = field("net");
    const std::string network = net.is_string() ? net.get<std::string>() : "tcp";
    if (auto applied = apply_transport_options(entry, network, text_of("path"), text_of("host")); !applied) {
        return std::unexpected(applied.error());
    }
    return entry;
}

Result<Json> link_entry(std::string_view text) {
    std::string link(text);
    if (link.starts_with("ss://") && link.find('@') == std::string::npos) {
        auto decoded = decode_base64_any(before_hash(strip_repeated(link, "ss://")));
        if (!decoded) return std::unexpected(decoded.error());
        link = "ss://" + *decoded;
    }
    auto parsed = url::parse(link);
    if (!parsed) return fail_with(kInvalidLink);
    const url::Url& u = *parsed;
    const std::string& scheme = u.scheme();
    auto type = proxy_type(scheme);
    if (!type) return fail_with(kUnknownProtocol);
    Json entry = Json::object();
    entry["type"] = std::string(*type);

    std::string host = u.has_host() ? u.hostname() : std::string();
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty()) return fail_with(kInvalidServer);
    entry["server"] = host;

    auto port = u.port_number();
    if (!port) port = scheme_default_port(scheme);
    if (!port) return fail_with(kInvalidPort);
    entry["port"] = *port;

    const LinkParams params(u.query());
    const std::string user = percent_decode_lossy(u.username());
    const std::string password = percent_decode_lossy(u.password());

    if (*type == "ss") {
        std::string credentials;
        if (!password.empty()) {
            credentials = user + ":" + password;
        } else {
            auto decoded = decode_base64_any(user);
            if (!decoded) return std::unexpected(decoded.error());
            credentials = std::move(*decoded);
        }
        const auto colon = credentials.find(':');
        if (colon == std::string::npos) return fail_with(kInvalidSsCredentials);
        entry["cipher"] = credentials.substr(0, colon);
        entry["password"] = credentials.substr(colon + 1);
        if (!params.get("plugin").empty()) return fail_with(kSsPlugin);
    } else if (*type == "vless") {
        entry["uuid"] = user;
    } else if (*type == "tuic") {
        entry["uuid"] = user;
        entry["password"] = password;
    } else if (*type == "trojan" || *type == "hysteria2") {
        entry["password"] = password.empty() ? user : user + ":" + password;
    } else if (!user.empty()) {  // http, socks5
        entry["username"] = user;
        entry["password"] = password;
    }
    if (*type == "vless" || *type == "tuic") {
        if (const std::string flow = params.get("flow"); !flow.empty()) entry["flow"] = flow;
    }

    const std::string security = params.get("security");
    if (*type == "vless" || *type == "http" || *type == "trojan") {
        entry["tls"] = security == "tls" || security == "reality" || *type == "trojan" || scheme == "https";
    }
    std::string sni = params.get("sni");
    if (sni.empty()) sni = params.get("peer");
    if (!sni.empty()) {
        entry["sni"] = sni;
        entry["servername"] = sni;
    }
    if (const std::string fp = params.get("fp"); !fp.empty()) entry["client-fingerprint"] = fp;
    if (security == "reality") {
        entry["reality-opts"] = Json{{"public-key", params.get("pbk")}, {"short-id", params.get("sid")}};
    }
    if (const std::string alpn = params.get("alpn"); !alpn.empty()) {
        Json pieces = Json::array();
        std::size_t start = 0;
        for (;;) {
            const auto comma = alpn.find(',', start);
            pieces.push_back(alpn.substr(start, comma - start));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        entry["alpn"] = std::move(pieces);
    }
    if (params.get("allowInsecure") == "1" || params.get("insecure") == "1") entry["skip-cert-verify"] = true;
    if (const std::string obfs = params.get("obfs"); !obfs.empty()) {
        entry["obfs"] = obfs;
        entry["obfs-password"] = params.get("obfs-password");
    }
    if (const std::string cc = params.get("congestion_control"); !cc.empty()) entry["congestion-controller"] = cc;

    std::string network = params.get("type");
    if (network.empty()) network = "tcp";
    std::string path = params.get("path");
    if (network == "grpc") {
        if (const std::string service = params.get("serviceName"); !service.empty()) path = service;
    }
    if (auto applied = apply_transport_options(entry, network, path, params.get("host")); !applied) {
        return std::unexpected(applied.error());
    }
    return entry;
}

Result<Json> mapping_entry(std::string_view text) {
    auto document = yaml::parse(text);
    if (!document) return fail_with(kInvalidConfiguration);
    Json doc = Json::parse(yaml::to_json(*document).dump(), nullptr, false);
    if (doc.is_discarded()) return fail_with(kInvalidConfiguration);
    if (doc.is_object() && doc.contains("proxies")) {
        const Json& proxies = doc["proxies"];
        if (!proxies.is_array()) return fail_with(kInvalidConfiguration);
        if (proxies.size() != 1) return fail_with(kNotOneProxy);
        return proxies[0];
    }
    return doc;
}

bool is_link_form(std::string_view text) {
    const auto at = text.find("://");
    if (at == std::string_view::npos) return false;
    const std::string_view scheme = text.substr(0, at);
    return std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

}  // namespace

Result<std::string> decode_base64_any(std::string_view text) {
    for (const bool url_safe : {false, true}) {
        for (const bool padded : {true, false}) {
            if (auto out = decode_base64(text, url_safe, padded)) {
                if (!is_valid_utf8(*out)) return fail_with(kInvalidLink);
                return std::move(*out);
            }
        }
    }
    return fail_with(kInvalidLink);
}

std::string percent_decode_lossy(std::string_view text) { return utf8_lossy(url::percent_decode(text)); }

Status apply_transport_options(Json& entry, std::string_view network, std::string_view path, std::string_view host) {
    if (network.empty() || network == "tcp") return {};
    if (network == "ws") {
        entry["network"] = "ws";
        entry["ws-opts"] = Json{{"path", path.empty() ? std::string("/") : std::string(path)},
                                {"headers", Json{{"Host", std::string(host)}}}};
        return {};
    }
    if (network == "grpc") {
        entry["network"] = "grpc";
        entry["grpc-opts"] = Json{{"grpc-service-name", std::string(path)}};
        return {};
    }
    return fail_with(kUnknownTransport);
}

Result<Json> node_link_entry(std::string_view text) {
    if (text.size() > kMaxNodeLinkBytes) return fail_with(kInvalidConfiguration);
    // Outside text need not be UTF-8; what is not reads as U+FFFD.
    const std::string lossy = utf8_lossy(text);
    const std::string_view trimmed = trim_unicode_space(lossy);
    try {
        Result<Json> entry = trimmed.starts_with("vmess://") ? vmess_entry(trimmed)
                             : is_link_form(trimmed)         ? link_entry(trimmed)
                                                             : mapping_entry(trimmed);
        if (entry && entry->is_object()) (*entry)["name"] = std::string(kEntryName);
        return entry;
    } catch (const std::exception&) {
        return fail_with(kInvalidConfiguration);
    }
}

Result<std::string> parse_node_link(std::string_view text) {
    auto entry = node_link_entry(text);
    if (!entry) return std::unexpected(entry.error());
    try {
        Json proxies = Json::array();
        proxies.push_back(std::move(*entry));
        const Json document{
            {"proxies", std::move(proxies)},
            {"proxy-groups", Json::array({Json{{"name", std::string(kGroupName)},
                                               {"type", "select"},
                                               {"proxies", Json::array({std::string(kEntryName)})}}})},
            {"rules", Json::array({"MATCH," + std::string(kGroupName)})}};
        auto text_out = yaml::emit(yaml::from_json(document));
        if (!text_out) return fail_with(kInvalidConfiguration);
        auto generated = build_runtime_config(*text_out, 0, kCheckSecret, false);
        if (!generated) return fail_with(kInvalidConfiguration);
        return std::move(generated->yaml);
    } catch (const std::exception&) {
        return fail_with(kInvalidConfiguration);
    }
}

}  // namespace quorvel
