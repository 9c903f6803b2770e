// The status thread's turns, driven one by one with a clock the test moves,
// against the runtime in this process with the stand-in core behind it and
// the system proxy in a private GSettings keyfile.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config.hpp"
#include "gsettings_sandbox.hpp"
#include "scripts.hpp"
#include "stand_in_core.hpp"
#include "temp_dir.hpp"
#include "tls_fixture.hpp"
#include "core_state_reporter.hpp"

namespace quorvel {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// GSettings reads its environment once per process, so the sandbox is set up
// before any test runs.
test::GSettingsSandbox& sandbox() {
    static test::GSettingsSandbox instance;
    return instance;
}
const auto* const kSandboxFirst = &sandbox();

const char* kSubscription = R"(proxies:
  - {name: "HK 01", type: ss, server: 127.0.0.1, port: 8388, cipher: aes-128-gcm, password: pw}
proxy-groups:
  - {name: Proxy, type: select, proxies: ["HK 01"]}
)";

// The desktop as the reporter sees it: what it was handed, in order, and
// whether the runtime lock was held at each hand-over.
class RecordingApp final : public AppHandle {
public:
    explicit RecordingApp(SharedRuntime*& runtime) : runtime_(runtime) {}

    struct Call {
        std::string what;  // "flush", "post" or "emit"
        std::string window;
        std::string event;
        json payload;
        bool runtime_locked = false;
    };

    void emit_to(const std::string& window, const std::string& event, const json& payload) override {
        record({"emit", window, event, payload, runtime_locked()});
    }
    void emit_all(const std::string& event, const json& payload) override { record({"emit", "*", event, payload}); }
    void post_status_to_desktop(const json& status) override { record({"post", "", "", status, runtime_locked()}); }
    void flush_preferences(bool force) override { record({"flush", "", "", force, runtime_locked()}); }
    bool quitting() const override { return false; }

    std::vector<Call> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(calls_, {});
    }

private:
    // Asked from another thread, so that a lock held by the reporter's own
    // thread shows as busy.
    bool runtime_locked() const {
        return std::async(std::launch::async, [this] { return !runtime_->try_lock().has_value(); }).get();
    }
    void record(Call call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }

    SharedRuntime*& runtime_;
    std::mutex mutex_;
    std::vector<Call> calls_;
};

class CoreStateReporterTest : public ::testing::Test {
protected:
    void SetUp() override {
        (void)kSandboxFirst;
        ::setenv("QUORVEL_STAND_IN_JOURNAL", (scratch_ / "journal.jsonl").c_str(), 1);
        ::setenv("QUORVEL_STAND_IN_CONTROL", (scratch_ / "control.json").c_str(), 1);
        ::unsetenv("QUORVEL_STAND_IN_HOSTS");
        sandbox().set_user_proxy();
        user_settings_ = proxy_settings();
        auto created = Runtime::create(test::stand_in_core_path(), dir_ / "windows-core");
        ASSERT_TRUE(created.has_value()) << created.error();
        shared_ = std::make_unique<SharedRuntime>(std::move(*created));
        runtime_pointer_ = shared_.get();
        reporter_ = std::make_unique<CoreStateReporter>(app_, *shared_, [this] { return now_; });
    }
    void TearDown() override {
        reporter_.reset();
        if (shared_) {
            if (auto runtime = shared_->lock()) (void)disconnect_core(**runtime);
        }
    }

    void hold_subscription() {
        auto preview = build_runtime_config(kSubscription, 0, "placeholder", false);
        ASSERT_TRUE(preview.has_value()) << preview.error();
        auto runtime = shared_->lock();
        (*runtime)->subscription =
            Subscription{"owner", preview->yaml, {preview->nodes, preview->groups}, "Proxy", "HK 01", "rule"};
    }
    json run(const std::string& op, const json& args = json::object()) {
        auto runtime = shared_->lock();
        auto reply = run_core_action(**runtime, op, args);
        EXPECT_TRUE(reply.has_value()) << op << ": " << reply.error();
        return reply ? *reply : json();
    }
    void connect(bool system_proxy) {
        hold_subscription();
        run("network", {{"tun", "false"}, {"system_proxy", system_proxy ? "true" : "false"}});
        app_.take();
    }
    pid_t core_pid() {
        auto runtime = shared_->lock();
        return static_cast<pid_t>((*runtime)->connection->process.process_id());
    }
    std::uint16_t mixed_port() {
        auto runtime = shared_->lock();
        return (*runtime)->connection->controller.mixed_port;
    }
    void kill_core() {
        const pid_t pid = core_pid();
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        ASSERT_TRUE(test::eventually([&] {
            auto runtime = shared_->lock();
            return !core_process_running((*runtime)->connection->process);
        }));
    }
    void control(const json& doc) const {
        test::write_file(scratch_ / "control.tmp", doc.dump());
        fs::rename(scratch_ / "control.tmp", scratch_ / "control.json");
    }
    std::string proxy_settings() const { return sandbox().gsettings("list-recursively org.gnome.system.proxy"); }
    fs::path recovery_file() const { return dir_ / "windows-core" / "proxy-recovery.json"; }

