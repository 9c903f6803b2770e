#include "settings.hpp"

#include <algorithm>
#include <optional>

#include "platform/ip_address.hpp"
#include "url.hpp"
#include "utf8.hpp"

namespace quorvel {

CoreSettings default_core_settings() { return CoreSettings{}; }

DnsSettings default_dns_settings() { return DnsSettings{}; }

json::JsonResult<CoreSettings> parse_core_settings(std::string_view text) {
    return json::parse_record<CoreSettings>(text);
}

json::JsonResult<CoreSettings> parse_core_settings_bytes(std::string_view bytes) {
    return json::parse_record<CoreSettings>(bytes);
}

Result<std::string> core_settings_to_json(const CoreSettings& settings) { return json::write_record(settings); }

Result<std::string> dns_settings_to_json(const DnsSettings& settings) { return json::write_record(settings); }

Result<nlohmann::json> core_settings_to_value(const CoreSettings& settings) {
    return json::record_to_value(settings);
}

Result<nlohmann::json> dns_settings_to_value(const DnsSettings& settings) {
    return json::record_to_value(settings);
}

std::string settings_read_error(const std::string&) { return "Cannot read settings"; }

std::string settings_serialize_error(const std::string&) { return "Cannot serialize settings"; }

namespace {

constexpr const char* kListener = "DNS cannot point back to the managed DNS listener";
constexpr std::size_t kMaxServers = 8;
constexpr std::size_t kMaxServerBytes = 2048;

bool one_of(std::string_view value, std::initializer_list<std::string_view> allowed) {
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

// Unicode White_Space, which a pasted server often carries (a no-break space
// from a web page, a line break from a list).
bool is_white_space(std::uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

// Control characters (C0, DEL, C1) are no part of any address or URL a user
// means; the URL parser would drop some of them and the saved text would keep
// them, and a NUL would end the text for every C reader after us.
bool is_control(std::uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

bool has_white_space_or_control(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        auto step = utf8_step(text, i);
        auto lead = static_cast<unsigned char>(text[i]);
        std::uint32_t cp = step.length == 1 ? lead : lead & (0x7F >> step.length);
        for (std::size_t k = 1; k < step.length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        if (step.valid && (is_white_space(cp) || is_control(cp))) return true;
        i += step.length;
    }
    return false;
}

using platform::parse_ip_address;

bool points_at_this_machine(std::string_view host) {
    while (!host.empty() && (host.front() == '[' || host.front() == ']')) host.remove_prefix(1);
    while (!host.empty() && (host.back() == '[' || host.back() == ']')) host.remove_suffix(1);
    if (host == "localhost") return true;
    auto ip = parse_ip_address(host);
    if (!ip) return false;
    const auto& b = ip->bytes;
    if (!ip->v6) return b[0] == 127 || (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0);
    bool zero_prefix = std::all_of(b.begin(), b.begin() + 15, [](unsigned char c) { return c == 0; });
    return zero_prefix && (b[15] == 0 || b[15] == 1);
}

Status check_server(const std::string& entry, const std::string& label, bool ip_only) {
    if (entry.size() > kMaxServerBytes || has_white_space_or_control(entry)) {
        return fail("DNS " + label + ": invalid server");
    }
    // A bare address is compared as text: the listener's own spellings are the
    // ones a user copies from the generated configuration.
    if (parse_ip_address(entry)) {
        if (one_of(entry, {"::", "::1", "0.0.0.0", "127.0.0.1"})) return fail(kListener);
        return {};
    }
    if (ip_only) return fail("DNS bootstrap servers must be IP addresses");
    auto parsed = url::parse(entry);
    if (!parsed) return fail("DNS " + label + ": use an IP or udp/tcp/tls/https URL");
    const url::Url& u = *parsed;
    const std::string& scheme = u.scheme();
    std::string unsupported = "DNS " + label + ": unsupported server URL";
    if (!one_of(scheme, {"udp", "tcp", "tls", "https"})) return fail(unsupported);
    if (!u.has_host() || u.hostname().empty() || !u.username().empty() || !u.password().empty() ||
        u.query().has_value() || u.fragment().has_value() || u.port_number() == 0) {
        return fail(unsupported);
    }
    if (points_at_this_machine(u.hostname())) {
        auto port = u.port_number();
        bool plain = scheme == "udp" || scheme == "tcp";
        if ((plain && (!port || *port == 53)) || (!plain && port == 53)) return fail(kListener);
    }
    if (scheme != "https") {
        std::string path = u.pathname();
        if (!path.empty() && path != "/") return fail("DNS " + label + ": only HTTPS servers accept paths");
    }
    return {};
}

Status check_list(const std::vector<std::string>& list, const std::string& label, bool required, bool ip_only) {
    if (list.size() > kMaxServers || (required && list.empty())) {
        return fail("DNS " + label + ": enter 1\u20138 servers (optional lists may be empty)");
    }
    for (const auto& entry : list) {
        if (auto ok = check_server(entry, label, ip_only); !ok) return ok;
    }
    return {};
}

}  // namespace

Status validate_core_settings(const CoreSettings& s) {
    if (!one_of(s.stack, {"system", "gvisor", "mixed"})) return fail("Invalid TUN stack");
    if (s.mtu < 1280 || s.mtu > 9000) return fail("MTU must be between 1280 and 9000");
    if (!one_of(s.log_level, {"info", "error", "debug", "silent", "warning"})) return fail("Invalid log level");
    if (s.delay_timeout < 1000 || s.delay_timeout > 5000) {
        return fail("Delay timeout must be between 1000 and 5000 ms");
    }
    if (!one_of(s.dns.mode, {"redir-host", "fake-ip"})) return fail("Invalid DNS mode");
    // The lists are checked even while custom DNS is off: they are stored and
    // take effect the moment the user switches it on.
    if (auto ok = check_list(s.dns.nameserver, "nameserver", true, false); !ok) return ok;
    if (auto ok = check_list(s.dns.bootstrap, "bootstrap", true, true); !ok) return ok;
    if (auto ok = check_list(s.dns.proxy_nameserver, "proxy nameserver", false, false); !ok) return ok;
    return check_list(s.dns.direct_nameserver, "direct nameserver", false, false);
}

}  // namespace quorvel
