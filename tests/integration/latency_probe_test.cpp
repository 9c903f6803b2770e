// Latency probes through the headless back end: a batch node by node with its
// "core-latency" events, through a temporary probe core while disconnected and
// through the live core while connected, and the ways a batch is cancelled.
// The stand-in core answers each node's delay test after the delay its entry
// (or the control file) gives.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness_process.hpp"
#include "scripts.hpp"
#include "stand_in_core.hpp"
#include "temp_dir.hpp"
#include "tls_fixture.hpp"

namespace quorvel::test {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

std::string node_name(int i) { return (i < 10 ? "N0" : "N") + std::to_string(i); }

// Ten nodes N01..N10 whose delay tests answer 11..20 ms, and one that fails.
std::string subscription() {
    std::string text = "proxies:\n";
    for (int i = 1; i <= 10; ++i) {
        text += "  - {name: " + node_name(i) + ", type: ss, server: 127.0.0.1, port: " + std::to_string(8000 + i) +
                ", cipher: aes-128-gcm, password: pw, x-stand-in-delay: " + std::to_string(10 + i) + "}\n";
    }
    text += "  - {name: Broken, type: ss, server: 127.0.0.1, port: 8999, cipher: aes-128-gcm, password: pw, "
            "x-stand-in-fail: true}\n";
    text += "proxy-groups:\n  - {name: Proxy, type: select, proxies: [";
    for (int i = 1; i <= 10; ++i) text += node_name(i) + ", ";
    text += "Broken]}\n";
    return text;
}

std::vector<std::string> ten_nodes() {
    std::vector<std::string> nodes;
    for (int i = 1; i <= 10; ++i) nodes.push_back(node_name(i));
    return nodes;
}

class LatencyProbes : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(resources_ / "windows-core");
        fs::create_symlink(stand_in_core_path(), resources_ / "windows-core" / "mihomo.exe");
        ::setenv("QUORVEL_STAND_IN_JOURNAL", journal_path().c_str(), 1);
        ::setenv("QUORVEL_STAND_IN_CONTROL", control_path().c_str(), 1);
        ::unsetenv("QUORVEL_STAND_IN_HOSTS");
        harness_ = std::make_unique<HarnessProcess>(data_.path(), resources_, test_certificates().ca_file().string());
        ASSERT_TRUE(harness_->started()) << harness_->fatal();
    }

    void prepare() {
        auto prepared = harness_->core_action("prepare", {{"url", server_.url("/sub")}, {"owner", "owner-digest"}});
        ASSERT_TRUE(prepared.ok) << prepared.error;
    }
    void connect() {
        prepare();
        auto connected = harness_->core_action("network", {{"tun", "false"}, {"system_proxy", "false"}});
        ASSERT_TRUE(connected.ok) << connected.error;
    }

    // Per-node delays of every core from now on (the cores read the file live).
    void slow_nodes(int delay_ms) const {
        json nodes = json::object();
        for (const auto& node : ten_nodes()) nodes[node] = {{"delay", delay_ms}};
        write_file(scratch_ / "control.tmp", json{{"nodes", nodes}}.dump());
        fs::rename(scratch_ / "control.tmp", control_path());
    }

    std::vector<json> journal(const std::string& kind) const {
        std::vector<json> entries;
        std::ifstream in(journal_path());
        std::string line;
        while (std::getline(in, line)) {
            json entry = json::parse(line, nullptr, false);
            if (entry.is_object() && entry.value("kind", "") == kind) entries.push_back(entry);
        }
        return entries;
    }
    std::vector<json> delay_requests() const {
        std::vector<json> requests;
        for (auto& entry : journal("controller")) {
            const auto& segments = entry["segments"];
            if (segments.size() == 3 && segments[0] == "proxies" && segments[2] == "delay") requests.push_back(entry);
        }
        return requests;
    }
    // The "core-latency" payloads of job `id`, in the order they arrived.
    std::vector<json> latency_events(const std::string& id) const {
        std::vector<json> payloads;
        for (const auto& line : harness_->events()) {
            if (line.value("event", "") == "core-latency" && line["payload"]["id"] == id) {
                payloads.push_back(line["payload"]);
            }
        }
        return payloads;
    }
    void expect_every_core_ended() const {
        for (const auto& start : journal("start")) EXPECT_TRUE(process_ended(start["pid"].get<pid_t>())) << start;
    }

    fs::path journal_path() const { return scratch_ / "journal.jsonl"; }
    fs::path control_path() const { return scratch_ / "control.json"; }

    TempDir data_;
    TempDir scratch_;
    fs::path resources_ = scratch_ / "resources";
    std::string subscription_ = subscription();
    TestServer server_{[this](httplib::Server& s) {
        s.Get("/sub", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(subscription_, "text/yaml");
        });
    }};
    std::unique_ptr<HarnessProcess> harness_;
};

