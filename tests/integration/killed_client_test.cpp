// A client killed at the moments that leave secrets on disk, then started
// again: the next start removes the core configurations, the transport test
// folders and the store temporaries, and keeps the stores, the country
// databases, the provider caches and a pending system-proxy recovery, which it
// restores.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake_service.hpp"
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

constexpr const char* kToken = "map-token-1";
constexpr const char* kUuid = "0b6c3f4e-2a1d-4c5b-9e8f-7a6b5c4d3e2f";

const char* kSubscription = R"(proxies:
  - {name: "HK 01", type: ss, server: 127.0.0.1, port: 8388, cipher: aes-128-gcm, password: secret-one}
proxy-groups:
  - {name: Proxy, type: select, proxies: ["HK 01"]}
)";

const std::regex kCoreConfig("core-[0-9a-f-]{36}\\.yaml");
// What the client names with a fresh UUID and never keeps across runs.
const std::regex kLeftover(
    "(core-[0-9a-f-]{36}\\.yaml|(Country-)?[0-9a-f-]{36}\\.tmp|policy-[0-9a-f-]{36}\\.tmp"
    "|enabled-[0-9a-f-]{36}|probe-[0-9a-f-]{36})");

class KilledClient : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(resources_ / "windows-core");
        fs::create_symlink(stand_in_core_path(), resources_ / "windows-core" / "mihomo.exe");
        write_file(scratch_ / "hosts.json", json{{kServiceName, "127.0.0.1"}}.dump());
        ::setenv("QUORVEL_STAND_IN_HOSTS", (scratch_ / "hosts.json").c_str(), 1);
        ::setenv("QUORVEL_STAND_IN_JOURNAL", (scratch_ / "journal.jsonl").c_str(), 1);
        ::setenv("QUORVEL_STAND_IN_CONTROL", control_file().c_str(), 1);
        sandbox_.set_user_proxy();
        user_settings_ = proxy_settings();
        service_.set_policy(
            200, json{{"enabled", true}, {"node_input", "socks5://exit.example:1080"}, {"revision", 3}}.dump());
    }

    std::unique_ptr<HarnessProcess> start() {
        auto harness =
            std::make_unique<HarnessProcess>(data_.path(), resources_, test_certificates().ca_file().string(),
                                             std::vector<std::string>{service_.connect_to()});
        EXPECT_TRUE(harness->started()) << harness->fatal();
        return harness;
    }

    // The stores a user has by the time anything runs: settings, a profile and
    // the desktop preferences.
    void make_stores(HarnessProcess& harness) {
        ASSERT_TRUE(harness.core_action("save-settings", {{"value", R"({"log_level":"info"})"}}).ok);
        auto prepared = harness.core_action("prepare", {{"url", server_.url("/sub")}, {"owner", "owner-digest"}});
        ASSERT_TRUE(prepared.ok) << prepared.error;
        write_file(data_ / "windows-desktop.json", R"({"locale":"de-DE","island":true})");
    }

    // Cores started from now on never report ready, so their configurations
    // stay on disk for as long as the client waits for them.
    void hold_cores_in_start() const {
        write_file(scratch_ / "control.tmp", json{{"faults", {{"GET /configs", {{"delay_ms", 60000}}}}}}.dump());
        fs::rename(scratch_ / "control.tmp", control_file());
    }
    void release_cores() const { fs::remove(control_file()); }

    // Files that must come through a restart byte for byte.
    void keep(const fs::path& path) { kept_[path] = read_file(path); }
    void keep_every(const fs::path& folder, const std::string& name) {
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.path().filename() == name) keep(entry.path());
        }
    }

    std::vector<fs::path> leftovers() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(data_.path())) {
            if (std::regex_match(entry.path().filename().string(), kLeftover)) found.push_back(entry.path());
        }
        return found;
    }
    bool any_in(const fs::path& folder, const std::regex& name) const {
        std::error_code error;
        for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
            if (std::regex_match(entry.path().filename().string(), name)) return true;
        }
        return false;
    }

    // The next start: nothing of the killed run's is left, everything kept is
    // unchanged.
    std::unique_ptr<HarnessProcess> restart_and_check() {
        release_cores();
        auto next = start();
        EXPECT_EQ(leftovers(), std::vector<fs::path>{});
        for (const auto& [path, bytes] : kept_) {
            if (!fs::exists(path)) {
                ADD_FAILURE() << "removed: " << path;
                continue;
            }
            EXPECT_EQ(read_file(path), bytes) << path;
        }
        return next;
    }

    fs::path core_dir() const { return data_.path() / "windows-core"; }
    fs::path transport_dir() const { return data_.path() / "api-transport"; }
    fs::path control_file() const { return scratch_ / "control.json"; }
    std::string proxy_settings() const { return sandbox_.gsettings("list-recursively org.gnome.system.proxy"); }

    GSettingsSandbox sandbox_;
    TempDir data_;
    TempDir scratch_;
    fs::path resources_ = scratch_ / "resources";
    FakeService service_;
    TestServer server_{[](httplib::Server& s) {
        s.Get("/sub",
              [](const httplib::Request&, httplib::Response& res) { res.set_content(kSubscription, "text/yaml"); });
    }};
    std::string user_settings_;
    std::map<fs::path, std::string> kept_;
};

