#include "model.hpp"
#include "ascii.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <set>

#include "tun.hpp"
#include "yaml.hpp"

namespace standin {

namespace {

using quorvel::fail;
using quorvel::yaml::Value;

std::string lower(std::string_view text) { return quorvel::ascii::lower(text); }

const std::map<std::string, std::string>& proxy_kinds() {
    static const std::map<std::string, std::string> kinds = {
        {"ss", "Shadowsocks"}, {"ssr", "ShadowsocksR"}, {"socks5", "Socks5"}, {"http", "Http"},
        {"vmess", "Vmess"}, {"vless", "Vless"}, {"snell", "Snell"}, {"trojan", "Trojan"},
        {"hysteria", "Hysteria"}, {"hysteria2", "Hysteria2"}, {"wireguard", "WireGuard"},
        {"tuic", "Tuic"}, {"ssh", "Ssh"}, {"mieru", "Mieru"}, {"anytls", "AnyTLS"},
        {"direct", "Direct"}, {"reject", "Reject"}, {"dns", "Dns"}};
    return kinds;
}

const std::map<std::string, std::string>& group_kinds() {
    static const std::map<std::string, std::string> kinds = {
        {"select", "Selector"}, {"url-test", "URLTest"}, {"fallback", "Fallback"},
        {"load-balance", "LoadBalance"}, {"relay", "Relay"}};
    return kinds;
}

const std::map<std::string, std::string>& rule_kinds() {
    static const std::map<std::string, std::string> kinds = {
        {"MATCH", "Match"}, {"DOMAIN", "Domain"}, {"DOMAIN-SUFFIX", "DomainSuffix"},
        {"DOMAIN-KEYWORD", "DomainKeyword"}, {"IP-CIDR", "IPCIDR"}, {"IP-CIDR6", "IPCIDR6"},
        {"DST-PORT", "DstPort"}};
    return kinds;
}

std::optional<std::string> canonical_mode(const std::string& text) {
    std::string m = lower(text);
    if (m == "rule" || m == "global" || m == "direct") return m;
    return std::nullopt;
}

bool valid_log_level(const std::string& text) {
    static const std::set<std::string> levels = {"silent", "error", "warning", "info", "debug"};
    return levels.count(text) > 0;
}

std::optional<std::string> canonical_stack(const std::string& text) {
    std::string s = lower(text);
    if (s == "system") return "System";
    if (s == "gvisor") return "gVisor";
    if (s == "mixed") return "Mixed";
    return std::nullopt;
}

// A scalar's text: strings as they are, other scalars as written.
std::optional<std::string> scalar(const Value* v) {
    if (!v || !v->is_scalar() || v->is_null()) return std::nullopt;
    if (v->is_string()) return v->as_string();
    return v->scalar_text();
}

std::optional<Prefix> parse_prefix(const std::string& text) {
    auto slash = text.find('/');
    std::string address = text.substr(0, slash);
    Prefix p;
    p.text = text;
    unsigned char buf[16];
    int max_bits;
    if (::inet_pton(AF_INET, address.c_str(), buf) == 1) {
        p.bytes.assign(buf, buf + 4);
        max_bits = 32;
    } else if (::inet_pton(AF_INET6, address.c_str(), buf) == 1) {
        p.bytes.assign(buf, buf + 16);
        max_bits = 128;
    } else {
        return std::nullopt;
    }
    p.bits = max_bits;
    if (slash != std::string::npos) {
        std::string bits = text.substr(slash + 1);
        if (bits.empty() || bits.size() > 3 || !std::all_of(bits.begin(), bits.end(), ::isdigit)) return std::nullopt;
        p.bits = std::stoi(bits);
        if (p.bits > max_bits) return std::nullopt;
    }
    return p;
}

struct Reader {
    const Value& root;
    std::string error;

    const Value* get(const char* key) const { return root.get(key); }

