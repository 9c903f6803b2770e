#pragma once
// The configuration as the stand-in core reads it, and the state the controller
// changes while it runs (mode, LAN access, selections, TUN).

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common.hpp"
#include "support.hpp"

namespace standin {

// A node of "proxies" or one of the built-in outbounds.
struct Proxy {
    std::string name;
    std::string kind;          // the type as the core reports it: "Shadowsocks", "Direct"
    bool udp = false;
    bool builtin = false;
    std::optional<std::int64_t> delay;   // x-stand-in-delay
    bool fail = false;                   // x-stand-in-fail
};

struct Group {
    std::string name;
    std::string type;          // as written: "select", "url-test" ...
    std::string kind;          // as reported: "Selector", "URLTest" ...
    std::vector<std::string> members;
    bool hidden = false;
    std::string icon;
};

struct Rule {
    std::string type;          // as written: "DOMAIN-SUFFIX"
    std::string kind;          // as reported: "DomainSuffix"
    std::string payload;
    std::string target;
};

struct TunSettings {
    bool enable = false;
    std::string device;
    std::string stack = "gVisor";
    std::int64_t mtu = 9000;
    bool auto_route = false;
    bool auto_detect_interface = false;
    bool strict_route = false;
    json dns_hijack = json::array();
    json inet6_address = json::array();
};

struct Prefix {
    std::string text;
    std::vector<unsigned char> bytes;   // 4 or 16
    int bits = 0;
    bool contains(const std::string& address) const;
};

struct CoreConfig {
    std::optional<Endpoint> controller;
    std::string secret;
    std::uint16_t mixed_port = 0;
    bool allow_lan = false;
    std::string bind_address = "*";
    std::string mode = "rule";
    std::string log_level = "info";
    bool ipv6 = true;
    std::vector<std::pair<std::string, std::string>> users;   // authentication
    std::vector<Prefix> skip_auth_prefixes;
    TunSettings tun;
    std::vector<Proxy> proxies;      // built-ins first, then the configuration's
    std::vector<Group> groups;       // the configuration's, then GLOBAL unless defined
    std::vector<Rule> rules;
    std::map<std::string, std::string> hosts;   // x-stand-in-hosts
};

// Reads the configuration text; the error is the message the core prints.
quorvel::Result<CoreConfig> load_config(const std::string& text);

// Where one connection goes.
struct Route {
    std::vector<std::string> chains;   // the outbound first, then the groups that led to it
    std::string rule;
    std::string rule_payload;
    bool rejected = false;   // REJECT, or a node scripted to fail
};

// The outcome of a controller change: an HTTP status and, for errors, a message.
struct Answer {
    int status = 204;
    std::string message;
};

class TunDevice;

class Core {
public:
    explicit Core(CoreConfig config);
    ~Core();

    const CoreConfig& config() const { return config_; }

    Route route(const std::string& host, std::uint16_t port);
    json proxies_json();
    std::optional<json> proxy_json(const std::string& name);
    Answer select(const std::string& group, const std::string& node);

    // The outbound that a delay test of `name` measures, after following group
    // selections; nothing for an unknown name.
    struct Probe {
        std::optional<std::int64_t> delay;
        bool fail = false;
    };
    std::optional<Probe> probe(const std::string& name);

    json configs_json(std::uint16_t mixed_port_bound);
    Answer patch_configs(const json& body);

    // Starts or stops the TUN device as tun.enable asks.
    void apply_tun();
    bool tun_up();

private:
    bool is_group(const std::string& name) const;
    const Group* group(const std::string& name) const;
    const Proxy* proxy(const std::string& name) const;
    std::string now_of(const Group& g) const;
    // Follows selections from `name` down to an outbound; the chain runs from
    // the outbound back to `name`.
    std::vector<std::string> follow(const std::string& name) const;
    json proxy_entry(const std::string& name) const;
    void apply_tun_locked();

    CoreConfig config_;
    std::mutex mutex_;
    std::map<std::string, std::string> selected_;   // group name to its chosen member
    std::unique_ptr<TunDevice> tun_;
    bool tun_wanted_ = false;
};

}  // namespace standin