TEST_F(LatencyProbes, ABatchWhileDisconnectedUsesOneProbeCoreThatEndsWithIt) {
    prepare();
    auto reply = harness_->core_action("latency-batch", {{"id", "batch-1"}, {"nodes", ten_nodes()}});
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.value, (json{{"cancelled", false}}));

    std::vector<json> expected;
    for (int i = 1; i <= 10; ++i) expected.push_back({{"delay", 10 + i}, {"id", "batch-1"}, {"node", node_name(i)}});
    EXPECT_EQ(latency_events("batch-1"), expected);

    auto starts = journal("start");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(fs::path(starts[0]["home"].get<std::string>()).filename(), "probe");
    expect_every_core_ended();
    // The probe core opened nothing to the network and selected no node.
    for (const auto& request : journal("controller")) EXPECT_NE(request.value("method", ""), "PUT") << request;
    const std::string config = starts[0].value("config", "");
    EXPECT_FALSE(fs::exists(config));

    auto status = harness_->core_action("status");
    EXPECT_EQ(status.value["phase"], "ready");
}

TEST_F(LatencyProbes, ABatchWhileConnectedGoesThroughTheLiveCore) {
    connect();
    const auto live = journal("start");
    ASSERT_EQ(live.size(), 1u);
    std::vector<std::string> nodes = ten_nodes();
    nodes.push_back("Broken");
    nodes.push_back("Nowhere");
    auto reply = harness_->core_action("latency-batch", {{"id", "batch-2"}, {"nodes", nodes}});
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.value, (json{{"cancelled", false}}));

    auto events = latency_events("batch-2");
    ASSERT_EQ(events.size(), 12u);
    for (std::size_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(events[i]["node"], nodes[i]);
    EXPECT_EQ(events[0]["delay"], 11);
    // A failing node and one the core does not know give no delay, and the
    // batch goes on past them.
    EXPECT_TRUE(events[10]["delay"].is_null());
    EXPECT_TRUE(events[11]["delay"].is_null());

    EXPECT_EQ(journal("start").size(), 1u);  // no probe core
    auto requests = delay_requests();
    ASSERT_EQ(requests.size(), 12u);
    for (const auto& request : requests) EXPECT_EQ(request["query"]["timeout"], "5000") << request;
    EXPECT_EQ(harness_->core_action("status").value["phase"], "connected");
}

TEST_F(LatencyProbes, ASingleProbeAnswersTheDelayOrFails) {
    connect();
    auto known = harness_->core_action("latency", {{"node", "N03"}});
    ASSERT_TRUE(known.ok) << known.error;
    EXPECT_EQ(known.value, (json{{"delay", 13}}));
    for (const json& args : {json{{"node", "Nowhere"}}, json{{"node", "Broken"}}, json::object()}) {
        auto failed = harness_->core_action("latency", args);
        EXPECT_EQ(failed.error, "Mihomo latency probe failed") << args;
    }
    // A single probe reports no events.
    for (const auto& line : harness_->events()) EXPECT_NE(line.value("event", ""), "core-latency");
}

TEST_F(LatencyProbes, RequestsThatProbeNothing) {
    struct Case {
        const char* what;
        json args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"no id", {{"nodes", json::array()}}, "Invalid probe request"},
        {"empty id", {{"id", ""}, {"nodes", json::array()}}, "Invalid probe request"},
        {"id of 129 bytes", {{"id", std::string(129, 'a')}, {"nodes", json::array()}}, "Invalid probe request"},
        {"id not text", {{"id", 7}, {"nodes", json::array()}}, "Invalid probe request"},
        {"no nodes", {{"id", "x"}}, "Invalid probe nodes"},
        {"nodes not a list", {{"id", "x"}, {"nodes", "N01"}}, "Invalid probe nodes"},
        {"a number among the nodes", {{"id", "x"}, {"nodes", {"N01", 2}}}, "Invalid probe nodes"},
        {"no subscription held", {{"id", "x"}, {"nodes", {"N01"}}}, "QUORVEL:loadNodes"},
    };
    for (const auto& c : cases) EXPECT_EQ(harness_->core_action("latency-batch", c.args).error, c.error) << c.what;

    prepare();
    // 128 bytes is still a valid id; an empty batch probes nothing.
    auto empty = harness_->core_action("latency-batch", {{"id", std::string(128, 'a')}, {"nodes", json::array()}});
    EXPECT_EQ(empty.value, (json{{"cancelled", false}}));
    EXPECT_TRUE(delay_requests().empty());
    expect_every_core_ended();
}

