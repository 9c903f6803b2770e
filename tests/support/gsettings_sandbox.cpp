#include "gsettings_sandbox.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace quorvel::test {

GSettingsSandbox::GSettingsSandbox() {
    ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
    ::setenv("XDG_CONFIG_HOME", dir_.str().c_str(), 1);
}

GSettingsSandbox::~GSettingsSandbox() = default;

std::string GSettingsSandbox::gsettings(const std::string& args) const {
    std::string cmd = "gsettings " + args + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) throw std::runtime_error("cannot run gsettings");
    std::string out;
    std::array<char, 512> buf{};
    while (std::fgets(buf.data(), buf.size(), p)) out += buf.data();
    ::pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

void GSettingsSandbox::set_user_proxy() const {
    static const char* const kCommands[] = {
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
    for (const char* command : kCommands) gsettings(command);
}

}  // namespace quorvel::test
