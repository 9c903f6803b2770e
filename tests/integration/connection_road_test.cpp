// The connection road end to end: the headless back end as a child process,
// the stand-in core as its proxy core, a loopback HTTPS subscription, and the
// system proxy in a private GSettings keyfile.

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "gsettings_sandbox.hpp"
#include "harness_process.hpp"
#include "scripts.hpp"
#include "stand_in_core.hpp"
#include "temp_dir.hpp"
#include "tls_fixture.hpp"

namespace quorvel::test {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;


class ConnectionRoad : public ::testing::Test {
protected:
    // The snapshot has to come after set_user_proxy(); taken earlier it would hold the sandbox's
    // initial values, and the later comparisons would be against the wrong settings.
    void SetUp() override {
        install_stand_in_core(resources_, scratch_.path());
        sandbox_.set_user_proxy();
        user_settings_ = proxy_settings();
    }

    // A failed start is recorded with EXPECT because ASSERT macros need a function returning void.
    // The caller therefore gets a non-null harness even when the process did not start.
    std::unique_ptr<HarnessProcess> start() {
        auto harness = std::make_unique<HarnessProcess>(data_.path(), resources_,
                                                        test_certificates().ca_file().string());
        EXPECT_TRUE(harness->started()) << harness->fatal();
        return harness;
    }

    json prepare_args() const { return {{"url", server_.url("/sub")}, {"owner", "owner-digest"}}; }

    // Prepared and connected through the system proxy.
    json connect(HarnessProcess& harness) {
        // These checks do not stop the test either, since the function returns a value. After a
        // failed prepare the network action is still sent.
        auto prepared = harness.core_action("prepare", prepare_args());
        EXPECT_TRUE(prepared.ok) << prepared.error;
        // Arguments travel as the strings "true" and "false", while the answers carry real JSON
        // booleans.
        auto connected = harness.core_action("network", {{"tun", "false"}, {"system_proxy", "true"}});
        EXPECT_TRUE(connected.ok) << connected.error;
        return connected.value;
    }

    // The recursive listing takes in the child schemas such as http and https, so one string
    // comparison covers the whole proxy state.
    std::string proxy_settings() const { return sandbox_.gsettings("list-recursively org.gnome.system.proxy"); }
    // The key is a schema and a key name with a space between, as in "org.gnome.system.proxy
    // mode". The output is GVariant text, so strings keep their single quotes ('manual') and ports
    // are bare numbers.
    std::string proxy_key(const std::string& key) const { return sandbox_.gsettings("get " + key); }

    fs::path core_dir() const { return data_.path() / "windows-core"; }
    fs::path recovery_file() const { return core_dir() / "proxy-recovery.json"; }
    fs::path journal_path() const { return scratch_ / "journal.jsonl"; }

    // Reads the journal afresh on each call and keeps its order. The parse runs without
    // exceptions, so a line that is not valid JSON becomes a discarded value, fails is_object()
    // and is skipped. A missing file gives an empty list.
    std::vector<json> controller_requests() const {
        std::vector<json> requests;
        std::ifstream in(journal_path());
        std::string line;
        while (std::getline(in, line)) {
            json entry = json::parse(line, nullptr, false);
            if (entry.is_object() && entry.value("kind", "") == "controller") requests.push_back(entry);
        }
        return requests;
    }

    // Looks for one request with exactly this method, path and body, wherever it stands in the
    // journal. An additional key in the body is a mismatch, and a request logged without a body
    // counts as null, which is why the DELETE checks pass nullptr.
    bool journal_has(const std::string& method, const std::string& path, const json& body) const {
        for (const auto& r : controller_requests()) {
            if (r.value("method", "") == method && r.value("path", "") == path && r.value("body", json()) == body) {
                return true;
            }
        }
        return false;
    }

    // The pid of the most recently started core.
    pid_t last_core_pid() const {
        // Stays -1 when no core has started. Later start entries overwrite earlier ones, so after
        // a restart this gives the new core's pid.
        pid_t pid = -1;
        std::ifstream in(journal_path());
        std::string line;
        while (std::getline(in, line)) {
            json entry = json::parse(line, nullptr, false);
            if (entry.is_object() && entry.value("kind", "") == "start") pid = entry.value("pid", -1);
        }
        return pid;
    }

