// GNOME's proxy settings (org.gnome.system.proxy through GSettings) mapped to
// and from the flags, server and bypass triple.
//
// The triple stands for ten keys: the root's mode and ignore-hosts, and
// host and port of http, https, ftp and socks. The mapping is a bijection on
// them, so a reading set back gives every one of them as it was:
//  - flags: mode "none" reads as direct (1); "manual" as direct|proxy (3);
//    "auto" as direct|auto-URL (5) when an autoconfig URL is set, else
//    direct|auto-detect (9). Setting picks "manual" when the proxy bit is on,
//    else "auto" when an auto bit is on, else "none". The autoconfig URL is not
//    part of the triple and is never touched, so an automatic setup survives;
//    nor are use-same-proxy and the http authentication keys (while the client
//    is connected, a user's proxy credentials go to the core's loopback port).
//  - server: "host:port" when http, https, ftp and socks all name the same
//    non-empty host and port (what the client itself sets), otherwise the
//    per-protocol form "http=h:p;https=h:p;ftp=h:p;socks=h:p" of every
//    protocol that has a host or a port other than 0 ("ftp=:21" keeps a port
//    without a host). A protocol the text does not name has no host and port 0.
//    Hosts are percent-escaped where they hold a character the text uses as a
//    separator, and bracketed where they hold a ':'.
//  - bypass: ignore-hosts joined with ";". GLib's resolver knows neither the
//    "127.*" nor the "[::1]" of the client's list, so these two are written
//    in its forms "127.0.0.0/8" and "::1", and read back as the client wrote
//    them; a user's own "127.*" or "[::1]" reads as "127.%2A" or "%5B::1]".
//    "%" and ";" inside an entry are escaped, and an empty entry reads as "%".
//    "<local>" has no GNOME form and is kept as it is.
// Host values are read whether or not the mode uses them, so a restore puts a
// user's configured but inactive servers back as they were.
//
// A change is one backend write: the root is delayed before its four children
// are made (a child shares its parent's delayed backend), so applying the root
// writes every key at once, one keyfile replacement or one dconf changeset. A
// crash therefore finds the keys either all as they were or all as set.

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include "platform/system_proxy.hpp"

namespace quorvel::platform {

namespace {

constexpr const char* kSchema = "org.gnome.system.proxy";
constexpr std::array<const char*, 4> kProtocols = {"http", "https", "ftp", "socks"};

// Characters escaped inside a host of the server text, and inside an entry of
// the bypass text ('*' and '[' only where the entry would otherwise read as
// one of the two forms that stand for GNOME's own).
constexpr std::string_view kHostEscapes = ";=[] \t";
constexpr std::string_view kBypassEscapes = ";*[";

struct Server {
    std::string host;
    int port = 0;
    bool operator==(const Server&) const = default;
};

// The keys the triple stands for.
struct GnomeProxy {
    std::string mode = "none";
    std::vector<std::string> ignore_hosts;
    std::array<Server, 4> servers;
    bool operator==(const GnomeProxy&) const = default;
};

constexpr char kHexDigits[] = "0123456789ABCDEF";

// '%' and each of `special` as "%XX"; everything else as it is.
std::string escape(std::string_view text, std::string_view special) {
    std::string out;
    for (char c : text) {
        if (c == '%' || special.find(c) != std::string_view::npos) {
            auto u = static_cast<unsigned char>(c);
            out += '%';
            out += kHexDigits[u >> 4];
            out += kHexDigits[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// The inverse of escape(): only the escapes escape() writes are decoded, any
// other '%' stays as it is.
std::string unescape(std::string_view text, std::string_view special) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            auto digit = [](char c) -> int {
                const char* at = std::char_traits<char>::find(kHexDigits, 16, c);
                return at ? static_cast<int>(at - kHexDigits) : -1;
            };
            int hi = digit(text[i + 1]);
            int lo = digit(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                char c = static_cast<char>(hi * 16 + lo);
                if (c == '%' || special.find(c) != std::string_view::npos) {
                    out += c;
                    i += 2;
                    continue;
                }
            }
        }
        out += text[i];
    }
    return out;
}

std::string bypass_entry_to_text(const std::string& entry) {
    if (entry == "127.0.0.0/8") return "127.*";
    if (entry == "::1") return "[::1]";
    if (entry.empty()) return "%";
    std::string text = escape(entry, ";");
    if (text == "127.*") return "127.%2A";
    if (text == "[::1]") return "%5B::1]";
    return text;
}

std::string bypass_entry_from_text(std::string_view text) {
    if (text == "127.*") return "127.0.0.0/8";
    if (text == "[::1]") return "::1";
    if (text == "%") return "";
    return unescape(text, kBypassEscapes);
}

std::string format_server(const Server& s) {
    std::string host = escape(s.host, kHostEscapes);
    bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(s.port);
}

std::optional<Server> parse_server(std::string_view text) {
    Server s;
    std::string_view host = text;
    std::size_t colon = text.rfind(':');
    if (colon != std::string_view::npos && text.find(']', colon) == std::string_view::npos) {
        host = text.substr(0, colon);
        std::string_view port = text.substr(colon + 1);
        if (port.empty() || port.size() > 5) return std::nullopt;
        int value = 0;
        for (char c : port) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + (c - '0');
        }
        if (value > 65535) return std::nullopt;
        s.port = value;
    }
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    s.host = unescape(host, kHostEscapes);
    return s;
}

std::vector<std::string> split(std::string_view text, char sep) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    std::size_t start = 0;
    while (true) {
        std::size_t at = text.find(sep, start);
        out.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return out;
}

std::string trim(std::string s) {
    auto ws = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && ws(s.back())) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && ws(s[i])) ++i;
    return s.substr(i);
}

