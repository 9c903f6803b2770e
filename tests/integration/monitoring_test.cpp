// Monitoring through the headless back end with its real status thread: the
// "core-state" events of a live connection, a core killed under the system
// proxy, and the network diagnosis of a live connection, whose public
// endpoints the stand-in core's hosts map sends to a loopback fixture.

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "diagnosis_fixture.hpp"
#include "gsettings_sandbox.hpp"
#include "harness_process.hpp"
#include "diagnosis.hpp"
#include "scripts.hpp"
#include "stand_in_core.hpp"
#include "temp_dir.hpp"
#include "tls_fixture.hpp"

namespace quorvel::test {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

const char* kSubscription = R"(proxies:
  - {name: "HK 01", type: ss, server: 127.0.0.1, port: 8388, cipher: aes-128-gcm, password: secret-one}
proxy-groups:
  - {name: Proxy, type: select, proxies: ["HK 01"]}
rules:
  - MATCH,Proxy
)";

class Monitoring : public ::testing::Test {
protected:
    // The links, files and environment variables are put in place before the harness is
    // constructed at the end, because a child process gets its environment when it starts. A fatal
    // failure in SetUp makes gtest skip the test body, so the cases can use harness_ without
    // checking it.
    void SetUp() override {
        fs::create_directories(resources_ / "windows-core");
        fs::create_symlink(stand_in_core_path(), resources_ / "windows-core" / "mihomo.exe");
        ::setenv("QUORVEL_STAND_IN_JOURNAL", (scratch_ / "journal.jsonl").c_str(), 1);
        ::setenv("QUORVEL_STAND_IN_CONTROL", (scratch_ / "control.json").c_str(), 1);
        write_file(scratch_ / "hosts.json", diagnosis_.hosts_map().dump());
        ::setenv("QUORVEL_STAND_IN_HOSTS", (scratch_ / "hosts.json").c_str(), 1);
        sandbox_.set_user_proxy();
        // Taken after the user's own proxy is set and before the harness exists, so this is the
        // exact text the settings must return to once a connection has ended.
        user_settings_ = proxy_settings();
        // The harness trusts the subscription server's authority and the
        // diagnosis fixture's, both loopback-only test authorities.
        write_file(scratch_ / "trust.pem", test_certificates().ca_pem() + read_file(diagnosis_.ca_file()));
        harness_ = std::make_unique<HarnessProcess>(data_.path(), resources_, (scratch_ / "trust.pem").string());
        ASSERT_TRUE(harness_->started()) << harness_->fatal();
    }
    // The hosts map describes this case's diagnosis fixture, which is destroyed with the case, so
    // the variable must not reach a core started later in this process.
    void TearDown() override { ::unsetenv("QUORVEL_STAND_IN_HOSTS"); }

    // "prepare" comes first because "network" connects with the subscription it loaded. The
    // assertions return from this helper only, so a case runs on to its own checks after a failed
    // connect.
    void connect(bool system_proxy) {
        auto prepared = harness_->core_action("prepare", {{"url", server_.url("/sub")}, {"owner", "owner-digest"}});
        ASSERT_TRUE(prepared.ok) << prepared.error;
        auto connected =
            harness_->core_action("network", {{"tun", "false"}, {"system_proxy", system_proxy ? "true" : "false"}});
        ASSERT_TRUE(connected.ok) << connected.error;
    }

    // Returns the payloads in the order of events(). The killed-core case keeps positions in this
    // list between calls, which works only while earlier events stay in place and new ones are
    // appended.
    std::vector<json> core_states() const {
        std::vector<json> states;
        for (const auto& line : harness_->events()) {
            if (line.value("event", "") == "core-state") {
                EXPECT_EQ(line.value("window", ""), "main");
                states.push_back(line["payload"]);
            }
        }
        return states;
    }
    // Gives the pid of the last "start" entry, so after a restart it is the newest core's, and -1
    // when none has been written. The journal may be read while it is being written: parsing
    // without exceptions turns a half-written line into a discarded value, which is_object()
    // skips.
    pid_t core_pid() const {
        pid_t pid = -1;
        std::ifstream in(scratch_ / "journal.jsonl");
        std::string line;
        while (std::getline(in, line)) {
            json entry = json::parse(line, nullptr, false);
            if (entry.is_object() && entry.value("kind", "") == "start") pid = entry.value("pid", -1);
        }
        return pid;
    }
    std::string proxy_settings() const { return sandbox_.gsettings("list-recursively org.gnome.system.proxy"); }

    GSettingsSandbox sandbox_;
    TempDir data_;
    TempDir scratch_;
    // Initialised from scratch_, so it must stay declared after it.
    fs::path resources_ = scratch_ / "resources";
    DiagnosisFixture diagnosis_;
    TestServer server_{[](httplib::Server& s) {
        s.Get("/sub", [](const httplib::Request&, httplib::Response& res) { res.set_content(kSubscription, "text/yaml"); });
    }};
    std::string user_settings_;
    // Declared last and therefore destroyed first: the harness is gone before the servers,
    // directories and settings sandbox it works with.
    std::unique_ptr<HarnessProcess> harness_;
};