    bool boolean(const char* key, bool& out) {
        const Value* v = get(key);
        if (!v || v->is_null()) return true;
        if (!v->is_bool()) return bad(key);
        out = v->as_bool();
        return true;
    }
    bool text(const char* key, std::string& out) {
        const Value* v = get(key);
        if (!v || v->is_null()) return true;
        auto s = scalar(v);
        if (!s) return bad(key);
        out = *s;
        return true;
    }
    bool port(const char* key, std::uint16_t& out) {
        const Value* v = get(key);
        if (!v || v->is_null()) return true;
        if (!v->is_int() || v->as_int() < 0 || v->as_int() > 65535) return bad(key);
        out = static_cast<std::uint16_t>(v->as_int());
        return true;
    }
    bool bad(const char* key) {
        error = std::string("invalid value of ") + key;
        return false;
    }
};

json strings_json(const Value* v) {
    json out = json::array();
    if (v && v->is_sequence()) {
        for (const auto& item : v->items()) {
            if (auto s = scalar(&item)) out.push_back(*s);
        }
    }
    return out;
}

quorvel::Status read_tun(const Value* v, TunSettings& tun) {
    if (!v || v->is_null()) return {};
    if (!v->is_mapping()) return fail("invalid value of tun");
    Reader r{*v, {}};
    std::string stack = tun.stack;
    bool ok = r.boolean("enable", tun.enable) && r.text("device", tun.device) && r.text("stack", stack) &&
              r.boolean("auto-route", tun.auto_route) &&
              r.boolean("auto-detect-interface", tun.auto_detect_interface) &&
              r.boolean("strict-route", tun.strict_route);
    if (!ok) return fail("tun: " + r.error);
    auto canonical = canonical_stack(stack);
    if (!canonical) return fail("tun: invalid stack " + stack);
    tun.stack = *canonical;
    if (const Value* mtu = v->get("mtu"); mtu && !mtu->is_null()) {
        if (!mtu->is_int() || mtu->as_int() <= 0) return fail("tun: invalid mtu");
        tun.mtu = mtu->as_int();
    }
    tun.dns_hijack = strings_json(v->get("dns-hijack"));
    tun.inet6_address = strings_json(v->get("inet6-address"));
    return {};
}

struct Named {
    std::string name, type, kind;
};

// The name and type of a proxy or group entry, the type looked up in `kinds`.
quorvel::Result<Named> read_named(const Value& entry, const std::string& where,
                                  const std::map<std::string, std::string>& kinds, const char* unknown) {
    if (!entry.is_mapping()) return fail(where + ": not a mapping");
    auto name = scalar(entry.get("name"));
    auto type = scalar(entry.get("type"));
    if (!name || name->empty()) return fail(where + ": missing name");
    if (!type) return fail(where + ": missing type");
    auto kind = kinds.find(*type);
    if (kind == kinds.end()) return fail(where + ": " + unknown + *type);
    return Named{*name, *type, kind->second};
}

quorvel::Status read_proxies(const Value* v, CoreConfig& config, std::set<std::string>& names) {
    if (!v || v->is_null()) return {};
    if (!v->is_sequence()) return fail("proxies must be a list");
    std::size_t index = 0;
    for (const auto& entry : v->items()) {
        std::string where = "proxy " + std::to_string(index++);
        auto named = read_named(entry, where, proxy_kinds(), "unsupport proxy type: ");
        if (!named) return fail(named.error());
        if (!names.insert(named->name).second) return fail("proxy " + named->name + " is the duplicate name");
        Proxy p;
        p.name = named->name;
        p.kind = named->kind;
        if (const Value* udp = entry.get("udp"); udp && udp->is_bool()) p.udp = udp->as_bool();
        if (const Value* d = entry.get("x-stand-in-delay"); d && !d->is_null()) {
            if (!d->is_int() || d->as_int() < 0) return fail(where + ": invalid x-stand-in-delay");
            p.delay = d->as_int();
        }
        if (const Value* f = entry.get("x-stand-in-fail"); f && !f->is_null()) {
            if (!f->is_bool()) return fail(where + ": invalid x-stand-in-fail");
            p.fail = f->as_bool();
        }
        config.proxies.push_back(std::move(p));
    }
    return {};
}

quorvel::Status read_groups(const Value* v, CoreConfig& config, std::set<std::string>& names) {
    if (!v || v->is_null()) return {};
    if (!v->is_sequence()) return fail("proxy-groups must be a list");
    std::size_t index = 0;
    for (const auto& entry : v->items()) {
        std::string where = "proxy group[" + std::to_string(index++) + "]";
        auto named = read_named(entry, where, group_kinds(), "unsupported group type: ");
        if (!named) return fail(named.error());
        if (!names.insert(named->name).second) return fail(where + ": duplicate name " + named->name);
        Group g;
        g.name = named->name;
        g.type = named->type;
        g.kind = named->kind;
        if (const Value* members = entry.get("proxies"); members && members->is_sequence()) {
            for (const auto& m : members->items()) {
                if (auto s = scalar(&m)) g.members.push_back(*s);
            }
        }
        auto flag = [&](const char* key) {
            const Value* f = entry.get(key);
            return f && f->is_bool() && f->as_bool();
        };
        if (flag("include-all") || flag("include-all-proxies")) {
            for (const auto& p : config.proxies) {
                if (!p.builtin && std::find(g.members.begin(), g.members.end(), p.name) == g.members.end()) {
                    g.members.push_back(p.name);
                }
            }
        }
        if (g.members.empty()) {
            // Members that would come from providers are not fetched here; the
            // core fills an empty group with COMPATIBLE.
            const Value* use = entry.get("use");
            if (!(use && use->is_sequence() && !use->items().empty()) && !flag("include-all")) {
                return fail(where + ": `use` or `proxies` missing");
            }
            g.members.push_back("COMPATIBLE");
        }
        if (const Value* hidden = entry.get("hidden"); hidden && hidden->is_bool()) g.hidden = hidden->as_bool();
        if (auto icon = scalar(entry.get("icon"))) g.icon = *icon;
        config.groups.push_back(std::move(g));
    }
    return {};
}

quorvel::Status check_groups(CoreConfig& config, const std::set<std::string>& names) {
    std::map<std::string, const Group*> by_name;
    for (const auto& g : config.groups) by_name[g.name] = &g;
    for (std::size_t i = 0; i < config.groups.size(); ++i) {
        for (const auto& m : config.groups[i].members) {
            if (!names.count(m)) {
                return fail("proxy group[" + std::to_string(i) + "]: '" + m + "' not found");
            }
        }
    }
    // A group that leads back to itself would make every route endless.
    std::map<std::string, int> state;   // 1 visiting, 2 done
    std::function<bool(const std::string&)> visit = [&](const std::string& name) {
        auto it = by_name.find(name);
        if (it == by_name.end()) return true;
        if (state[name] == 2) return true;
        if (state[name] == 1) return false;
        state[name] = 1;
        for (const auto& m : it->second->members) {
            if (!visit(m)) return false;
        }
        state[name] = 2;
        return true;
    };
    for (const auto& g : config.groups) {
        if (!visit(g.name)) return fail("loop is detected in ProxyGroup, please check following ProxyGroups: " + g.name);
    }
    return {};
}

quorvel::Status read_rules(const Value* v, CoreConfig& config, const std::set<std::string>& names) {
    if (!v || v->is_null()) return {};
    if (!v->is_sequence()) return fail("rules must be a list");
    std::size_t index = 0;
    for (const auto& entry : v->items()) {
        auto text = scalar(&entry);
        std::string where = "rules[" + std::to_string(index++) + "]";
        if (!text) return fail(where + ": not a text");
        std::vector<std::string> parts;
        std::size_t start = 0;
        while (true) {
            auto comma = text->find(',', start);
            std::string part = text->substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            part.erase(0, part.find_first_not_of(' '));
            part.erase(part.find_last_not_of(' ') + 1);
            parts.push_back(part);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        auto kind = rule_kinds().find(parts[0]);
        // Rule types this stand-in does not evaluate never match; the core's
        // own checks of them are not repeated here.
        if (kind == rule_kinds().end()) continue;
        Rule rule;
        rule.type = parts[0];
        rule.kind = kind->second;
        if (rule.type == "MATCH") {
            if (parts.size() < 2) return fail(where + " [" + *text + "] error: format invalid");
            rule.target = parts[1];
        } else {
            if (parts.size() < 3) return fail(where + " [" + *text + "] error: format invalid");
            rule.payload = parts[1];
            rule.target = parts[2];
        }
        if (!names.count(rule.target)) {
            return fail(where + " [" + *text + "] error: proxy [" + rule.target + "] not found");
        }
        config.rules.push_back(std::move(rule));
    }
    return {};
}

bool rule_matches(const Rule& rule, const std::string& host, std::uint16_t port) {
    std::string h = lower(host);
    std::string payload = lower(rule.payload);
    if (rule.type == "MATCH") return true;
    if (rule.type == "DOMAIN") return h == payload;
    if (rule.type == "DOMAIN-SUFFIX") {
        return h == payload || (h.size() > payload.size() && h.ends_with("." + payload));
    }
    if (rule.type == "DOMAIN-KEYWORD") return h.find(payload) != std::string::npos;
    if (rule.type == "IP-CIDR" || rule.type == "IP-CIDR6") {
        auto prefix = parse_prefix(rule.payload);
        return prefix && prefix->contains(host);
    }
    if (rule.type == "DST-PORT") return rule.payload == std::to_string(port);
    return false;
}

// Run-time overrides of the control file: {"nodes": {"name": {"delay": n, "fail": b}}}.
void apply_node_overrides(const std::string& name, std::optional<std::int64_t>& delay, bool& failing) {
    json control = read_control();
    auto nodes = control.find("nodes");
    if (nodes == control.end() || !nodes->is_object()) return;
    auto node = nodes->find(name);
    if (node == nodes->end() || !node->is_object()) return;
    if (auto d = node->find("delay"); d != node->end() && d->is_number_integer() && d->get<std::int64_t>() >= 0) {
        delay = d->get<std::int64_t>();
    }
    if (auto f = node->find("fail"); f != node->end() && f->is_boolean()) failing = f->get<bool>();
}

}  // namespace

bool Prefix::contains(const std::string& address) const {
    unsigned char buf[16];
    std::size_t size;
    if (::inet_pton(AF_INET, address.c_str(), buf) == 1) size = 4;
    else if (::inet_pton(AF_INET6, address.c_str(), buf) == 1) size = 16;
    else return false;
    if (size != bytes.size()) return false;
    int left = bits;
    for (std::size_t i = 0; i < size && left > 0; ++i, left -= 8) {
        unsigned char mask = left >= 8 ? 0xFF : static_cast<unsigned char>(0xFF << (8 - left));
        if ((buf[i] & mask) != (bytes[i] & mask)) return false;
    }
    return true;
}

quorvel::Result<CoreConfig> load_config(const std::string& text) {
    Value doc = Value::mapping();
    if (text.find_first_not_of(" \t\r\n") != std::string::npos) {
        auto parsed = quorvel::yaml::parse(text);
        if (!parsed) return fail("Parse config error: " + parsed.error());
        doc = std::move(*parsed);
        if (doc.is_null()) doc = Value::mapping();   // a document of comments only
    }
    if (!doc.is_mapping()) return fail("Parse config error: the configuration is not a mapping");

    CoreConfig config;
    Reader r{doc, {}};
    std::string controller;
    std::string mode = config.mode;
    bool ok = r.text("external-controller", controller) && r.text("secret", config.secret) &&
              r.port("mixed-port", config.mixed_port) && r.boolean("allow-lan", config.allow_lan) &&
              r.text("bind-address", config.bind_address) && r.text("mode", mode) &&
              r.text("log-level", config.log_level) && r.boolean("ipv6", config.ipv6);
    if (!ok) return fail("Parse config error: " + r.error);
    if (!controller.empty()) {
        auto endpoint = parse_endpoint(controller, std::nullopt);
        if (!endpoint) return fail("Parse config error: invalid external-controller " + controller);
        config.controller = *endpoint;
    }
    auto canonical = canonical_mode(mode);
    if (!canonical) return fail("Parse config error: invalid mode: " + mode);
    config.mode = *canonical;
    if (!valid_log_level(config.log_level)) return fail("Parse config error: invalid log-level: " + config.log_level);

    if (const Value* auth = doc.get("authentication"); auth && auth->is_sequence()) {
        for (const auto& item : auth->items()) {
            auto s = scalar(&item);
            if (!s) continue;
            auto colon = s->find(':');
            if (colon == std::string::npos) continue;
            config.users.emplace_back(s->substr(0, colon), s->substr(colon + 1));
        }
    }
    if (const Value* prefixes = doc.get("skip-auth-prefixes"); prefixes && prefixes->is_sequence()) {
        for (const auto& item : prefixes->items()) {
            auto s = scalar(&item);
            auto p = s ? parse_prefix(*s) : std::nullopt;
            if (!p) return fail("Parse config error: invalid skip-auth-prefixes entry");
            config.skip_auth_prefixes.push_back(*p);
        }
    }
    if (auto tun = read_tun(doc.get("tun"), config.tun); !tun) return fail("Parse config error: " + tun.error());

    std::set<std::string> names;
    for (const auto& [name, kind] : std::initializer_list<std::pair<const char*, const char*>>{
             {"DIRECT", "Direct"}, {"REJECT", "Reject"}, {"REJECT-DROP", "RejectDrop"},
             {"PASS", "Pass"}, {"COMPATIBLE", "Compatible"}}) {
        Proxy p;
        p.name = name;
        p.kind = kind;
        p.udp = true;
        p.builtin = true;
        config.proxies.push_back(p);
        names.insert(name);
    }
    if (auto s = read_proxies(doc.get("proxies"), config, names); !s) return fail("Parse config error: " + s.error());
    if (auto s = read_groups(doc.get("proxy-groups"), config, names); !s) return fail("Parse config error: " + s.error());
    if (auto s = check_groups(config, names); !s) return fail("Parse config error: " + s.error());
    if (!names.count("GLOBAL")) {
        // The core's own group in which every outbound can be chosen.
        Group global;
        global.name = "GLOBAL";
        global.type = "select";
        global.kind = "Selector";
        global.members = {"DIRECT", "REJECT"};
        for (const auto& p : config.proxies) {
            if (!p.builtin) global.members.push_back(p.name);
        }
        for (const auto& g : config.groups) global.members.push_back(g.name);
        config.groups.push_back(std::move(global));
        names.insert("GLOBAL");
    }
    if (auto s = read_rules(doc.get("rules"), config, names); !s) return fail("Parse config error: " + s.error());

    if (const Value* hosts = doc.get("x-stand-in-hosts"); hosts && !hosts->is_null()) {
        if (!hosts->is_mapping()) return fail("Parse config error: x-stand-in-hosts must be a mapping");
        for (const auto& [key, value] : hosts->map().entries()) {
            auto k = scalar(&key);
            auto v = scalar(&value);
            if (!k || !v) return fail("Parse config error: invalid x-stand-in-hosts entry");
            config.hosts[lower(*k)] = *v;
        }
    }
    return config;
}

Core::Core(CoreConfig config) : config_(std::move(config)) {}

Core::~Core() = default;

const Group* Core::group(const std::string& name) const {
    for (const auto& g : config_.groups) {
        if (g.name == name) return &g;
    }
    return nullptr;
}

const Proxy* Core::proxy(const std::string& name) const {
    for (const auto& p : config_.proxies) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

bool Core::is_group(const std::string& name) const { return group(name) != nullptr; }

std::string Core::now_of(const Group& g) const {
    if (g.type == "select") {
        if (auto it = selected_.find(g.name); it != selected_.end()) return it->second;
    }
    return g.members.front();
}

std::vector<std::string> Core::follow(const std::string& name) const {
    std::vector<std::string> chain{name};
    const Group* g = group(name);
    // Groups were checked for loops when the configuration was read.
    while (g) {
        chain.push_back(now_of(*g));
        g = group(chain.back());
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
}

Route Core::route(const std::string& host, std::uint16_t port) {
    std::lock_guard lock(mutex_);
    Route route;
    if (config_.mode == "direct") {
        route.chains = {"DIRECT"};
    } else if (config_.mode == "global") {
        route.chains = follow("GLOBAL");
    } else {
        route.chains = {"DIRECT"};
        for (const auto& rule : config_.rules) {
            if (rule_matches(rule, host, port)) {
                route.chains = follow(rule.target);
                route.rule = rule.kind;
                route.rule_payload = rule.payload;
                break;
            }
        }
    }
    const std::string& outbound = route.chains.front();
    const Proxy* p = proxy(outbound);
    std::optional<std::int64_t> delay;
    bool failing = p && p->fail;
    apply_node_overrides(outbound, delay, failing);
    route.rejected = outbound == "REJECT" || outbound == "REJECT-DROP" || failing;
    return route;
}

std::optional<Core::Probe> Core::probe(const std::string& name) {
    std::lock_guard lock(mutex_);
    if (!proxy(name) && !group(name)) return std::nullopt;
    std::string outbound = follow(name).front();
    const Proxy* p = proxy(outbound);
    Probe result;
    if (p) {
        result.delay = p->delay;
        result.fail = p->fail;
    }
    apply_node_overrides(outbound, result.delay, result.fail);
    if (outbound == "REJECT" || outbound == "REJECT-DROP") result.fail = true;
    return result;
}

json Core::proxy_entry(const std::string& name) const {
    json entry = {{"name", name}, {"alive", true}, {"history", json::array()}, {"extra", json::object()},
                  {"id", ""}, {"tfo", false}, {"mptcp", false}, {"smux", false}, {"xudp", false},
                  {"interface", ""}, {"routing-mark", 0}, {"provider-name", ""}, {"dialer-proxy", ""}};
    if (const Group* g = group(name)) {
        entry["type"] = g->kind;
        entry["udp"] = true;
        entry["all"] = g->members;
        entry["now"] = now_of(*g);
        entry["hidden"] = g->hidden;
        entry["icon"] = g->icon;
        entry["testUrl"] = "";
        entry["expectedStatus"] = "*";
        entry["fixed"] = "";
    } else if (const Proxy* p = proxy(name)) {
        entry["type"] = p->kind;
        entry["udp"] = p->udp;
        entry["alive"] = !p->fail;
    }
    return entry;
}

json Core::proxies_json() {
    std::lock_guard lock(mutex_);
    json all = json::object();
    for (const auto& p : config_.proxies) all[p.name] = proxy_entry(p.name);
    for (const auto& g : config_.groups) all[g.name] = proxy_entry(g.name);
    return json{{"proxies", all}};
}

std::optional<json> Core::proxy_json(const std::string& name) {
    std::lock_guard lock(mutex_);
    if (!proxy(name) && !group(name)) return std::nullopt;
    return proxy_entry(name);
}

Answer Core::select(const std::string& group_name, const std::string& node) {
    std::lock_guard lock(mutex_);
    const Group* g = group(group_name);
    if (!g) {
        if (proxy(group_name)) return {400, "Must be a Selector"};
        return {404, "Resource not found"};
    }
    if (g->type != "select") return {400, "Must be a Selector"};
    if (std::find(g->members.begin(), g->members.end(), node) == g->members.end()) {
        return {400, "Selector update error: proxy not exist"};
    }
    selected_[g->name] = node;
    return {204, ""};
}

json Core::configs_json(std::uint16_t mixed_port_bound) {
    std::lock_guard lock(mutex_);
    json users = json::array();
    for (const auto& [user, password] : config_.users) users.push_back(user);   // never the password
    json prefixes = json::array();
    for (const auto& p : config_.skip_auth_prefixes) prefixes.push_back(p.text);
    const TunSettings& t = config_.tun;
    json tun = {{"enable", tun_ != nullptr},
                {"device", tun_ ? tun_->name() : t.device},
                {"stack", t.stack},
                {"dns-hijack", t.dns_hijack},
                {"auto-route", t.auto_route},
                {"auto-detect-interface", t.auto_detect_interface},
                {"strict-route", t.strict_route},
                {"mtu", t.mtu},
                {"inet6-address", t.inet6_address}};
    return json{{"port", 0},
                {"socks-port", 0},
                {"redir-port", 0},
                {"tproxy-port", 0},
                {"mixed-port", mixed_port_bound},
                {"authentication", users},
                {"skip-auth-prefixes", prefixes},
                {"allow-lan", config_.allow_lan},
                {"bind-address", config_.bind_address},
                {"mode", config_.mode},
                {"log-level", config_.log_level},
                {"ipv6", config_.ipv6},
                {"tun", tun}};
}

Answer Core::patch_configs(const json& body) {
    const Answer invalid{400, "Body invalid"};
    if (!body.is_object()) return invalid;
    auto field = [&](const json& object, const char* key) -> const json* {
        auto it = object.find(key);
        return it == object.end() || it->is_null() ? nullptr : &*it;
    };
    // Everything is checked before anything changes, as a body that fails to
    // decode changes nothing in the core.
    std::optional<std::string> mode;
    if (const json* m = field(body, "mode")) {
        if (!m->is_string() || !(mode = canonical_mode(m->get<std::string>()))) return invalid;
    }
    const json* allow_lan = field(body, "allow-lan");
    if (allow_lan && !allow_lan->is_boolean()) return invalid;
    const json* bind = field(body, "bind-address");
    if (bind && !bind->is_string()) return invalid;
    const json* level = field(body, "log-level");
    if (level && (!level->is_string() || !valid_log_level(level->get<std::string>()))) return invalid;
    const json* ipv6 = field(body, "ipv6");
    if (ipv6 && !ipv6->is_boolean()) return invalid;
    const json* tun = field(body, "tun");
    const json* tun_enable = nullptr;
    const json* tun_device = nullptr;
    std::optional<std::string> tun_stack;
    if (tun) {
        if (!tun->is_object()) return invalid;
        tun_enable = field(*tun, "enable");
        tun_device = field(*tun, "device");
        if (tun_enable && !tun_enable->is_boolean()) return invalid;
        if (tun_device && !tun_device->is_string()) return invalid;
        if (const json* s = field(*tun, "stack")) {
            if (!s->is_string() || !(tun_stack = canonical_stack(s->get<std::string>()))) return invalid;
        }
    }

    std::lock_guard lock(mutex_);
    if (mode) config_.mode = *mode;
    if (allow_lan) config_.allow_lan = allow_lan->get<bool>();
    if (bind) config_.bind_address = bind->get<std::string>();
    if (level) config_.log_level = level->get<std::string>();
    if (ipv6) config_.ipv6 = ipv6->get<bool>();
    if (tun_stack) config_.tun.stack = *tun_stack;
    if (tun_device) config_.tun.device = tun_device->get<std::string>();
    if (tun_enable) config_.tun.enable = tun_enable->get<bool>();
    if (tun) apply_tun_locked();
    return {204, ""};
}

void Core::apply_tun() {
    std::lock_guard lock(mutex_);
    apply_tun_locked();
}

bool Core::tun_up() {
    std::lock_guard lock(mutex_);
    return tun_ != nullptr;
}

void Core::apply_tun_locked() {
    std::string device = config_.tun.device.empty() ? "Meta" : config_.tun.device;
    if (tun_ && (!config_.tun.enable || tun_->name() != device)) {
        journal({{"kind", "tun"}, {"device", tun_->name()}, {"up", false}});
        tun_.reset();
    }
    if (!config_.tun.enable || tun_) return;
    auto opened = TunDevice::open(device);
    if (!opened) {
        // As the core does, a TUN that cannot start is logged and left off;
        // the core goes on without it and reports it disabled.
        std::fprintf(stderr, "level=error msg=\"Start TUN listening error: %s\"\n", opened.error().c_str());
        journal({{"kind", "tun"}, {"device", device}, {"up", false}, {"error", opened.error()}});
        config_.tun.enable = false;
        return;
    }
    tun_ = std::move(*opened);
    journal({{"kind", "tun"}, {"device", device}, {"up", true}});
}

}  // namespace standin
