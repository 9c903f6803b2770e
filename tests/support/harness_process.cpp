#include "harness_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>

namespace quorvel::test {

namespace {

using json = nlohmann::json;

// Generous bounds so that a broken back end fails a test instead of hanging
// it; no test measures time against them.
constexpr auto kReplyWait = std::chrono::seconds(60);

void write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

std::string harness_path() { return QUORVEL_BINARY_DIR "/tests/harness/quorvel-harness"; }
std::string proxy_lookup_path() { return QUORVEL_BINARY_DIR "/tests/harness/quorvel-proxy-lookup"; }

bool process_ended(pid_t pid) {
    const std::string base = "/proc/" + std::to_string(pid);
    std::ifstream stat(base + "/stat");
    if (!stat) return true;
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return true;
    const char state = text[close + 2];
    if (state != 'Z' && state != 'X') return false;
    // A killed leader shows as a zombie while its other threads still exit;
    // its parent learns of the end only once the last one is gone.
    std::error_code error;
    std::size_t threads = 0;
    for (auto it = std::filesystem::directory_iterator(base + "/task", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        ++threads;
    }
    return threads <= 1;
}

HarnessProcess::HarnessProcess(const std::filesystem::path& data, const std::filesystem::path& resources,
                               const std::string& ca_file, const std::vector<std::string>& connect_to) {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> args = {harness_path(), "--data", data.string(), "--resources", resources.string()};
    if (!ca_file.empty()) {
        args.push_back("--ca-file");
        args.push_back(ca_file);
    }
    for (const std::string& entry : connect_to) {
        args.push_back("--connect-to");
        args.push_back(entry);
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
    reader_ = std::thread([this] { read_output(); });

    auto first = next_matching([](const json& line) { return line.contains("fatal") || line.value("event", "") == "ready"; });
    if (first && first->contains("fatal")) {
        fatal_ = (*first)["fatal"].get<std::string>();
    } else {
        started_ = first.has_value();
    }
}

HarnessProcess::~HarnessProcess() {
    if (!reaped_) {
        finish();
        if (!reaped_) kill_hard();
    }
    if (input_ >= 0) ::close(input_);
    if (reader_.joinable()) reader_.join();
    if (output_ >= 0) ::close(output_);
}

void HarnessProcess::read_output() {
    std::string pending;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(output_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t cut;
        while ((cut = pending.find('\n')) != std::string::npos) {
            json line = json::parse(pending.substr(0, cut), nullptr, false);
            pending.erase(0, cut + 1);
            std::lock_guard<std::mutex> lock(mutex_);
            if (line.is_object() && line.contains("event")) events_.push_back(line);
            lines_.push_back(std::move(line));
            arrived_.notify_all();
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    arrived_.notify_all();
}

std::optional<json> HarnessProcess::next_matching(const std::function<bool(const json&)>& match) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::optional<json> found;
    arrived_.wait_for(lock, kReplyWait, [&] {
        for (auto it = lines_.begin(); it != lines_.end(); ++it) {
            if (match(*it)) {
                found = std::move(*it);
                lines_.erase(it);
                return true;
            }
        }
        return closed_;
    });
    return found;
}

int HarnessProcess::send(json command) {
    int id = next_id_++;
    command["id"] = id;
    write_all(input_, command.dump() + "\n");
    return id;
}

HarnessReply HarnessProcess::wait_reply(int id) {
    auto line = next_matching([id](const json& l) { return l.is_object() && l.contains("id") && l["id"] == id; });
    HarnessReply reply;
    if (!line) {
        reply.error = "<no reply>";
    } else if (line->contains("reply")) {
        reply.ok = true;
        reply.value = (*line)["reply"];
    } else {
        reply.error = (*line)["error"].get<std::string>();
    }
    return reply;
}

HarnessReply HarnessProcess::core_action(const std::string& op, const json& args) {
    return wait_reply(send({{"command", "core_action"}, {"op", op}, {"args", args}}));
}

std::vector<json> HarnessProcess::events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

void HarnessProcess::kill_hard() {
    if (reaped_) return;
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
}

std::optional<int> HarnessProcess::finish() {
    if (input_ >= 0) {
        ::close(input_);
        input_ = -1;
    }
    if (!reaped_) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            pid_t done = ::waitpid(pid_, &status_, WNOHANG);
            if (done == pid_) {
                reaped_ = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (!reaped_ || !WIFEXITED(status_)) return std::nullopt;
    return WEXITSTATUS(status_);
}

}  // namespace quorvel::test
