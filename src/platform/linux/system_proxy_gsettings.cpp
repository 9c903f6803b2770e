// GNOME's proxy settings (org.gnome.system.proxy through GSettings) mapped to
// and from the flags, server and bypass triple.
//
// The mapping is chosen so that both directions round-trip exactly:
//  - flags: mode "none" reads as direct (1); "manual" as direct|proxy (3);
//    "auto" as direct|auto-URL (5) when an autoconfig URL is set, else
//    direct|auto-detect (9). Setting picks "manual" when the proxy bit is on,
//    else "auto" when an auto bit is on, else "none". The autoconfig URL is not
//    part of the triple and is never touched, so an automatic setup survives.
//  - server: "host:port" when http, https, ftp and socks all name the same
//    non-empty server (what the client itself sets), otherwise the
//    per-protocol form "http=h:p;https=h:p;ftp=h:p;socks=h:p" of the protocols
//    that have a host, in that order. Setting a protocol the text does not name
//    clears only its host. (The port of a protocol without a host is used by
//    nobody and has no place in the triple; it keeps whatever was set last.)
//  - bypass: ignore-hosts joined with ";" (and split on ";" when setting).
// Host values are read whether or not the mode uses them, so a restore puts a
// user's configured but inactive servers back as they were.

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

struct Server {
    std::string host;
    int port = 0;
    bool operator==(const Server&) const = default;
};

std::string format_server(const Server& s) {
    bool v6 = s.host.find(':') != std::string::npos;
    return (v6 ? "[" + s.host + "]" : s.host) + ":" + std::to_string(s.port);
}

std::optional<Server> parse_server(std::string_view text) {
    Server s;
    std::size_t colon = text.rfind(':');
    std::string_view host = text;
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
    s.host = std::string(host);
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

// One use of the settings. Each operation opens them afresh: the keyfile
// backend (used where no desktop settings daemon runs, and by the tests) keeps
// a copy of the file that only follows other writers from a main loop, which
// the worker threads calling here do not run; a fresh backend reads the file
// as it is now. The desktop's own backend is used as it is.
struct Session {
    GSettingsBackend* backend = nullptr;
    GSettings* root = nullptr;
    std::array<GSettings*, 4> protocol{};

    static Result<std::unique_ptr<Session>> open() {
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, kSchema, TRUE) : nullptr;
        if (!schema) {
            return fail("The system proxy settings schema " + std::string(kSchema) +
                        " is not installed: No such file or directory (os error 2)");
        }
        auto s = std::make_unique<Session>();
        const char* which = g_getenv("GSETTINGS_BACKEND");
        if (which && std::string_view(which) == "keyfile") {
            gchar* file = g_build_filename(g_get_user_config_dir(), "glib-2.0", "settings", "keyfile", nullptr);
            s->backend = g_keyfile_settings_backend_new(file, "/", nullptr);
            g_free(file);
            s->root = g_settings_new_full(schema, s->backend, nullptr);
        } else {
            s->root = g_settings_new_full(schema, nullptr, nullptr);
        }
        g_settings_schema_unref(schema);
        for (std::size_t i = 0; i < kProtocols.size(); ++i) s->protocol[i] = g_settings_get_child(s->root, kProtocols[i]);
        return s;
    }

    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session() {
        for (auto* p : protocol) if (p) g_object_unref(p);
        if (root) g_object_unref(root);
        if (backend) g_object_unref(backend);
    }
};