ProxySettings to_triple(const GnomeProxy& g, bool has_autoconfig_url) {
    ProxySettings out;
    if (g.mode == "manual") {
        out.flags = kProxyTypeDirect | kProxyTypeProxy;
    } else if (g.mode == "auto") {
        out.flags = kProxyTypeDirect | (has_autoconfig_url ? kProxyTypeAutoProxyUrl : kProxyTypeAutoDetect);
    } else {
        out.flags = kProxyTypeDirect;
    }

    const auto& servers = g.servers;
    std::string server;
    bool same = !servers[0].host.empty();
    for (const auto& s : servers) same = same && s == servers[0];
    if (same) {
        server = format_server(servers[0]);
    } else {
        for (std::size_t i = 0; i < kProtocols.size(); ++i) {
            if (servers[i] == Server{}) continue;
            if (!server.empty()) server += ';';
            server += std::string(kProtocols[i]) + "=" + format_server(servers[i]);
        }
    }
    out.server = to_utf16(server);

    std::string bypass;
    for (std::size_t i = 0; i < g.ignore_hosts.size(); ++i) {
        if (i) bypass += ';';
        bypass += bypass_entry_to_text(g.ignore_hosts[i]);
    }
    out.bypass = to_utf16(bypass);
    return out;
}

// Nothing when the server text cannot be read.
std::optional<GnomeProxy> from_triple(const ProxySettings& settings) {
    GnomeProxy g;
    g.mode = (settings.flags & kProxyTypeProxy) ? "manual"
             : (settings.flags & (kProxyTypeAutoProxyUrl | kProxyTypeAutoDetect)) ? "auto"
                                                                                  : "none";
    std::string server = from_utf16(settings.server);
    if (!server.empty() && server.find('=') == std::string::npos) {
        auto s = parse_server(trim(server));
        if (!s) return std::nullopt;
        g.servers.fill(*s);
    } else {
        for (const auto& part : split(server, ';')) {
            std::string entry = trim(part);
            if (entry.empty()) continue;
            std::size_t eq = entry.find('=');
            if (eq == std::string::npos) return std::nullopt;
            auto s = parse_server(entry.substr(eq + 1));
            if (!s) return std::nullopt;
            bool known = false;
            for (std::size_t i = 0; i < kProtocols.size(); ++i) {
                if (std::string_view(entry).substr(0, eq) == kProtocols[i]) {
                    g.servers[i] = *s;
                    known = true;
                }
            }
            if (!known) return std::nullopt;
        }
    }
    for (const auto& e : split(from_utf16(settings.bypass), ';')) g.ignore_hosts.push_back(bypass_entry_from_text(e));
    return g;
}