    GSettingsSandbox sandbox_;
    TempDir data_;
    TempDir scratch_;
    // Built from scratch_, so it must stay declared after it: members are initialised in
    // declaration order.
    fs::path resources_ = scratch_ / "resources";
    // Serves the subscription that prepare_args() points to. Its two nodes are the source of the
    // names "HK 01" and "JP 02" in the tests.
    TestServer server_{[](httplib::Server& s) {
        s.Get("/sub", [](const httplib::Request&, httplib::Response& res) { res.set_content(two_node_subscription(), "text/yaml"); });
    }};
    std::string user_settings_;
};

// Takes one connected session through the core actions before stopping it. The order matters: the
// mode and node chosen while connected are expected again in the answer to stop.
TEST_F(ConnectionRoad, SystemProxyConnectionReachesTheCoreAndStopGivesTheUsersSettingsBack) {
    auto harness = start();
    auto prepared = harness->core_action("prepare", prepare_args());
    ASSERT_TRUE(prepared.ok) << prepared.error;
    EXPECT_EQ(prepared.value["phase"], "ready");
    EXPECT_EQ(prepared.value["group"], "Proxy");
    EXPECT_EQ(prepared.value["selected"], "HK 01");

    auto connected = harness->core_action("network", {{"tun", "false"}, {"system_proxy", "true"}});
    ASSERT_TRUE(connected.ok) << connected.error;
    EXPECT_EQ(connected.value["phase"], "connected");
    EXPECT_EQ(connected.value["system_proxy"], true);
    EXPECT_EQ(connected.value["tun"], false);
    // The port is known only from the answer. It is turned into text because gsettings prints it
    // as text.
    const std::string port = std::to_string(connected.value["stats"]["proxy_port"].get<int>());
    EXPECT_EQ(proxy_key("org.gnome.system.proxy mode"), "'manual'");
    EXPECT_EQ(proxy_key("org.gnome.system.proxy.http host"), "'127.0.0.1'");
    EXPECT_EQ(proxy_key("org.gnome.system.proxy.http port"), port);
    EXPECT_TRUE(fs::exists(recovery_file()));

    // The same choices again keep the same core.
    auto again = harness->core_action("network", {{"tun", "false"}, {"system_proxy", "true"}});
    ASSERT_TRUE(again.ok) << again.error;
    // An equal session id shows that the core was not restarted; the test of a failed new start
    // expects a different one.
    EXPECT_EQ(again.value["stats"]["session_id"], connected.value["stats"]["session_id"]);

    auto selected = harness->core_action("select", {{"group", "Proxy"}, {"node", "JP 02"}});
    ASSERT_TRUE(selected.ok) << selected.error;
    EXPECT_EQ(selected.value["selected"], "JP 02");
    auto moded = harness->core_action("mode", {{"mode", "global"}});
    ASSERT_TRUE(moded.ok) << moded.error;
    EXPECT_EQ(moded.value["mode"], "global");
    auto lan = harness->core_action("set-lan", {{"enabled", "true"}});
    ASSERT_TRUE(lan.ok) << lan.error;
    EXPECT_EQ(lan.value["stats"]["allow_lan"], true);
    // The value is not valid JSON, yet the answer is the connection error, so the connected state
    // is checked before the value is parsed. The prepare below, with an empty owner and no url,
    // shows the same order.
    EXPECT_EQ(harness->core_action("save-settings", {{"value", "not even json"}}).error, "QUORVEL:disconnectFirst");
    EXPECT_EQ(harness->core_action("prepare", {{"owner", ""}}).error, "QUORVEL:disconnectFirst");

    auto listed = harness->core_action("connections");
    ASSERT_TRUE(listed.ok) << listed.error;
    EXPECT_TRUE(listed.value["items"].is_array());
    // The id "all" is a special word that becomes a DELETE on /connections itself. Another id
    // becomes one path segment and is percent-encoded, so "abc/1" is sent as abc%2F1 and its slash
    // cannot split the path.
    EXPECT_TRUE(harness->core_action("close-connection", {{"id", "all"}}).ok);
    EXPECT_TRUE(harness->core_action("close-connection", {{"id", "abc/1"}}).ok);

    EXPECT_TRUE(journal_has("PUT", "/proxies/Proxy", {{"name", "JP 02"}}));
    // The node is set on GLOBAL as well as on the chosen group, because global mode sends traffic
    // through GLOBAL and would otherwise not follow the selection.
    EXPECT_TRUE(journal_has("PUT", "/proxies/GLOBAL", {{"name", "JP 02"}}));
    EXPECT_TRUE(journal_has("PATCH", "/configs", {{"mode", "global"}}));
    EXPECT_TRUE(journal_has("PATCH", "/configs", {{"allow-lan", true}, {"bind-address", "*"}}));
    EXPECT_TRUE(journal_has("DELETE", "/connections", nullptr));
    EXPECT_TRUE(journal_has("DELETE", "/connections/abc%2F1", nullptr));
    EXPECT_FALSE(journal_has("DELETE", "/connections/all", nullptr));

    auto stopped = harness->core_action("stop");
    ASSERT_TRUE(stopped.ok) << stopped.error;
    // Stopping goes back to "ready" and not to "disconnected": the prepared subscription stays, so
    // a new network action needs no new prepare.
    EXPECT_EQ(stopped.value["phase"], "ready");
    EXPECT_EQ(stopped.value["mode"], "global");
    EXPECT_EQ(stopped.value["selected"], "JP 02");
    EXPECT_EQ(proxy_settings(), user_settings_);
    EXPECT_FALSE(fs::exists(recovery_file()));
    EXPECT_EQ(harness->finish(), 0);
}

// The second and third back ends are constructed directly because start() would record the
// expected refusal as a failure. They get no CA file, as no subscription is fetched here.
TEST_F(ConnectionRoad, ASecondInstanceIsRefusedWhileTheFirstRuns) {
    auto first = start();
    HarnessProcess second(data_.path(), resources_);
    EXPECT_FALSE(second.started());
    EXPECT_EQ(second.fatal(), "Another Quorvel App instance is using the Windows core");
    // The first process is killed instead of finished, so the third start shows that the claim on
    // the data folder does not outlive its holder.
    first->kill_hard();
    HarnessProcess third(data_.path(), resources_);
    EXPECT_TRUE(third.started()) << third.fatal();
}

TEST_F(ConnectionRoad, AKilledClientLeavesTheRecoveryFileAndTheNextStartRestores) {
    struct Case {
        const char* name;
        std::string user_change;  // made while connected; empty for none
    };
    const std::vector<Case> cases = {
        {"untouched: the user's settings come back", ""},
        {"changed by the user: the change is kept", "set org.gnome.system.proxy mode 'none'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the starting state back for each case, which also keeps user_settings_ valid as the
        // value to compare with.
        sandbox_.set_user_proxy();
        std::string expected = user_settings_;
        {
            auto harness = start();
            connect(*harness);
            if (!c.user_change.empty()) {
                sandbox_.gsettings(c.user_change);
                // Read after the user's change but while the client's host and port are still set.
                // The next start must therefore leave the whole state alone, not just the mode key
                // the user touched.
                expected = proxy_settings();
            }
            harness->kill_hard();
        }
        EXPECT_TRUE(fs::exists(recovery_file()));
        // Shows that the kill itself restored nothing, so a match further down is the work of the
        // next start.
        EXPECT_NE(proxy_settings(), user_settings_);

        auto next = start();
        EXPECT_FALSE(fs::exists(recovery_file()));
        EXPECT_EQ(proxy_settings(), expected);
        auto status = next->core_action("status");
        // The new process has prepared nothing yet, so the phase is "disconnected" and not
        // "ready".
        EXPECT_EQ(status.value["phase"], "disconnected");
    }
}

TEST_F(ConnectionRoad, ACoreThatDiedIsEndedByTheNextOperation) {
    auto harness = start();
    connect(*harness);
    pid_t core = last_core_pid();
    // Guards the kill below: last_core_pid() gives -1 when no start was logged, and kill(-1,
    // SIGKILL) would signal every process this user may signal.
    ASSERT_GT(core, 0);
    ASSERT_EQ(::kill(core, SIGKILL), 0);
    // Without this wait the status action could still meet a living core and answer "connected".
    ASSERT_TRUE(eventually([&] { return process_ended(core); }));

    // A plain status is enough to notice the dead core. The settings are compared right after it
    // without waiting, so the restore must be complete before the answer comes.
    auto status = harness->core_action("status");
    ASSERT_TRUE(status.ok) << status.error;
    EXPECT_EQ(status.value["phase"], "ready");
    EXPECT_EQ(status.value["system_proxy"], false);
    EXPECT_EQ(proxy_settings(), user_settings_);
    EXPECT_FALSE(fs::exists(recovery_file()));
}

TEST_F(ConnectionRoad, AFailedNewStartRestartsTheOldChoicesAndAnswersTheNewStartsError) {
    auto harness = start();
    ASSERT_TRUE(harness->core_action("prepare", prepare_args()).ok);
    auto old = harness->core_action("network", {{"tun", "false"}, {"system_proxy", "false"}});
    ASSERT_TRUE(old.ok) << old.error;
    // Noted before the failing action, because the restart adds a new start entry and
    // last_core_pid() then gives the new core.
    const pid_t old_core = last_core_pid();

    // The recovery file cannot be written, so switching the system proxy fails;
    // the old choices need no system proxy and start again.
    fs::create_directory(core_dir() / "proxy-recovery.tmp");
    auto failed = harness->core_action("network", {{"tun", "false"}, {"system_proxy", "true"}});
    ASSERT_FALSE(failed.ok);
    // The answer is the error of the new choices even though the old ones are running again, so a
    // failed network action does not mean that nothing is connected.
    EXPECT_TRUE(failed.error.starts_with("Cannot save Windows proxy recovery: ")) << failed.error;

    auto status = harness->core_action("status");
    ASSERT_TRUE(status.ok) << status.error;
    EXPECT_EQ(status.value["phase"], "connected");
    EXPECT_EQ(status.value["system_proxy"], false);
    // The connection is the old one in its choices only: a new session id and a new pid show that
    // the old core was ended and another one started.
    EXPECT_NE(status.value["stats"]["session_id"], old.value["stats"]["session_id"]);
    EXPECT_NE(last_core_pid(), old_core);
    EXPECT_TRUE(process_ended(old_core));
    EXPECT_EQ(proxy_settings(), user_settings_);
}

// A crash at each moment of the system-proxy road, then a start: the user's
// settings come back exactly and no recovery file is left.
TEST_F(ConnectionRoad, AClientKilledAtEachMomentOfTheSwitchGivesTheSettingsBackAtTheNextStart) {
    struct Case {
        const char* point;
        bool switched;  // whether the kill leaves the client's settings in place
    };
    // At "switch-before" the recovery file is written but the settings are untouched, at
    // "switch-after" both are done, and at "restore-written" the settings are back but the file
    // still exists. The file thus covers the whole span in which the settings may differ.
    const std::vector<Case> cases = {{"switch-before", false}, {"switch-after", true}, {"restore-written", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point);
        {
            // Must be set before start(), since the child takes its environment when it is
            // spawned. The inner block ends its life, so the next back end runs without a kill
            // point.
            ScopedEnv kill("QUORVEL_HARNESS_KILL_AT", c.point);
            auto harness = start();
            ASSERT_TRUE(harness->core_action("prepare", prepare_args()).ok);
            // This point lies on the way back, so the connection must first succeed and stop is
            // the action that dies. The other two points are met inside network itself.
            if (std::string(c.point) == "restore-written") {
                ASSERT_TRUE(harness->core_action("network", {{"tun", "false"}, {"system_proxy", "true"}}).ok);
                // Sent without waiting for an answer, because the process dies before it could
                // give one.
                harness->send({{"command", "core_action"}, {"op", "stop"}, {"args", json::object()}});
            } else {
                harness->send({{"command", "core_action"},
                               {"op", "network"},
                               {"args", {{"tun", "false"}, {"system_proxy", "true"}}}});
            }
            ASSERT_TRUE(eventually([&] { return process_ended(harness->pid()); }));
            EXPECT_TRUE(fs::exists(recovery_file()));
            EXPECT_EQ(proxy_settings() != user_settings_, c.switched);
        }
        auto next = start();
        EXPECT_FALSE(fs::exists(recovery_file()));
        EXPECT_EQ(proxy_settings(), user_settings_);
        EXPECT_EQ(next->finish(), 0);
    }
}

// Kills at random moments while connecting, while connected and while
// stopping. QUORVEL_KILL_TRIALS asks for a longer run, QUORVEL_KILL_SEED
// repeats one (scripts/proxy-kill-trials runs them by hand).
TEST_F(ConnectionRoad, ClientsKilledAtRandomMomentsAreMendedByTheNextStart) {
    const char* asked = std::getenv("QUORVEL_KILL_TRIALS");
    const int trials = asked ? std::atoi(asked) : 12;
    const char* seeded = std::getenv("QUORVEL_KILL_SEED");
    const unsigned seed = seeded ? static_cast<unsigned>(std::strtoul(seeded, nullptr, 10)) : std::random_device{}();
    // Puts the seed into a failure's output so the run can be repeated. A seed repeats the states
    // and moments; the delays also depend on the lengths measured below.
    SCOPED_TRACE("QUORVEL_KILL_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    const auto& states = proxy_states();
    const json network = {{"tun", "false"}, {"system_proxy", "true"}};

    // How long "network" and "stop" take here, so that a kill meant to land
    // during one of them is drawn from its length and not mostly after it.
    using Clock = std::chrono::steady_clock;
    Clock::duration connecting{}, stopping{};
    {
        auto harness = start();
        ASSERT_TRUE(harness->core_action("prepare", prepare_args()).ok);
        auto at = Clock::now();
        ASSERT_TRUE(harness->core_action("network", network).ok);
        connecting = Clock::now() - at;
        at = Clock::now();
        ASSERT_TRUE(harness->core_action("stop").ok);
        stopping = Clock::now() - at;
    }
    auto somewhere_in = [&](Clock::duration length) {
        // The added 1 avoids a modulo by zero for a very short length and lets the full length be
        // drawn: 2500 µs becomes 2501, which gives delays from 0 to 2500.
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(length).count() + 1;
        return std::chrono::microseconds(random() % static_cast<unsigned long>(us));
    };

    for (int trial = 0; trial < trials; ++trial) {
        const auto& state = states[random() % states.size()];
        // 0 kills while connecting, 1 while connected and 2 while stopping.
        const int moment = static_cast<int>(random() % 3);
        SCOPED_TRACE("trial " + std::to_string(trial) + ", moment " + std::to_string(moment) + ", " + state.name);
        sandbox_.set_state(state.commands);
        // Read for each trial, since the state was just drawn; user_settings_ would be the wrong
        // value to compare with here.
        const std::string user = proxy_settings();
        {
            auto harness = start();
            ASSERT_TRUE(harness->core_action("prepare", prepare_args()).ok);
            if (moment == 0) {
                harness->send({{"command", "core_action"}, {"op", "network"}, {"args", network}});
                std::this_thread::sleep_for(somewhere_in(connecting));
            } else {
                ASSERT_TRUE(harness->core_action("network", network).ok);
                if (moment == 2) {
                    harness->send({{"command", "core_action"}, {"op", "stop"}, {"args", json::object()}});
                    std::this_thread::sleep_for(somewhere_in(stopping));
                }
            }
            harness->kill_hard();
        }
        auto next = start();
        ASSERT_TRUE(next->started());
        // Nothing is asserted about the file before this start, because an early kill may land
        // before it was written and a late one after it was removed.
        EXPECT_FALSE(fs::exists(recovery_file()));
        EXPECT_EQ(proxy_settings(), user);
    }
}

// A store that cannot keep the switch: the connection fails with the reason,
// nothing of the user's changes and no recovery file or core is left.
TEST_F(ConnectionRoad, ASettingsStoreThatKeepsNothingFailsTheConnection) {
    struct Case {
        const char* name;
        const char* variable;
        std::string value;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"settings kept in memory only", "GSETTINGS_BACKEND", "memory",
         "Cannot update Windows proxy settings: the settings backend keeps org.gnome.system.proxy in memory only"},
        {"a read-only settings folder", "QUORVEL_HARNESS_READ_ONLY", sandbox_.keyfile_dir().string(),
         "Cannot update Windows proxy settings: org.gnome.system.proxy mode is not writable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<HarnessProcess> harness;
        {
            // Covers only the spawn. The test's own gsettings calls come after this block, so they
            // read the real keyfile and not the store that keeps nothing.
            ScopedEnv env(c.variable, c.value);
            harness = std::make_unique<HarnessProcess>(data_.path(), resources_, test_certificates().ca_file().string());
        }
        // start() is not used above because this refusal is a reason to skip, not a failure. The
        // memory case comes first in the list, so it has already run by then.
        if (!harness->started() && harness->fatal().starts_with("Cannot make a private mount namespace")) {
            GTEST_SKIP() << "a read-only mount needs a mount namespace of its own (root): " << harness->fatal();
        }
        ASSERT_TRUE(harness->started()) << harness->fatal();
        ASSERT_TRUE(harness->core_action("prepare", prepare_args()).ok);
        auto failed = harness->core_action("network", {{"tun", "false"}, {"system_proxy", "true"}});
        ASSERT_FALSE(failed.ok);
        EXPECT_EQ(failed.error, c.message);
        auto status = harness->core_action("status");
        EXPECT_EQ(status.value["phase"], "ready");
        // The error may be answered shortly before the core is gone, hence the wait.
        EXPECT_TRUE(eventually([&] { return process_ended(last_core_pid()); }));
        EXPECT_FALSE(fs::exists(recovery_file()));
        EXPECT_EQ(proxy_settings(), user_settings_);
    }
}

TEST_F(ConnectionRoad, GnomeProgramsReachLoopbackDirectlyAndTheRestThroughTheCore) {
    auto harness = start();
    const std::string port = std::to_string(connect(*harness)["stats"]["proxy_port"].get<int>());
    // GIO_USE_PROXY_RESOLVER would force a particular resolver, so it is unset, and the desktop
    // name lets GIO choose the GNOME one. The first line of the expected answer confirms which
    // resolver replied.
    const std::string answer = capture_output("env -u GIO_USE_PROXY_RESOLVER XDG_CURRENT_DESKTOP=GNOME " +
                                              proxy_lookup_path() +
                                              " http://127.0.0.1/ http://127.0.0.2:8080/ 'http://[::1]/' "
                                              "http://localhost/ http://example.test/ 2>&1");
    EXPECT_EQ(answer,
              "resolver GProxyResolverGnome\n"
              "http://127.0.0.1/ direct://\n"
              "http://127.0.0.2:8080/ direct://\n"
              "http://[::1]/ direct://\n"
              "http://localhost/ direct://\n"
              "http://example.test/ http://127.0.0.1:" + port);
}

TEST_F(ConnectionRoad, EveryGnomeStateComesBackExactlyAfterConnectAndStop) {
    // Keys the client leaves alone, so they hold the user's values while connected.
    const std::vector<std::string> untouched = {
        "org.gnome.system.proxy autoconfig-url", "org.gnome.system.proxy use-same-proxy",
        "org.gnome.system.proxy.http use-authentication", "org.gnome.system.proxy.http authentication-user"};
    auto harness = start();
    // One prepare serves all the states, since stop goes back to "ready".
    ASSERT_TRUE(harness->core_action("prepare", prepare_args()).ok);
    for (const auto& state : proxy_states()) {
        SCOPED_TRACE(state.name);
        // Changed while the same back end keeps running, so it must read the user's settings at
        // each connect; values remembered from its start would restore the wrong state.
        sandbox_.set_state(state.commands);
        const std::string before = proxy_settings();
        std::vector<std::string> kept;
        for (const auto& key : untouched) kept.push_back(proxy_key(key));

        auto connected = harness->core_action("network", {{"tun", "false"}, {"system_proxy", "true"}});
        ASSERT_TRUE(connected.ok) << connected.error;
        const std::string port = std::to_string(connected.value["stats"]["proxy_port"].get<int>());
        EXPECT_EQ(proxy_key("org.gnome.system.proxy mode"), "'manual'");
        EXPECT_EQ(proxy_key("org.gnome.system.proxy.https host"), "'127.0.0.1'");
        EXPECT_EQ(proxy_key("org.gnome.system.proxy.http port"), port);
        for (std::size_t i = 0; i < untouched.size(); ++i) EXPECT_EQ(proxy_key(untouched[i]), kept[i]) << untouched[i];

        auto stopped = harness->core_action("stop");
        ASSERT_TRUE(stopped.ok) << stopped.error;
        EXPECT_FALSE(fs::exists(recovery_file()));
        EXPECT_EQ(proxy_settings(), before);
    }
}

}  // namespace
}  // namespace quorvel::test
