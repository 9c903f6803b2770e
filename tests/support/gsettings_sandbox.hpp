#pragma once
// Points GSettings at a private keyfile for one test process, so tests never
// touch the machine's real proxy settings and child processes (gsettings, the
// harness) see the same values.

#include <string>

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
    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
};

}  // namespace quorvel::test