TEST_F(LatencyProbes, ACancelThatArrivesFirstStopsTheBatchBeforeItStarts) {
    prepare();
    auto cancel = harness_->core_action("cancel-latency", {{"id", "early"}});
    EXPECT_EQ(cancel.value, (json{{"cancelled", true}}));
    auto reply = harness_->core_action("latency-batch", {{"id", "early"}, {"nodes", ten_nodes()}});
    EXPECT_EQ(reply.value, (json{{"cancelled", true}}));
    EXPECT_TRUE(latency_events("early").empty());
    EXPECT_TRUE(journal("start").empty());
}

TEST_F(LatencyProbes, ACancelStopsTheBatchBeforeItsNextNode) {
    prepare();
    slow_nodes(150);
    const int batch = harness_->send(
        {{"command", "core_action"}, {"op", "latency-batch"}, {"args", {{"id", "slow"}, {"nodes", ten_nodes()}}}});
    ASSERT_TRUE(eventually([&] { return !latency_events("slow").empty(); }));
    auto duplicate = harness_->core_action("latency-batch", {{"id", "slow"}, {"nodes", ten_nodes()}});
    EXPECT_EQ(duplicate.error, "Duplicate probe request");
    auto cancel = harness_->core_action("cancel-latency", {{"id", "slow"}});
    ASSERT_TRUE(cancel.ok);
    const std::size_t seen = latency_events("slow").size();

    auto reply = harness_->wait_reply(batch);
    EXPECT_EQ(reply.value, (json{{"cancelled", true}}));
    // The node in flight when the cancel came may still report; no later one.
    EXPECT_LE(latency_events("slow").size(), seen + 1);
    EXPECT_LT(delay_requests().size(), 10u);
    EXPECT_LE(delay_requests().size(), seen + 2);
    expect_every_core_ended();
}

TEST_F(LatencyProbes, ANewerProbeCancelsTheOlderOne) {
    prepare();
    struct Case {
        const char* what;
        std::string op;
        json args;
        json reply;
    };
    const std::vector<Case> cases = {
        {"another batch", "latency-batch", {{"id", "newer"}, {"nodes", {"N01", "N02"}}}, {{"cancelled", false}}},
        {"a single probe", "latency", {{"node", "N02"}}, {{"delay", 5}}},
    };
    std::size_t cores = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        slow_nodes(150);
        const std::string older_id = std::string("older-") + c.op;
        const int older = harness_->send({{"command", "core_action"},
                                          {"op", "latency-batch"},
                                          {"args", {{"id", older_id}, {"nodes", ten_nodes()}}}});
        ASSERT_TRUE(eventually([&] { return !latency_events(older_id).empty(); }));
        slow_nodes(5);
        auto newer = harness_->core_action(c.op, c.args);
        EXPECT_EQ(newer.value, c.reply) << newer.error;
        EXPECT_EQ(harness_->wait_reply(older).value, (json{{"cancelled", true}}));
        EXPECT_LT(latency_events(older_id).size(), 10u);
        // Each probe had its own probe core, and none outlived its job.
        cores += 2;
        EXPECT_EQ(journal("start").size(), cores);
        expect_every_core_ended();
    }
    EXPECT_EQ(latency_events("newer").size(), 2u);
}

TEST_F(LatencyProbes, StopDuringABatchEndsItAndTheConnection) {
    connect();
    slow_nodes(150);
    const int batch = harness_->send(
        {{"command", "core_action"}, {"op", "latency-batch"}, {"args", {{"id", "live"}, {"nodes", ten_nodes()}}}});
    ASSERT_TRUE(eventually([&] { return !latency_events("live").empty(); }));
    auto stopped = harness_->core_action("stop");
    ASSERT_TRUE(stopped.ok) << stopped.error;
    EXPECT_EQ(stopped.value["phase"], "ready");
    EXPECT_EQ(harness_->wait_reply(batch).value, (json{{"cancelled", true}}));
    EXPECT_LT(latency_events("live").size(), 10u);
    expect_every_core_ended();
}

}  // namespace
}  // namespace quorvel::test
