#include "gsettings_sandbox.hpp"

#include <cstdlib>

#include "scripts.hpp"

namespace quorvel::test {

GSettingsSandbox::GSettingsSandbox() {
    ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
    ::setenv("XDG_CONFIG_HOME", dir_.str().c_str(), 1);
}

GSettingsSandbox::~GSettingsSandbox() = default;

std::string GSettingsSandbox::gsettings(const std::string& args) const {
    return capture_output("gsettings " + args + " 2>&1");
}

namespace {

const std::vector<std::string> kUserProxy = {
        "set org.gnome.system.proxy mode 'manual'",
        "set org.gnome.system.proxy.http host 'user-proxy.test'",
        "set org.gnome.system.proxy.http port 3128",
        "set org.gnome.system.proxy.https host 'user-proxy.test'",
        "set org.gnome.system.proxy.https port 3128",
        "set org.gnome.system.proxy.ftp host 'user-proxy.test'",
        "set org.gnome.system.proxy.ftp port 3128",
        "set org.gnome.system.proxy.socks host 'user-proxy.test'",
        "set org.gnome.system.proxy.socks port 3128",
        "set org.gnome.system.proxy ignore-hosts \"['localhost', '*.corp.test']\"",
};

}  // namespace

void GSettingsSandbox::set_user_proxy() const {
    for (const auto& command : kUserProxy) gsettings(command);
}

void GSettingsSandbox::set_state(const std::vector<std::string>& commands) const {
    gsettings("reset-recursively org.gnome.system.proxy");
    for (const auto& command : commands) gsettings(command);
}

const std::vector<ProxyState>& proxy_states() {
    const std::string p = "set org.gnome.system.proxy";
    const std::string gnome_bypass = "localhost;127.*;[::1]";
    static const std::vector<ProxyState> states = {
        {"GNOME's defaults (no host, http's port 8080)", {}, 1, "http=:8080", gnome_bypass},
        {"a user's manual proxy", kUserProxy, 3, "user-proxy.test:3128", "localhost;*.corp.test"},
        {"automatic with a PAC address",
         {p + " mode auto", p + " autoconfig-url http://wpad.lan/proxy.pac"}, 5, "http=:8080", gnome_bypass},
        {"automatic detection", {p + " mode auto"}, 9, "http=:8080", gnome_bypass},
        {"hosts on some protocols",
         {p + " mode manual", p + ".http host web.lan", p + ".http port 8081", p + ".socks host ::1",
          p + ".socks port 1080"},
         3, "http=web.lan:8081;socks=[::1]:1080", gnome_bypass},
        {"ports without hosts",
         {p + ".http port 3128", p + ".https host proxy.lan", p + ".https port 443", p + ".ftp port 21"}, 1,
         "http=:3128;https=proxy.lan:443;ftp=:21", gnome_bypass},
        {"hosts holding the text's separators",
         {p + " mode manual", p + ".http host \"'odd;host=x%'\"", p + ".http port 1", p + ".ftp host \"' [x]'\"",
          p + ".ftp port 2"},
         3, "http=odd%3Bhost%3Dx%25:1;ftp=%20%5Bx%5D:2", gnome_bypass},
        {"ignore-hosts with separators and the client's own forms",
         {p + " ignore-hosts \"['a;b', '100%', '127.*', '127.0.0.0/8', '[::1]', '::1', '', '<local>']\""}, 1,
         "http=:8080", "a%3Bb;100%25;127.%2A;127.*;%5B::1];[::1];%;<local>"},
        {"no ignore-hosts at all", {p + " ignore-hosts \"@as []\"", p + ".http port 0"}, 1, "", ""},
        {"use-same-proxy off with only an http host",
         {p + " use-same-proxy false", p + " mode manual", p + ".http host web.lan", p + ".http port 3128"}, 3,
         "http=web.lan:3128", gnome_bypass},
        {"authentication on",
         {p + " mode manual", p + ".http host auth.lan", p + ".http port 3128", p + ".http use-authentication true",
          p + ".http authentication-user someone", p + ".http authentication-password not-a-real-one"},
         3, "http=auth.lan:3128", gnome_bypass},
    };
    return states;
}

}  // namespace quorvel::test
