#pragma once
// Runs tools/stand-in-core for a test: writes its configuration into a private
// folder, points its journal, control file and hosts map there, and ends the
// process when the test is done.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "temp_dir.hpp"

namespace quorvel::test {

// Where the build puts the stand-in core.
std::string stand_in_core_path();

// A subscription of two shadowsocks nodes on loopback, `first` and "JP 02",
// in one select group "Proxy" that every rule goes to.
std::string two_node_subscription(const std::string& first = "HK 01");

// The stand-in put where the client looks for its core below `resources`, its
// journal and control file in `scratch`, and no hosts map.
void install_stand_in_core(const std::filesystem::path& resources, const std::filesystem::path& scratch);

// A loopback port that was free a moment ago (bound to port 0, then closed).
std::uint16_t free_loopback_port();

class StandInCore {
public:
    // Starts the core with `config` as its configuration file and `hosts` as the
    // hosts map file. With `wait`, returns once the core has written its start
    // entry (or has ended); the start entry gives the controller port when the
    // configuration asks for port 0.
    explicit StandInCore(const std::string& config, const nlohmann::json& hosts = nlohmann::json::object(),
                         bool wait = true);
    ~StandInCore();
    StandInCore(const StandInCore&) = delete;
    StandInCore& operator=(const StandInCore&) = delete;

    pid_t pid() const { return pid_; }
    const TempDir& dir() const { return dir_; }
    std::filesystem::path journal_path() const { return dir_ / "journal.jsonl"; }

    // Base URL of the controller ("http://127.0.0.1:port"), from the start entry.
    std::string controller() const;
    std::uint16_t controller_port() const { return controller_port_; }

    std::vector<nlohmann::json> journal() const;
    std::string journal_text() const;
    // Replaces the control file in one rename, so the core never reads half of it.
    void control(const nlohmann::json& doc) const;

    // Waits (a few seconds at most) for the process to end; its exit code, or
    // nothing when it is still running or ended by a signal.
    std::optional<int> wait_exit();
    std::string stderr_text() const;

private:
    bool reap();   // true once the process has ended

    TempDir dir_;
    pid_t pid_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    std::uint16_t controller_port_ = 0;
};

}  // namespace quorvel::test