class GSettingsProxy final : public SystemProxyBackend {
public:
    Result<ProxySettings> query(std::uint32_t flags_option) override {
        if (flags_option != kPerConnFlags && flags_option != kPerConnFlagsUi) {
            return fail("Invalid argument (os error 22)");
        }
        std::lock_guard<std::mutex> l(mutex_);
        auto opened = Session::open();
        if (!opened) return std::unexpected(opened.error());
        Session* session = opened->get();
        ProxySettings out;
        gchar* mode = g_settings_get_string(session->root, "mode");
        std::string m = mode ? mode : "";
        g_free(mode);
        if (m == "manual") {
            out.flags = kProxyTypeDirect | kProxyTypeProxy;
        } else if (m == "auto") {
            gchar* url = g_settings_get_string(session->root, "autoconfig-url");
            bool has_url = url && *url;
            g_free(url);
            out.flags = kProxyTypeDirect | (has_url ? kProxyTypeAutoProxyUrl : kProxyTypeAutoDetect);
        } else {
            out.flags = kProxyTypeDirect;
        }

        std::array<Server, 4> servers;
        for (std::size_t i = 0; i < kProtocols.size(); ++i) {
            gchar* host = g_settings_get_string(session->protocol[i], "host");
            servers[i].host = host ? host : "";
            g_free(host);
            servers[i].port = g_settings_get_int(session->protocol[i], "port");
        }
        std::string server;
        bool same = !servers[0].host.empty();
        for (const auto& s : servers) same = same && s == servers[0];
        if (same) {
            server = format_server(servers[0]);
        } else {
            for (std::size_t i = 0; i < kProtocols.size(); ++i) {
                if (servers[i].host.empty()) continue;
                if (!server.empty()) server += ';';
                server += std::string(kProtocols[i]) + "=" + format_server(servers[i]);
            }
        }
        out.server = to_utf16(server);

        gchar** hosts = g_settings_get_strv(session->root, "ignore-hosts");
        std::string bypass;
        for (gchar** h = hosts; h && *h; ++h) {
            if (h != hosts) bypass += ';';
            bypass += *h;
        }
        g_strfreev(hosts);
        out.bypass = to_utf16(bypass);
        return out;
    }

    Status set(const ProxySettings& settings) override {
        std::lock_guard<std::mutex> l(mutex_);
        auto opened = Session::open();
        if (!opened) return std::unexpected(opened.error());
        Session* session = opened->get();

        std::array<std::optional<Server>, 4> servers;
        std::string server = from_utf16(settings.server);
        if (!server.empty() && server.find('=') == std::string::npos) {
            auto s = parse_server(trim(server));
            if (!s) return fail("Invalid argument (os error 22)");
            servers.fill(*s);
        } else {
            for (const auto& part : split(server, ';')) {
                std::string entry = trim(part);
                if (entry.empty()) continue;
                std::size_t eq = entry.find('=');
                if (eq == std::string::npos) return fail("Invalid argument (os error 22)");
                std::string proto = entry.substr(0, eq);
                auto s = parse_server(entry.substr(eq + 1));
                if (!s) return fail("Invalid argument (os error 22)");
                bool known = false;
                for (std::size_t i = 0; i < kProtocols.size(); ++i) {
                    if (proto == kProtocols[i]) {
                        servers[i] = *s;
                        known = true;
                    }
                }
                if (!known) return fail("Invalid argument (os error 22)");
            }
        }

        // All changes go into one delayed batch so that other programs never see
        // a half-written setting.
        g_settings_delay(session->root);
        for (auto* p : session->protocol) g_settings_delay(p);
        for (std::size_t i = 0; i < kProtocols.size(); ++i) {
            if (servers[i]) {
                g_settings_set_string(session->protocol[i], "host", servers[i]->host.c_str());
                g_settings_set_int(session->protocol[i], "port", servers[i]->port);
            } else {
                g_settings_set_string(session->protocol[i], "host", "");
            }
        }
        auto entries = split(from_utf16(settings.bypass), ';');
        std::vector<const gchar*> strv;
        for (const auto& e : entries) strv.push_back(e.c_str());
        strv.push_back(nullptr);
        g_settings_set_strv(session->root, "ignore-hosts", strv.data());
        const char* mode = (settings.flags & kProxyTypeProxy) ? "manual"
                           : (settings.flags & (kProxyTypeAutoProxyUrl | kProxyTypeAutoDetect)) ? "auto"
                                                                                                : "none";
        g_settings_set_string(session->root, "mode", mode);
        for (auto* p : session->protocol) g_settings_apply(p);
        g_settings_apply(session->root);
        g_settings_sync();
        return {};
    }

    void announce() override {
        // GSettings notifies every reader itself once the change is written.
        g_settings_sync();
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
