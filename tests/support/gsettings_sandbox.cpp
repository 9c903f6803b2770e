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

}  // namespace quorvel::test
