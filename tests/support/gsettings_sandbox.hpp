#pragma once
// Points GSettings at a private keyfile for one test process, so tests never
// touch the machine's real proxy settings and child processes (gsettings, the
// harness) see the same values.

#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace quorvel::test {

class GSettingsSandbox {
public:
    GSettingsSandbox();   // must run before the process first uses GSettings
    ~GSettingsSandbox();
    // Runs `gsettings <args>` in a child process with the sandbox's environment
    // and returns its trimmed output.
    std::string gsettings(const std::string& args) const;
    // Sets a user's own manual proxy (one host for every protocol and a bypass
    // list), which every road of the client must give back unchanged.
    void set_user_proxy() const;
    // Every key of org.gnome.system.proxy as readers see it.
    std::string listing() const { return gsettings("list-recursively org.gnome.system.proxy"); }
    // Puts every key back to its default, then runs the `gsettings` commands.
    void set_state(const std::vector<std::string>& commands) const;
    const TempDir& dir() const { return dir_; }
    // The folder of the keyfile that holds the settings.
    std::filesystem::path keyfile_dir() const { return dir_ / "glib-2.0" / "settings"; }

private:
    TempDir dir_;
};

// States of GNOME's proxy settings that the client must give back exactly, and
// how each reads as the flags, server and bypass triple.
struct ProxyState {
    std::string name;
    std::vector<std::string> commands;  // gsettings arguments after the defaults
    unsigned flags;
    std::string server;
    std::string bypass;
};
const std::vector<ProxyState>& proxy_states();

}  // namespace quorvel::test