// One key of the ten: its settings object (-1 the root, else the protocol)
// and its name.
struct Key {
    int object;
    const char* name;
};
constexpr std::array<Key, 10> kKeys = {{{-1, "mode"},
                                        {-1, "ignore-hosts"},
                                        {0, "host"},
                                        {0, "port"},
                                        {1, "host"},
                                        {1, "port"},
                                        {2, "host"},
                                        {2, "port"},
                                        {3, "host"},
                                        {3, "port"}}};

std::string key_name(const Key& k) {
    std::string schema = kSchema;
    if (k.object >= 0) schema += std::string(".") + kProtocols[static_cast<std::size_t>(k.object)];
    return schema + " " + k.name;
}

struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

Variant value_of(const GnomeProxy& g, const Key& k) {
    GVariant* v = nullptr;
    std::string_view name = k.name;
    if (k.object < 0 && name == "mode") {
        v = g_variant_new_string(g.mode.c_str());
    } else if (k.object < 0) {
        std::vector<const gchar*> strv;
        for (const auto& e : g.ignore_hosts) strv.push_back(e.c_str());
        v = g_variant_new_strv(strv.data(), static_cast<gssize>(strv.size()));
    } else if (name == "host") {
        v = g_variant_new_string(g.servers[static_cast<std::size_t>(k.object)].host.c_str());
    } else {
        v = g_variant_new_int32(g.servers[static_cast<std::size_t>(k.object)].port);
    }
    return Variant(g_variant_ref_sink(v));
}

// One use of the settings, through a backend made for it alone: the keyfile
// backend (used where no desktop settings daemon runs, and by the tests) keeps
// a copy of the file that follows other writers only from a main loop, which
// the worker threads calling here do not run, and an object reads its own
// unsaved values; a fresh backend reads what is stored now.
struct Store {
    GSettingsBackend* backend = nullptr;
    GSettings* root = nullptr;
    std::array<GSettings*, 4> protocol{};
    // The backend keeps values in this process only, for no other program.
    bool memory = false;

    static Result<std::unique_ptr<Store>> open(bool delayed) {
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, kSchema, TRUE) : nullptr;
        if (!schema) {
            return fail("The system proxy settings schema " + std::string(kSchema) +
                        " is not installed: No such file or directory (os error 2)");
        }
        auto s = std::make_unique<Store>();
        GSettingsBackend* chosen = g_settings_backend_get_default();
        GType type = G_OBJECT_TYPE(chosen);
        s->memory = std::string_view(G_OBJECT_TYPE_NAME(chosen)) == "GMemorySettingsBackend";
        g_object_unref(chosen);
        s->backend = G_SETTINGS_BACKEND(g_object_new(type, nullptr));
        s->root = g_settings_new_full(schema, s->backend, nullptr);
        g_settings_schema_unref(schema);
        if (delayed) g_settings_delay(s->root);
        for (std::size_t i = 0; i < kProtocols.size(); ++i) s->protocol[i] = g_settings_get_child(s->root, kProtocols[i]);
        return s;
    }

    GSettings* object(const Key& k) const { return k.object < 0 ? root : protocol[static_cast<std::size_t>(k.object)]; }

    GnomeProxy read() const {
        GnomeProxy g;
        gchar* mode = g_settings_get_string(root, "mode");
        g.mode = mode ? mode : "";
        g_free(mode);
        gchar** hosts = g_settings_get_strv(root, "ignore-hosts");
        for (gchar** h = hosts; h && *h; ++h) g.ignore_hosts.emplace_back(*h);
        g_strfreev(hosts);
        for (std::size_t i = 0; i < kProtocols.size(); ++i) {
            gchar* host = g_settings_get_string(protocol[i], "host");
            g.servers[i].host = host ? host : "";
            g_free(host);
            g.servers[i].port = g_settings_get_int(protocol[i], "port");
        }
        return g;
    }

    bool has_autoconfig_url() const {
        gchar* url = g_settings_get_string(root, "autoconfig-url");
        bool has = url && *url;
        g_free(url);
        return has;
    }

    // Waits until the backend has stored what was applied.
    void sync() const {
        auto* klass = G_SETTINGS_BACKEND_GET_CLASS(backend);
        if (klass->sync) klass->sync(backend);
    }

    Store() = default;
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    ~Store() {
        for (auto* p : protocol) if (p) g_object_unref(p);
        if (root) g_object_unref(root);
        if (backend) g_object_unref(backend);
    }
};