    // One turn after `step` of the test's clock; the status reported, or null.
    json turn(std::chrono::milliseconds step = 1000ms) {
        now_ += step;
        app_.take();
        if (!reporter_->turn()) return nullptr;
        auto calls = app_.take();
        EXPECT_EQ(calls.size(), 3u);
        if (calls.size() != 3) return nullptr;
        EXPECT_EQ(calls[0].what, "flush");
        EXPECT_EQ(calls[0].payload, false);
        EXPECT_FALSE(calls[0].runtime_locked) << "the preferences are flushed before the lock is taken";
        EXPECT_EQ(calls[1].what, "post");
        EXPECT_TRUE(calls[1].runtime_locked);
        EXPECT_EQ(calls[2].what, "emit");
        EXPECT_EQ(calls[2].window, "main");
        EXPECT_EQ(calls[2].event, "core-state");
        EXPECT_TRUE(calls[2].runtime_locked);
        EXPECT_EQ(calls[1].payload, calls[2].payload);
        return calls[2].payload;
    }

    test::TempDir dir_;
    test::TempDir scratch_;
    std::string user_settings_;
    MonotonicTime now_ = std::chrono::steady_clock::now();
    SharedRuntime* runtime_pointer_ = nullptr;
    RecordingApp app_{runtime_pointer_};
    std::unique_ptr<SharedRuntime> shared_;
    std::unique_ptr<CoreStateReporter> reporter_;
};

// Holds the runtime lock on a thread of its own until released.
class LockHolder {
public:
    explicit LockHolder(SharedRuntime& runtime) {
        thread_ = std::thread([&] {
            auto lock = runtime.lock();
            held_.set_value();
            release_.get_future().wait();
        });
        held_.get_future().wait();
    }
    ~LockHolder() {
        if (thread_.joinable()) release();
    }
    void release() {
        release_.set_value();
        thread_.join();
    }

private:
    std::promise<void> held_;
    std::promise<void> release_;
    std::thread thread_;
};

TEST_F(CoreStateReporterTest, WithoutAConnectionEveryThirdTurnReports) {
    EXPECT_TRUE(turn().is_null());
    EXPECT_TRUE(turn().is_null());
    json first = turn();  // three seconds after the start
    ASSERT_TRUE(first.is_object());
    EXPECT_EQ(first["phase"], "disconnected");
    EXPECT_EQ(first["stats"]["core_running"], false);
    EXPECT_TRUE(turn().is_null());
    EXPECT_TRUE(turn().is_null());
    EXPECT_TRUE(turn().is_object());

    // Half a second short of three whole seconds is not yet due.
    EXPECT_TRUE(turn(1000ms).is_null());
    EXPECT_TRUE(turn(1500ms).is_null());
    EXPECT_TRUE(turn(500ms).is_object());

    // A turn that finds the lock busy sends nothing and forgets nothing: the
    // report comes in the next turn that gets the lock.
    now_ += 3000ms;
    {
        LockHolder busy(*shared_);
        EXPECT_FALSE(reporter_->turn());
        auto calls = app_.take();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].what, "flush");
    }
    EXPECT_TRUE(turn(0ms).is_object());
}

TEST_F(CoreStateReporterTest, APoisonedLockSkipsEveryTurnButThePreferencesStillFlush) {
    shared_->poison();
    for (int i = 0; i < 5; ++i) {
        now_ += 1000ms;
        EXPECT_FALSE(reporter_->turn());
        auto calls = app_.take();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].what, "flush");
    }
}

