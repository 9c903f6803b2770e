// The real road of a core start: the stand-in core started through the
// launcher, driven through the controller client, and ended with its handle.

#include <cerrno>
#include <csignal>
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "controller.hpp"
#include "core_process.hpp"
#include "platform/admin.hpp"
#include "platform/net_interface.hpp"
#include "scripts.hpp"
#include "temp_dir.hpp"

using namespace quorvel;
using quorvel::test::eventually;
using quorvel::test::TempDir;
namespace fs = std::filesystem;

namespace {

const fs::path kStandIn = fs::path(QUORVEL_BINARY_DIR) / "tools" / "stand-in-core" / "stand-in-core";

// The ports and the secret must come from the same controller that later sends the requests, or
// the client will not reach the core. The additional text is placed between top-level keys, so it
// has to start at column zero and end with a newline; otherwise it would run into "proxies:".
std::string core_config(const CoreController& controller, const std::string& extra = "") {
    return "mixed-port: " + std::to_string(controller.mixed_port) +
           "\n"
           "allow-lan: false\n"
           "bind-address: 127.0.0.1\n"
           "mode: rule\n"
           "log-level: info\n"
           "external-controller: 127.0.0.1:" +
           std::to_string(controller.controller_port) +
           "\n"
           "secret: " +
           controller.secret + "\n" + extra +
           "proxies:\n"
           "  - {name: \"HK 01\", type: socks5, server: 127.0.0.1, port: 1}\n"
           "  - {name: \"香港/02\", type: http, server: 127.0.0.1, port: 2}\n"
           "proxy-groups:\n"
           "  - {name: Proxy, type: select, proxies: [\"HK 01\", \"香港/02\"]}\n"
           "rules:\n"
           "  - MATCH,Proxy\n";
}

class CoreLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp() also keeps the test body from running.
        if (!fs::exists(kStandIn)) GTEST_SKIP() << "the stand-in core is not built";
    }
    TempDir home_;
};

}  // namespace

TEST_F(CoreLaunch, StartsSelectsReportsAndEndsWithItsHandle) {
    auto controller = reserve_core_ports();
    ASSERT_TRUE(controller) << controller.error();
    const fs::path run = home_ / "windows-core" / "connection";
    auto core = spawn_core_process(kStandIn.string(), run.string(), core_config(*controller));
    ASSERT_TRUE(core) << core.error();
    // The path and the pid are copied now because the handle is moved away at the drop, and both
    // are checked after it.
    const std::string config = core->config_path();
    const pid_t pid = static_cast<pid_t>(core->process_id());

    auto ready = wait_until_ready(*controller, false, *core);
    ASSERT_TRUE(ready) << ready.error();
    EXPECT_TRUE(fs::is_regular_file(run / "Country.mmdb"));

    auto selected = select_node_with_global(*controller, "Proxy", "香港/02");
    ASSERT_TRUE(selected) << selected.error();
    // The file is removed while the core runs. The requests that follow show that a ready core no
    // longer needs it.
    remove_core_config(*core);
    EXPECT_FALSE(fs::exists(config));

    auto group = controller_get(*controller, {"proxies", "Proxy"});
    ASSERT_TRUE(group) << group.error();
    EXPECT_EQ((*group)["now"], "香港/02");
    // One selection call must have changed both groups, so GLOBAL is read back as well as Proxy.
    auto global = controller_get(*controller, {"proxies", "GLOBAL"});
    ASSERT_TRUE(global) << global.error();
    EXPECT_EQ((*global)["now"], "香港/02");

    auto configs = controller_get(*controller, {"configs"});
    ASSERT_TRUE(configs) << configs.error();
    EXPECT_EQ((*configs)["mixed-port"], controller->mixed_port);
    EXPECT_EQ((*configs)["mode"], "rule");

    auto mode = controller_request(*controller, HttpMethod::Patch, {"configs"},
                                   nlohmann::json{{"mode", "global"}}, kControllerTimeout);
    ASSERT_TRUE(mode) << mode.error();
    EXPECT_EQ((*controller_get(*controller, {"configs"}))["mode"], "global");

    // Without the secret the core refuses.
    auto stranger = *controller;
    // Only the secret differs in this copy, so the ports are still right and the refusal can come
    // only from the secret. The error text is the same as for a core that is gone.
    stranger.secret = "00000000-0000-4000-8000-000000000000";
    auto refused = controller_get(stranger, {"configs"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Mihomo controller request failed");

    EXPECT_TRUE(core_process_running(*core));
    drop_core_process(std::move(*core));
    // Signal 0 delivers nothing and only checks the pid. A child that has exited but was not
    // waited for would still be found, so ESRCH shows that the drop also reaped the process. There
    // is no retry: the core must be gone when the drop returns.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    auto after = controller_get(*controller, {"configs"});
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error(), "Mihomo controller request failed");
}

TEST_F(CoreLaunch, DroppingBeforeReadyDeletesTheConfigFile) {
    auto controller = reserve_core_ports();
    ASSERT_TRUE(controller) << controller.error();
    auto core = spawn_core_process(kStandIn.string(), (home_ / "probe").string(), core_config(*controller));
    ASSERT_TRUE(core) << core.error();
    const std::string config = core->config_path();
    EXPECT_TRUE(fs::exists(config));
    // No readiness wait comes before this, so the drop itself has to delete the file that
    // remove_core_config() removes in the ordinary course.
    drop_core_process(std::move(*core));
    EXPECT_FALSE(fs::exists(config));
}

TEST_F(CoreLaunch, CoreThatRefusesItsConfigurationEndsTheWait) {
    auto controller = reserve_core_ports();
    ASSERT_TRUE(controller) << controller.error();
    // The spawn succeeds even with a mode the core rejects; the refusal shows only in the wait
    // that follows.
    auto core = spawn_core_process(kStandIn.string(), (home_ / "run").string(), "mode: sideways\n");
    ASSERT_TRUE(core) << core.error();
    // With a limit of one hour, a test that ends promptly shows that the wait noticed the core's
    // exit and did not run into its timeout.
    auto ready = wait_until_ready_within(*controller, false, *core, std::chrono::hours(1));
    ASSERT_FALSE(ready);
    EXPECT_EQ(ready.error(), "Mihomo did not start");
    EXPECT_FALSE(core_process_running(*core));
}

TEST_F(CoreLaunch, TunCoreBringsUpItsInterface) {
    if (!platform::is_administrator()) GTEST_SKIP() << "TUN needs administrator rights";
    auto controller = reserve_core_ports();
    ASSERT_TRUE(controller) << controller.error();
    // The reserved port makes the name differ between cores, for example Quorvel-9090. With five
    // digits it has 13 characters, within the 15 Linux allows for an interface name.
    const std::string device = "Quorvel-" + std::to_string(controller->controller_port);
    const std::string tun = "tun:\n  enable: true\n  device: " + device + "\n  stack: system\n";
    auto core = spawn_core_process(kStandIn.string(), (home_ / "connection").string(),
                                   core_config(*controller, tun));
    ASSERT_TRUE(core) << core.error();
    auto ready = wait_until_ready(*controller, true, *core);
    ASSERT_TRUE(ready) << ready.error();
    // The result must hold a value and that value must be true; an interface that exists but is
    // down keeps the wait going.
    EXPECT_TRUE(eventually([&] {
        auto up = platform::interface_operational(device);
        return up && *up;
    }));
    drop_core_process(std::move(*core));
    // This tests for the absence of a value, not for false, so an interface that is merely down
    // does not pass.
    EXPECT_TRUE(eventually([&] { return !platform::interface_operational(device); }));
}