TEST_F(KilledClient, AKillDuringNetworkLeavesNoCoreConfiguration) {
    {
        auto harness = start();
        make_stores(*harness);
        hold_cores_in_start();
        harness->send(
            {{"command", "core_action"}, {"op", "network"}, {"args", {{"tun", "false"}, {"system_proxy", "false"}}}});
        ASSERT_TRUE(eventually([&] { return any_in(core_dir() / "connection", kCoreConfig); }));
        harness->kill_hard();
    }
    ASSERT_FALSE(leftovers().empty());
    keep(core_dir() / "settings.json");
    keep(core_dir() / "profile.json");
    keep(data_ / "windows-desktop.json");
    keep(core_dir() / "connection" / "Country.mmdb");

    auto next = restart_and_check();
    // The stores still serve: the profile is taken up again and connects.
    auto prepared = next->core_action("prepare", {{"url", server_.url("/sub")}, {"owner", "owner-digest"}});
    ASSERT_TRUE(prepared.ok) << prepared.error;
    auto connected = next->core_action("network", {{"tun", "false"}, {"system_proxy", "false"}});
    EXPECT_TRUE(connected.ok) << connected.error;
}

TEST_F(KilledClient, AKillWhileConnectedLeavesNoTemporaryAndTheRecoveryIsRestored) {
    {
        auto harness = start();
        make_stores(*harness);
        auto connected = harness->core_action("network", {{"tun", "false"}, {"system_proxy", "true"}});
        ASSERT_TRUE(connected.ok) << connected.error;
        ASSERT_NE(proxy_settings(), user_settings_);
        // What a kill in the middle of the stores' saves leaves, in every folder
        // the client saves in, with what such files hold.
        write_file(core_dir() / (std::string(kUuid) + ".tmp"), read_file(core_dir() / "profile.json"));
        write_file(data_ / (std::string(kUuid) + ".tmp"), R"({"locale":"fr-FR"})");
        fs::create_directories(core_dir() / "probe");
        write_file(core_dir() / "probe" / ("core-" + std::string(kUuid) + ".yaml"), "secret: s\n");
        fs::create_directories(transport_dir() / "worker");
        write_file(transport_dir() / "worker" / ("core-" + std::string(kUuid) + ".yaml"), "secret: s\n");
        write_file(core_dir() / "connection" / ("Country-" + std::string(kUuid) + ".tmp"), "database");
        write_file(transport_dir() / ("policy-" + std::string(kUuid) + ".tmp"), R"({"deployment":"x"})");
        write_file(transport_dir() / ("enabled-" + std::string(kUuid)), "true");
        // What stays: the caches and the databases.
        fs::create_directories(core_dir() / "connection" / "providers");
        write_file(core_dir() / "connection" / "providers" / "proxy-providers-0.yaml", "proxies: []\n");
        write_file(core_dir() / "probe" / "Country.mmdb", "database");
        write_file(transport_dir() / "worker" / "Country.mmdb", "database");
        harness->kill_hard();
    }
    ASSERT_TRUE(fs::exists(core_dir() / "proxy-recovery.json"));
    ASSERT_NE(proxy_settings(), user_settings_);
    for (const char* name : {"settings.json", "profile.json"}) keep(core_dir() / name);
    keep(data_ / "windows-desktop.json");
    keep_every(data_.path(), "Country.mmdb");
    keep(core_dir() / "connection" / "providers" / "proxy-providers-0.yaml");

    auto next = restart_and_check();
    EXPECT_EQ(proxy_settings(), user_settings_);
    EXPECT_FALSE(fs::exists(core_dir() / "proxy-recovery.json"));
    EXPECT_EQ(next->core_action("status").value["phase"], "disconnected");
}

TEST_F(KilledClient, AKillDuringATransportTestLeavesNoProbeFolder) {
    {
        auto harness = start();
        make_stores(*harness);
        auto transport = [&](const std::string& op, const json& args) {
            return harness->send({{"command", "api_transport"}, {"op", op}, {"args", args}});
        };
        const json deployment = {{"origin", service_.named_origin()}, {"map_token", kToken}};
        json configure = deployment;
        configure["force"] = true;
        auto configured = harness->wait_reply(transport("configure", configure));
        ASSERT_TRUE(configured.ok) << configured.error;
        ASSERT_TRUE(fs::exists(transport_dir() / "policy.json"));
        hold_cores_in_start();
        transport("test", deployment);
        const std::regex probe("probe-[0-9a-f-]{36}");
        ASSERT_TRUE(eventually([&] { return any_in(transport_dir(), probe) && any_in(transport_dir(), kCoreConfig); }));
        harness->kill_hard();
    }
    ASSERT_FALSE(leftovers().empty());
    keep(transport_dir() / "policy.json");
    keep(core_dir() / "settings.json");
    keep(core_dir() / "profile.json");

    restart_and_check();
}

}  // namespace
}  // namespace quorvel::test