// The first key whose values differ, if any.
std::optional<Key> first_difference(const GnomeProxy& a, const GnomeProxy& b) {
    for (const auto& k : kKeys) {
        if (!g_variant_equal(value_of(a, k).get(), value_of(b, k).get())) return k;
    }
    return std::nullopt;
}

class GSettingsProxy final : public SystemProxyBackend {
public:
    Result<ProxySettings> query(std::uint32_t flags_option) override {
        if (flags_option != kPerConnFlags && flags_option != kPerConnFlagsUi) {
            return fail("Invalid argument (os error 22)");
        }
        std::lock_guard<std::mutex> l(mutex_);
        auto store = Store::open(false);
        if (!store) return std::unexpected(store.error());
        return to_triple((*store)->read(), (*store)->has_autoconfig_url());
    }

    Status set(const ProxySettings& settings) override {
        std::lock_guard<std::mutex> l(mutex_);
        auto wanted = from_triple(settings);
        if (!wanted) return fail("Invalid argument (os error 22)");
        auto opened = Store::open(true);
        if (!opened) return std::unexpected(opened.error());
        Store& store = **opened;
        const GnomeProxy current = store.read();
        if (current == *wanted) return {};
        if (store.memory) return fail(std::string("the settings backend keeps ") + kSchema + " in memory only");

        // In delay mode every set answers success, even where nothing can be
        // stored, so refusals are looked for before anything is set: the
        // client needs every key the triple stands for.
        for (const auto& k : kKeys) {
            if (!g_settings_is_writable(store.object(k), k.name)) return fail(key_name(k) + " is not writable");
        }
        std::vector<Key> changed;
        for (const auto& k : kKeys) {
            if (!g_variant_equal(value_of(current, k).get(), value_of(*wanted, k).get())) changed.push_back(k);
        }
        for (const auto& k : changed) {
            if (!g_settings_set_value(store.object(k), k.name, value_of(*wanted, k).get())) {
                return fail(key_name(k) + " cannot take the value");
            }
        }
        g_settings_apply(store.root);
        store.sync();

        // A backend may drop a write it cannot store without a word; what
        // another reader now finds is what counts.
        auto check = Store::open(false);
        if (!check) return std::unexpected(check.error());
        if (auto k = first_difference((*check)->read(), *wanted)) return fail(key_name(*k) + " did not keep its new value");
        return {};
    }

    void announce() override {
        // GSettings notifies every reader itself once the change is written.
        g_settings_sync();
    }

    bool still_applied(const ProxySettings& current, const ProxySettings& before,
                       const ProxySettings& applied) override {
        if (current == applied) return true;
        auto now = from_triple(current);
        auto was = from_triple(before);
        auto set = from_triple(applied);
        if (!now || !was || !set) return false;
        // Earlier builds wrote the client's bypass list into ignore-hosts word
        // for word, and switched the four protocols and the root one by one.
        const auto legacy_hosts = split(from_utf16(applied.bypass), ';');
        if (now->mode != was->mode && now->mode != set->mode) return false;
        if (now->ignore_hosts != was->ignore_hosts && now->ignore_hosts != set->ignore_hosts &&
            now->ignore_hosts != legacy_hosts) {
            return false;
        }
        for (std::size_t i = 0; i < kProtocols.size(); ++i) {
            const Server& n = now->servers[i];
            if (n.host != was->servers[i].host && n.host != set->servers[i].host) return false;
            // The port of a protocol without a host is used by nobody (and
            // earlier builds did not save it).
            if (!n.host.empty() && n.port != was->servers[i].port && n.port != set->servers[i].port) return false;
        }
        return true;
    }

private:
    std::mutex mutex_;
};

std::mutex backend_mutex;
std::shared_ptr<SystemProxyBackend> injected;

}  // namespace

std::shared_ptr<SystemProxyBackend> platform_system_proxy_backend() {
    static std::shared_ptr<SystemProxyBackend> own = std::make_shared<GSettingsProxy>();
    return own;
}

SystemProxyBackend& system_proxy_backend() {
    std::lock_guard<std::mutex> l(backend_mutex);
    if (injected) return *injected;
    return *platform_system_proxy_backend();
}

void set_system_proxy_backend(std::shared_ptr<SystemProxyBackend> backend) {
    std::lock_guard<std::mutex> l(backend_mutex);
    injected = std::move(backend);
}

}  // namespace quorvel::platform
