#pragma once
// Runs the headless back end (tests/harness) as a child process and talks to
// it over its standard streams: one JSON command per line in, one JSON line per
// reply or event out.

#include <sys/types.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorvel::test {

std::string harness_path();
// The program that prints what GIO's proxy resolution answers for URLs.
std::string proxy_lookup_path();

// A reply of the back end: its value, or its error text.
struct HarnessReply {
    bool ok = false;
    nlohmann::json value;
    std::string error;
};

class HarnessProcess {
public:
    // Starts the harness and waits for its first line: "ready", or a "fatal"
    // start-up error (then started() is false and fatal() holds it).
    // `connect_to` entries send the transport's direct requests for a named
    // origin to a loopback server.
    HarnessProcess(const std::filesystem::path& data, const std::filesystem::path& resources,
                   const std::string& ca_file = {}, const std::vector<std::string>& connect_to = {});
    // Ends the input (the exit clean-up runs), waits a few seconds, then kills.
    ~HarnessProcess();
    HarnessProcess(const HarnessProcess&) = delete;
    HarnessProcess& operator=(const HarnessProcess&) = delete;

    bool started() const { return started_; }
    const std::string& fatal() const { return fatal_; }
    pid_t pid() const { return pid_; }

    // Sends {"command":"core_action","op":op,"args":args} and waits for its reply.
    HarnessReply core_action(const std::string& op, const nlohmann::json& args = nlohmann::json::object());
    // Sends a command with a fresh id (set here) without waiting; returns the id.
    int send(nlohmann::json command);
    HarnessReply wait_reply(int id);
    std::vector<nlohmann::json> events() const;

    // SIGKILL, as a crash would end it; waits until it is gone.
    void kill_hard();
    // Closes its input and waits for its exit code.
    std::optional<int> finish();

private:
    void read_output();
    std::optional<nlohmann::json> next_matching(const std::function<bool(const nlohmann::json&)>& match);

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    bool started_ = false;
    bool reaped_ = false;
    int status_ = 0;
    std::string fatal_;
    int next_id_ = 1;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<nlohmann::json> lines_;
    std::vector<nlohmann::json> events_;
    bool closed_ = false;
    std::thread reader_;
};

// Whether a process has ended (a zombie counts as ended).
bool process_ended(pid_t pid);

}  // namespace quorvel::test
