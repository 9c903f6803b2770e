#include "stand_in_core.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>

#include "platform/loopback_listener.hpp"
#include "scripts.hpp"

extern char** environ;

namespace quorvel::test {

namespace {

using json = nlohmann::json;

}  // namespace

std::string stand_in_core_path() { return QUORVEL_BINARY_DIR "/tools/stand-in-core/stand-in-core"; }

std::string two_node_subscription(const std::string& first) {
    return "proxies:\n"
           "  - {name: \"" + first + "\", type: ss, server: 127.0.0.1, port: 8388, cipher: aes-128-gcm, password: secret-one}\n"
           "  - {name: \"JP 02\", type: ss, server: 127.0.0.1, port: 8389, cipher: aes-128-gcm, password: secret-two}\n"
           "proxy-groups:\n"
           "  - {name: Proxy, type: select, proxies: [\"" + first + "\", \"JP 02\"]}\n"
           "rules:\n"
           "  - MATCH,Proxy\n";
}

void install_stand_in_core(const std::filesystem::path& resources, const std::filesystem::path& scratch) {
    std::filesystem::create_directories(resources / "windows-core");
    std::filesystem::create_symlink(stand_in_core_path(), resources / "windows-core" / "mihomo.exe");
    ::setenv("QUORVEL_STAND_IN_JOURNAL", (scratch / "journal.jsonl").c_str(), 1);
    ::setenv("QUORVEL_STAND_IN_CONTROL", (scratch / "control.json").c_str(), 1);
    ::unsetenv("QUORVEL_STAND_IN_HOSTS");
}

std::uint16_t free_loopback_port() {
    auto listener = platform::LoopbackListener::open();
    auto port = listener ? listener->port() : std::nullopt;
    if (!port) throw std::runtime_error("cannot reserve a loopback port");
    return *port;
}

StandInCore::StandInCore(const std::string& config, const json& hosts, bool wait) {
    auto config_path = (dir_ / "config.yaml").string();
    write_file(config_path, config);
    write_file(dir_ / "hosts.json", hosts.dump());
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        if (entry.starts_with("QUORVEL_STAND_IN_")) continue;
        env_text.push_back(entry);
    }
    env_text.push_back("QUORVEL_STAND_IN_JOURNAL=" + journal_path().string());
    env_text.push_back("QUORVEL_STAND_IN_CONTROL=" + (dir_ / "control.json").string());
    env_text.push_back("QUORVEL_STAND_IN_HOSTS=" + (dir_ / "hosts.json").string());
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::string binary = stand_in_core_path();
    std::string run = (dir_ / "run").string();
    std::vector<std::string> args = {binary, "-d", run, "-f", config_path};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    auto err = (dir_ / "stderr.txt").string();
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int rc = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + binary);
    if (!wait) return;

    eventually([this] {
        for (const auto& entry : journal()) {
            if (entry.value("kind", "") != "start") continue;
            std::string at = entry.value("controller", "");
            if (auto colon = at.rfind(':'); colon != std::string::npos) {
                controller_port_ = static_cast<std::uint16_t>(std::stoi(at.substr(colon + 1)));
            }
            return true;
        }
        return reap();
    });
}

bool StandInCore::reap() {
    if (!reaped_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
    return reaped_;
}

StandInCore::~StandInCore() {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::string StandInCore::controller() const { return "http://127.0.0.1:" + std::to_string(controller_port_); }

std::string StandInCore::journal_text() const {
    try {
        return read_file(journal_path());
    } catch (const std::exception&) {
        return "";
    }
}

std::vector<json> StandInCore::journal() const {
    std::vector<json> out;
    std::istringstream lines(journal_text());
    std::string line;
    while (std::getline(lines, line)) {
        json entry = json::parse(line, nullptr, false);
        if (!entry.is_discarded()) out.push_back(std::move(entry));
    }
    return out;
}

void StandInCore::control(const json& doc) const {
    auto temp = dir_ / "control.json.tmp";
    write_file(temp, doc.dump());
    std::filesystem::rename(temp, dir_ / "control.json");
}

std::optional<int> StandInCore::wait_exit() {
    eventually([this] { return reap(); });
    if (reaped_ && WIFEXITED(status_)) return WEXITSTATUS(status_);
    return std::nullopt;
}

std::string StandInCore::stderr_text() const {
    try {
        return read_file(dir_ / "stderr.txt");
    } catch (const std::exception&) {
        return "";
    }
}

}  // namespace quorvel::test