TEST_F(Monitoring, CoreStateCarriesTheLiveRatesAndAKilledCoreIsEndedByTheNextReport) {
    // The file is written under another name and renamed over control.json. A rename within one
    // directory replaces the target in one step, so a reader never meets half a document. It
    // happens before connect(), so the core finds its traffic script from the beginning.
    write_file(scratch_ / "control.tmp",
               json{{"traffic",
                     {{"interval_ms", 20},
                      {"chunks", {"{\"up\":300,\"down\":400,\"upTotal\":5,\"downTotal\":6}\n"}},
                      {"then", "repeat"}}}}
                   .dump());
    fs::rename(scratch_ / "control.tmp", scratch_ / "control.json");
    connect(true);
    // Shows that connecting really changed the settings. Without it, the comparison with
    // user_settings_ at the end could pass though nothing had been put back.
    ASSERT_NE(proxy_settings(), user_settings_);

    // Two reports in a row with the stream's rates: the status thread reports
    // on its own while the connection is up.
    ASSERT_TRUE(eventually([&] {
        int live = 0;
        for (const auto& state : core_states()) {
            // Counts the current run and starts again at any other report: rates of 300, 0, 300
            // give 1, 0, 1 and keep waiting, while 0, 300, 300 gives 2. The run has to reach the
            // newest report to count.
            live = state["phase"] == "connected" && state["upload"] == 300 ? live + 1 : 0;
        }
        return live >= 2;
    }));
    const json live = core_states().back();
    EXPECT_EQ(live["download"], 400);
    EXPECT_EQ(live["system_proxy"], true);
    EXPECT_EQ(live["stats"]["traffic_available"], true);
    EXPECT_TRUE(live["stats"]["active_connections"].is_number_unsigned());
    // Nothing goes through the core: it lists its connections as null, which
    // reads as none open, not as no answer.
    EXPECT_TRUE(eventually([&] {
        auto states = core_states();
        return !states.empty() && states.back()["stats"]["active_connections"] == 0;
    }));

    const pid_t core = core_pid();
    // kill() takes 0 as the caller's process group and -1 as every process it may signal, so the
    // "not found" value of core_pid() must never reach it.
    ASSERT_GT(core, 0);
    ASSERT_EQ(::kill(core, SIGKILL), 0);
    ASSERT_TRUE(eventually([&] { return process_ended(core); }));
    // Counted only after the process has ended, so that the reports from this index on are the
    // ones that arrived after its death.
    const std::size_t before = core_states().size();
    // A turn already under way when the core died may still describe it; the
    // one after it ends the connection and puts the system proxy back.
    ASSERT_TRUE(eventually([&] {
        auto states = core_states();
        // Starts at `before` because a "ready" reported ahead of the connection would otherwise
        // end the wait at once.
        for (std::size_t i = before; i < states.size(); ++i) {
            if (states[i]["phase"] == "ready") return true;
        }
        return false;
    }));
    auto states = core_states();
    std::size_t ready_at = before;
    // This newer list holds at least what the successful wait saw, so a "ready" entry exists and
    // the loop stops inside the list.
    while (states[ready_at]["phase"] != "ready") {
        EXPECT_EQ(states[ready_at]["phase"], "connected");
        ++ready_at;
    }
    // With 12 reports before the kill was noticed, "ready" must be at index 12 or 13: at most one
    // late "connected" is allowed.
    EXPECT_LE(ready_at, before + 1);
    EXPECT_EQ(states[ready_at]["system_proxy"], false);
    EXPECT_EQ(states[ready_at]["stats"]["core_running"], false);
    EXPECT_EQ(proxy_settings(), user_settings_);
    // The status asked for on demand has to agree with the phase the events announced.
    EXPECT_EQ(harness_->core_action("status").value["phase"], "ready");
}

TEST_F(Monitoring, DiagnoseWhileConnectedReportsTheExitFromTheFixtures) {
    // Without a connection the request is refused before any endpoint is contacted, which the
    // fixture's request count confirms.
    EXPECT_EQ(harness_->core_action("diagnose").error, "QUORVEL:connectFirst");
    EXPECT_EQ(diagnosis_.requests(), 0);

    diagnosis_.set(host_of(diagnosis_endpoints().ip_information),
                   json_answer({{"success", true},
                                {"ip", "203.0.113.7"},
                                {"country_code", "NL"},
                                {"connection", {{"org", "Example Net B.V."}}}}));
    // The targets have the same order as the reported services, so index 1 is "github" and index 3
    // is "openai". Targets 0 and 2 keep the fixture's default answer, which counts as reachable.
    diagnosis_.set(host_of(diagnosis_endpoints().targets[1].url), answer(200, "<html></html>", "text/html"));
    diagnosis_.set(host_of(diagnosis_endpoints().targets[3].url), answer(403, "denied"));
    // The system proxy stays off, so the diagnosis has to find the core's port by itself and not
    // through the desktop settings.
    connect(false);

    auto reply = harness_->core_action("diagnose");
    ASSERT_TRUE(reply.ok) << reply.error;
    json result = reply.value;
    EXPECT_EQ(result["ip"], "203.0.113.7");
    EXPECT_EQ(result["country"], "NL");
    EXPECT_EQ(result["organization"], "Example Net B.V.");
    EXPECT_TRUE(result["quality"].is_null());
    EXPECT_TRUE(result["network_type"].is_null());
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"google", "reachable"}, {"github", "reachable"}, {"youtube", "reachable"}, {"openai", "restricted"}};
    ASSERT_EQ(result["services"].size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(result["services"][i]["name"], expected[i].first);
        EXPECT_EQ(result["services"][i]["status"], expected[i].second);
        EXPECT_TRUE(result["services"][i]["latency"].is_number_unsigned());
    }
    // Five requests, all of them through the live core.
    EXPECT_EQ(diagnosis_.requests(), 5);
}

}  // namespace
}  // namespace quorvel::test