TEST_F(CoreStateReporterTest, ConnectedEveryTurnReportsRatesAndConnectionsThenStopSlowsDown) {
    connect(false);
    control({{"traffic",
              {{"interval_ms", 20},
               {"chunks", {"{\"up\":100,\"down\":200,\"upTotal\":1000,\"downTotal\":2000}\n"}},
               {"then", "repeat"}}}});
    // One connection held open through the mixed port, to a listener that
    // accepts and never answers.
    test::SilentServer upstream;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(mixed_port());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string target = "127.0.0.1:" + std::to_string(upstream.port());
    const std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n";
    ASSERT_EQ(::write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    char answer[64] = {};
    ASSERT_GT(::read(fd, answer, sizeof answer - 1), 0);
    EXPECT_TRUE(std::string(answer).starts_with("HTTP/1.1 200")) << answer;

    // The clock does not move: while connected every turn reports.
    json seen;
    ASSERT_TRUE(test::eventually([&] {
        seen = turn(0ms);
        return seen.is_object() && seen["upload"] == 100 && seen["stats"]["active_connections"] == 1;
    })) << seen.dump();
    EXPECT_EQ(seen["phase"], "connected");
    EXPECT_EQ(seen["download"], 200);
    EXPECT_EQ(seen["stats"]["traffic_available"], true);
    EXPECT_EQ(seen["stats"]["upload_total"], 1000);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(turn(0ms).is_object()) << i;
    ::close(fd);

    // "stop" ends the connection between two turns: one more report, at
    // once, then the slower pace from that report on.
    run("stop");
    json after_stop = turn(0ms);
    ASSERT_TRUE(after_stop.is_object());
    EXPECT_EQ(after_stop["phase"], "ready");
    EXPECT_TRUE(turn(1000ms).is_null());
    EXPECT_TRUE(turn(1000ms).is_null());
    EXPECT_TRUE(turn(1000ms).is_object());
}

TEST_F(CoreStateReporterTest, ACoreKilledUnderTheSystemProxyIsEndedInTheNextReport) {
    connect(true);
    EXPECT_NE(proxy_settings(), user_settings_);
    EXPECT_TRUE(turn().is_object());
    kill_core();

    json status = turn(0ms);
    ASSERT_TRUE(status.is_object());
    EXPECT_EQ(status["phase"], "ready");
    EXPECT_EQ(status["system_proxy"], false);
    EXPECT_EQ(status["stats"]["core_running"], false);
    EXPECT_EQ(proxy_settings(), user_settings_);
    EXPECT_FALSE(fs::exists(recovery_file()));
    // The slower pace follows at once.
    EXPECT_TRUE(turn(1000ms).is_null());
    EXPECT_TRUE(turn(1000ms).is_null());
    EXPECT_TRUE(turn(1000ms).is_object());
}

TEST_F(CoreStateReporterTest, WhileTheRestoreFailsAFailureSnapshotGoesOutEveryTurn) {
    connect(true);
    run("mode", {{"mode", "global"}});
    app_.take();
    const std::string recovery = test::read_file(recovery_file());
    test::write_file(recovery_file(), "{");
    kill_core();

    for (int i = 0; i < 2; ++i) {
        json failed = turn(0ms);
        ASSERT_TRUE(failed.is_object()) << i;
        ASSERT_TRUE(failed["stats"]["app_memory"].is_number_unsigned());
        failed["stats"].erase("app_memory");
        EXPECT_EQ(failed, (json{{"connectivity", "unchecked"},
                                {"download", 0},
                                {"error", "Windows proxy recovery is invalid"},
                                {"group", ""},
                                {"mode", "global"},
                                {"phase", "failed"},
                                {"profile", nullptr},
                                {"selected", ""},
                                {"stats", {{"core_memory", nullptr}, {"core_running", false}, {"traffic_available", false}}},
                                {"system_proxy", false},
                                {"tun", false},
                                {"updated_at", 0},
                                {"upload", 0}}));
    }

    test::write_file(recovery_file(), recovery);
    json restored = turn(0ms);
    ASSERT_TRUE(restored.is_object());
    EXPECT_EQ(restored["phase"], "ready");
    EXPECT_EQ(proxy_settings(), user_settings_);
    EXPECT_TRUE(turn(1000ms).is_null());
}

}  // namespace
}  // namespace quorvel
