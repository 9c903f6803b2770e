// The runtime in this process with the stand-in core behind it: what reaches
// a running core when a save fails, and how the status snapshot reads the
// traffic stream.


#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config.hpp"
#include "file_size_limit.hpp"
#include "scripts.hpp"
#include "stand_in_core.hpp"
#include "temp_dir.hpp"
#include "windows.hpp"
#include "core_stores.hpp"

namespace quorvel {
namespace {

using json = nlohmann::json;
using test::eventually;
namespace fs = std::filesystem;

const char* kSubscription = R"(proxies:
  - {name: "HK 01", type: ss, server: 127.0.0.1, port: 8388, cipher: aes-128-gcm, password: pw}
proxy-groups:
  - {name: Proxy, type: select, proxies: ["HK 01"]}
)";

class RuntimeWithCore : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("QUORVEL_STAND_IN_JOURNAL", (scratch_ / "journal.jsonl").c_str(), 1);
        ::setenv("QUORVEL_STAND_IN_CONTROL", (scratch_ / "control.json").c_str(), 1);
        auto runtime = Runtime::create(test::stand_in_core_path(), dir_ / "windows-core");
        ASSERT_TRUE(runtime.has_value()) << runtime.error();
        runtime_.emplace(std::move(*runtime));
        auto preview = build_runtime_config(kSubscription, 0, "placeholder", false);
        ASSERT_TRUE(preview.has_value()) << preview.error();
        runtime_->subscription = Subscription{"owner", preview->yaml, {preview->nodes, preview->groups}, "Proxy",
                                              "HK 01", "rule"};
        // No system proxy here: that road is the harness suite's.
        auto connected = run_core_action(*runtime_, "network", {{"tun", "false"}, {"system_proxy", "false"}});
        ASSERT_TRUE(connected.has_value()) << connected.error();
    }
    void TearDown() override {
        if (runtime_) (void)disconnect_core(*runtime_);
    }

    void control(const json& doc) const {
        test::write_file(scratch_ / "control.tmp", doc.dump());
        fs::rename(scratch_ / "control.tmp", scratch_ / "control.json");
    }

    // How often the core was asked for its traffic stream.
    std::size_t traffic_requests() const {
        std::size_t n = 0;
        std::ifstream in(scratch_ / "journal.jsonl");
        std::string line;
        while (std::getline(in, line)) {
            json entry = json::parse(line, nullptr, false);
            if (entry.value("kind", "") == "controller" && entry.value("path", "") == "/traffic") ++n;
        }
        return n;
    }

    std::vector<json> configs_patches() const {
        std::vector<json> bodies;
        std::ifstream in(scratch_ / "journal.jsonl");
        std::string line;
        while (std::getline(in, line)) {
            json entry = json::parse(line, nullptr, false);
            if (entry.value("kind", "") == "controller" && entry.value("method", "") == "PATCH" &&
                entry.value("path", "") == "/configs") {
                bodies.push_back(entry["body"]);
            }
        }
        return bodies;
    }

    test::TempDir dir_;
    test::TempDir scratch_;
    std::optional<Runtime> runtime_;
};

TEST_F(RuntimeWithCore, SetLanWhoseSaveFailsPutsTheCoreBack) {
    const fs::path settings = dir_ / "windows-core" / "settings.json";
    ASSERT_TRUE(save_core_settings(dir_ / "windows-core", default_core_settings()));
    const std::string before = test::read_file(settings);

    // No file may grow while the operation runs, so the save fails after the
    // core was already told.
    auto reply = [&] {
        test::FileSizeLimit nothing_grows(0);
        return run_core_action(*runtime_, "set-lan", {{"enabled", "true"}});
    }();

    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(), "无法保存运行文件");
    EXPECT_EQ(test::read_file(settings), before);
    EXPECT_EQ(configs_patches(), (std::vector<json>{{{"allow-lan", true}, {"bind-address", "*"}},
                                                    {{"allow-lan", false}, {"bind-address", "127.0.0.1"}}}));
}

TEST_F(RuntimeWithCore, SaveSettingsWhileConnectedReadsNothing) {
    auto reply = run_core_action(*runtime_, "save-settings", {{"value", "{"}});
    EXPECT_EQ(reply.error(), "QUORVEL:disconnectFirst");
}

TEST_F(RuntimeWithCore, PeaksAreTheHighestRatesSeenBySnapshots) {
    json first = status_snapshot(*runtime_);
    EXPECT_EQ(first["stats"]["peak_up"], 0);
    EXPECT_EQ(first["stats"]["session_id"].get<std::string>().size(), 36u);
    EXPECT_EQ(first["stats"]["core_running"], true);

    auto send_line = [&](const char* line) {
        control({{"traffic", {{"interval_ms", 20}, {"chunks", {line}}, {"then", "stall"}}}});
    };
    auto snapshot_until = [&](int up) {
        json seen;
        EXPECT_TRUE(eventually([&] {
            seen = status_snapshot(*runtime_);
            return seen["upload"] == up;
        })) << seen.dump();
        return seen;
    };
    send_line("{\"up\":100,\"down\":7,\"downTotal\":9}\n");
    json high = snapshot_until(100);
    EXPECT_EQ(high["download"], 7);
    EXPECT_EQ(high["stats"]["traffic_available"], true);
    EXPECT_EQ(high["stats"]["download_total"], 9);
    send_line("{\"up\":50,\"down\":3}\n");
    json lower = snapshot_until(50);
    EXPECT_EQ(lower["stats"]["peak_up"], 100);
    EXPECT_EQ(lower["stats"]["peak_down"], 7);
    // Without a total in the line, the poll's total stands in.
    EXPECT_TRUE(eventually([&] { return status_snapshot(*runtime_)["stats"]["upload_total"].is_number(); }));

    // A new connection starts its peaks again.
    ASSERT_TRUE(run_core_action(*runtime_, "stop", nullptr).has_value());
    ASSERT_TRUE(run_core_action(*runtime_, "network", {{"tun", "false"}, {"system_proxy", "false"}}).has_value());
    EXPECT_EQ(status_snapshot(*runtime_)["stats"]["peak_up"], 0);
}

// A stream that ends, or that goes silent for the read time-out, is opened
// again, and the rates read from it reach the snapshot.
TEST_F(RuntimeWithCore, TrafficStreamIsReopenedAfterItClosesOrStalls) {
    // The connection's traffic reader takes the time-out when it starts.
    ASSERT_TRUE(run_core_action(*runtime_, "stop", nullptr).has_value());
    runtime_->traffic_read_timeout = std::chrono::milliseconds(300);
    ASSERT_TRUE(run_core_action(*runtime_, "network", {{"tun", "false"}, {"system_proxy", "false"}}).has_value());

    auto stream = [&](int up, const char* then) {
        control({{"traffic",
                  {{"interval_ms", 20}, {"chunks", {"{\"up\":" + std::to_string(up) + ",\"down\":1}\n"}}, {"then", then}}}});
    };
    std::size_t opened = traffic_requests();
    stream(1, "close");  // every stream now ends after its one line
    EXPECT_TRUE(eventually([&] { return traffic_requests() >= opened + 3; }));
    EXPECT_TRUE(eventually([&] { return status_snapshot(*runtime_)["upload"] == 1; }));

    stream(7, "stall");  // one line, then silence
    ASSERT_TRUE(eventually([&] { return status_snapshot(*runtime_)["upload"] == 7; }));
    opened = traffic_requests();
    EXPECT_TRUE(eventually([&] { return traffic_requests() > opened; }));
}

}  // namespace
}  // namespace quorvel
