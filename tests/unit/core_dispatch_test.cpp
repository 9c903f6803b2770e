// The dispatcher's own rules, on a runtime without a core: operation names,
// argument reading, switches, connection ids, quitting, and the status
// snapshot's shape.

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/admin.hpp"
#include "probe_jobs.hpp"
#include "temp_dir.hpp"
#include "windows.hpp"
#include "core_stores.hpp"

namespace quorvel {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Only posted statuses and the quit flag matter here; events and preference flushes are dropped.
// `posts` has no lock, so a test reads it after its command has returned.
class RecordingApp final : public AppHandle {
public:
    void emit_to(const std::string&, const std::string&, const json&) override {}
    void emit_all(const std::string&, const json&) override {}
    void post_status_to_desktop(const json& status) override { posts.push_back(status); }
    void flush_preferences(bool) override {}
    bool quitting() const override { return quit.load(); }
    std::vector<json> posts;
    std::atomic<bool> quit{false};
};

// "HK 01" is a member of Proxy but not of Backup, while "JP 02" is in both. A test can therefore
// name a node that exists and still ask for a pair that does not fit, such as Backup with "HK 01".
Subscription sample_subscription() {
    Subscription s;
    s.owner = "owner";
    s.config = "proxies: []\n";
    s.profile.nodes = {{"HK 01", "ss"}, {"JP 02", "vmess"}};
    s.profile.groups = {{"Proxy", {"HK 01", "JP 02"}}, {"Backup", {"JP 02"}}};
    s.group = "Proxy";
    s.node = "HK 01";
    s.mode = "rule";
    return s;
}

// Members are destroyed in reverse order, so `dir_` has to stay the first one: the runtime in
// `core_` works inside that folder and must be gone before the folder is.
class CoreDispatch : public ::testing::Test {
protected:
    void SetUp() override {
        // Nothing writes mihomo.exe into the folder, so these tests also rely on a runtime being
        // creatable before its executable exists.
        auto runtime = Runtime::create(dir_ / "resources/windows-core/mihomo.exe", dir_ / "windows-core");
        ASSERT_TRUE(runtime.has_value()) << runtime.error();
        core_.emplace(std::move(*runtime));
        // With this answer fixed to "no", the TUN refusals do not depend on the account that runs
        // the tests. The former function is kept because the replacement outlives the fixture
        // unless TearDown puts it back.
        previous_admin_ = platform::replace_administrator_test([] { return false; });
    }
    void TearDown() override { platform::replace_administrator_test(previous_admin_); }

    Result<json> command(const std::string& op, const json& args = json::object()) {
        return core_action_command(app_, *core_, probes_, op, args);
    }
    // An unexpected success comes back as a text that equals no error message, so the comparison
    // fails readably instead of asking a successful result for its error.
    std::string error_of(const std::string& op, const json& args = json::object()) {
        auto reply = command(op, args);
        return reply ? "<success>" : reply.error();
    }
    // Sets the profile in memory only, without "prepare", so no profile.json exists until an
    // operation writes one. The lock is a temporary that ends with this statement, leaving the
    // runtime free for the next command.
    void hold_subscription() { (*core_->lock())->subscription = sample_subscription(); }

    test::TempDir dir_;
    std::optional<SharedRuntime> core_;
    ProbeJobs probes_;
    RecordingApp app_;
    platform::AdministratorTest previous_admin_ = nullptr;
};

TEST_F(CoreDispatch, OperationNamesAreComparedExactly) {
    // The near misses show that neither case nor blanks are forgiven: "Stop" and "status " are
    // refused although "stop" and "status" exist.
    for (const char* op : {"Stop", "STATUS", "Prepare", "status ", "", "unknown"}) {
        EXPECT_EQ(error_of(op), "Unsupported Windows core action") << op;
    }
    // What the command handles itself is unknown to the dispatcher.
    auto runtime = core_->lock();
    for (const char* op : {"latency", "latency-batch", "diagnose", "cancel-latency"}) {
        auto reply = run_core_action(**runtime, op, nullptr);
        EXPECT_EQ(reply ? "<success>" : reply.error(), "Unsupported Windows core action") << op;
    }
}

TEST_F(CoreDispatch, ArgumentsThatAreNoObjectReadAsEmptyTexts) {
    // "prepare" needs an owner, and each of these reads as an empty one. The last two are objects
    // with the right key, so it is the value's type that counts: 7 is not turned into "7".
    for (const json& args : {json(nullptr), json(5), json::array({"owner"}), json("owner"),
                             json{{"owner", 7}}, json{{"owner", nullptr}}}) {
        EXPECT_EQ(error_of("prepare", args), "QUORVEL:loginRequired") << args.dump();
    }
    EXPECT_EQ(json_text_arg_or_empty(json{{"url", "x"}}, "url"), "x");
    EXPECT_EQ(json_text_arg_or_empty(json{{"url", true}}, "url"), "");
}

TEST_F(CoreDispatch, OnlyTheTextTrueTurnsASwitchOn) {
    // TUN asked by a user without administrator rights is refused; every
    // other spelling means no TUN, and the start then needs a profile.
    struct Case {
        const char* op;
        json args;
        const char* error;
    };
    // The error tells how the switch was read: windowsTunAdmin means on, loadNodes means off and
    // stopped at the profile. No case holds a profile, so the "true" cases also show that the
    // rights are checked before the profile.
    const std::vector<Case> cases = {
        {"connect", {{"tun", "true"}}, "QUORVEL:windowsTunAdmin"},
        {"connect", {{"tun", true}}, "QUORVEL:loadNodes"},
        {"connect", {{"tun", "True"}}, "QUORVEL:loadNodes"},
        {"connect", {{"tun", "1"}}, "QUORVEL:loadNodes"},
        {"connect", json(nullptr), "QUORVEL:loadNodes"},
        {"network", {{"tun", "true"}, {"system_proxy", "true"}}, "QUORVEL:windowsTunAdmin"},
        {"network", {{"tun", "TRUE"}, {"system_proxy", "false"}}, "QUORVEL:loadNodes"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.op, c.args), c.error) << c.op << " " << c.args.dump();

    // A boolean true is no error, it just reads as off: the command succeeds and the saved file
    // still says false. Reading the file rather than the reply proves what was stored.
    EXPECT_TRUE(command("set-lan", {{"enabled", true}}).has_value());
    EXPECT_FALSE(load_core_settings(dir_ / "windows-core")->allow_lan);
    EXPECT_TRUE(command("set-lan", {{"enabled", "true"}}).has_value());
    EXPECT_TRUE(load_core_settings(dir_ / "windows-core")->allow_lan);
}

TEST_F(CoreDispatch, ConnectionIdsAreCheckedBeforeTheConnection) {
    // All five read as an empty id, and that is reported although there is no connection either.
    // "all" and "abc" below pass the id check and so get as far as the missing connection.
    for (const json& args : {json::object(), json{{"id", ""}}, json{{"id", 5}}, json{{"id", nullptr}}, json(nullptr)}) {
        EXPECT_EQ(error_of("close-connection", args), "Invalid connection ID") << args.dump();
    }
    EXPECT_EQ(error_of("close-connection", {{"id", "all"}}), "QUORVEL:connectFirst");
    EXPECT_EQ(error_of("close-connection", {{"id", "abc"}}), "QUORVEL:connectFirst");
}

TEST_F(CoreDispatch, WithoutAConnection) {
    auto listed = command("connections");
    ASSERT_TRUE(listed.has_value());
    // nlohmann's default object keeps its keys sorted, so the whole text can be compared. Unknown
    // totals are null, not 0, which would read as a measured value.
    EXPECT_EQ(listed->dump(), R"({"download_total":null,"items":[],"total":0,"truncated":false,"upload_total":null})");
    EXPECT_TRUE(command("stop").has_value());
    EXPECT_EQ(error_of("select", {{"group", "Proxy"}, {"node", "HK 01"}}), "QUORVEL:loadNodes");
    EXPECT_EQ(error_of("diagnose"), "QUORVEL:connectFirst");
    auto local = command("local-network");
    ASSERT_TRUE(local.has_value());
    EXPECT_EQ((*local)["allow_lan"], false);
    // The address depends on the machine running the test, so only its type can be checked.
    EXPECT_TRUE((*local)["lan_ip"].is_null() || (*local)["lan_ip"].is_string());
}

TEST_F(CoreDispatch, ProfileRulesOnAHeldProfile) {
    hold_subscription();
    struct Case {
        const char* op;
        json args;
        const char* error;
    };
    // Group names and modes are compared with their case: "proxy" is not "Proxy" and "Rule" is not
    // "rule". An empty mode is refused rather than read as the default.
    const std::vector<Case> cases = {
        {"select", {{"group", "Backup"}, {"node", "HK 01"}}, "Invalid proxy selection"},
        {"select", {{"group", "proxy"}, {"node", "HK 01"}}, "Invalid proxy selection"},
        {"mode", {{"mode", "Rule"}}, "Invalid proxy mode"},
        {"mode", {{"mode", ""}}, "Invalid proxy mode"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.op, c.args), c.error) << c.op << " " << c.args.dump();

    auto selected = command("select", {{"group", "Backup"}, {"node", "JP 02"}});
    ASSERT_TRUE(selected.has_value()) << selected.error();
    EXPECT_EQ((*selected)["group"], "Backup");
    auto moded = command("mode", {{"mode", "direct"}});
    ASSERT_TRUE(moded.has_value()) << moded.error();
    // The test itself put the profile only in memory, so whatever is read here was written by
    // "select" and "mode". Both changes must be there: the second write may not lose the node
    // chosen by the first.
    auto stored = read_stored_subscription(dir_ / "windows-core", "owner");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->node, "JP 02");
    EXPECT_EQ(stored->mode, "direct");

    auto cleared = command("clear");
    ASSERT_TRUE(cleared.has_value()) << cleared.error();
    EXPECT_EQ((*cleared)["phase"], "disconnected");
    // The mode was "direct" just before, so clearing resets it along with dropping the profile and
    // its file.
    EXPECT_EQ((*cleared)["mode"], "rule");
    EXPECT_FALSE(fs::exists(dir_ / "windows-core" / "profile.json"));
}

TEST_F(CoreDispatch, ModeWithoutAProfileChangesOnlyTheRuntime) {
    auto moded = command("mode", {{"mode", "global"}});
    ASSERT_TRUE(moded.has_value());
    EXPECT_EQ((*moded)["mode"], "global");
    EXPECT_FALSE(fs::exists(dir_ / "windows-core" / "profile.json"));
}

TEST_F(CoreDispatch, SettingsAreCheckedBeforeTheyAreSaved) {
    // A wrong type and an unknown key are both refused. In the third case the value is an object
    // where a text holding JSON is expected, so even a valid mtu does not help.
    EXPECT_EQ(error_of("save-settings", {{"value", "{\"mtu\": \"big\"}"}}), "Invalid settings");
    EXPECT_EQ(error_of("save-settings", {{"value", "{\"unknown\": 1}"}}), "Invalid settings");
    EXPECT_EQ(error_of("save-settings", {{"value", json{{"mtu", 1400}}}}), "Invalid settings");
    auto saved = command("save-settings", {{"value", R"({"mtu":1400,"allow_lan":true})"}});
    ASSERT_TRUE(saved.has_value()) << saved.error();
    EXPECT_EQ((*saved)["mtu"], 1400);
    auto read = command("settings");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, *saved);
}

TEST_F(CoreDispatch, QuittingStopsEveryOperation) {
    app_.quit = true;
    // "stop" and "cancel-latency" succeed without a connection in other tests, so their refusal
    // here can only come from the quit flag.
    for (const char* op : {"status", "cancel-latency", "stop", "latency"}) {
        EXPECT_EQ(error_of(op, {{"id", "x"}}), "Quorvel Apps is quitting") << op;
    }
}

TEST_F(CoreDispatch, CancelLatencyAlwaysAnswersCancelled) {
    auto reply = command("cancel-latency", {{"id", "never-started"}});
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(*reply, (json{{"cancelled", true}}));
}

TEST_F(CoreDispatch, SnapshotsArePostedToTheDesktop) {
    ASSERT_TRUE(command("status").has_value());
    ASSERT_TRUE(command("settings").has_value());
    ASSERT_FALSE(command("select", {{"group", "x"}}).has_value());
    // Three commands leave one post: "status" gives a snapshot, "settings" answers with something
    // else, and the failed "select" posts nothing.
    ASSERT_EQ(app_.posts.size(), 1u);
    EXPECT_EQ(app_.posts[0]["phase"], "disconnected");
}

TEST_F(CoreDispatch, APoisonedRuntimeAnswersAFixedMessage) {
    core_->poison();
    EXPECT_EQ(error_of("status"), "Core state unavailable");
    // "diagnose" is handled outside the dispatcher, yet it must give the same message as "status".
    EXPECT_EQ(error_of("diagnose"), "Core state unavailable");
}

TEST_F(CoreDispatch, SnapshotWithoutAConnection) {
    auto status = command("status");
    ASSERT_TRUE(status.has_value());
    std::vector<std::string> keys;
    for (const auto& [key, value] : status->items()) keys.push_back(key);
    // The full sorted list is compared, so adding, renaming or dropping a field fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{"connectivity", "download", "error", "group", "mode", "phase", "profile",
                                              "selected", "stats", "system_proxy", "tun", "updated_at", "upload"}));
    EXPECT_EQ((*status)["phase"], "disconnected");
    EXPECT_TRUE((*status)["profile"].is_null());
    EXPECT_EQ((*status)["selected"], "");
    EXPECT_EQ((*status)["mode"], "rule");
    EXPECT_EQ((*status)["connectivity"], "unchecked");
    EXPECT_GT((*status)["updated_at"].get<std::uint64_t>(), 0u);
    const json& stats = (*status)["stats"];
    EXPECT_EQ(stats.size(), 4u);
    EXPECT_EQ(stats["core_running"], false);
    EXPECT_TRUE(stats["core_memory"].is_null());
    EXPECT_TRUE(stats["app_memory"].is_number_unsigned());
    EXPECT_EQ(stats["traffic_available"], false);

    hold_subscription();
    // An invalid settings file still gives a snapshot.
    test::write_file(dir_ / "windows-core" / "settings.json", "{broken");
    auto ready = command("status");
    ASSERT_TRUE(ready.has_value());
    // A held profile without a connection turns "disconnected" into "ready"; the selection and
    // group come from the sample.
    EXPECT_EQ((*ready)["phase"], "ready");
    EXPECT_EQ((*ready)["selected"], "HK 01");
    EXPECT_EQ((*ready)["group"], "Proxy");
    EXPECT_EQ((*ready)["profile"]["groups"][1], (json{{"members", {"JP 02"}}, {"name", "Backup"}}));
    EXPECT_EQ((*ready)["stats"].size(), 4u);
}

TEST(UnixSeconds, ClockBeforeTheEpochReadsZero) {
    using namespace std::chrono;
    // Five seconds before the epoch gives 0 instead of wrapping round to a huge unsigned number.
    // 1999 ms gives 1, since part seconds are cut off, not rounded.
    EXPECT_EQ(unix_seconds(system_clock::time_point(seconds(-5))), 0u);
    EXPECT_EQ(unix_seconds(system_clock::time_point(milliseconds(1999))), 1u);
}

TEST(RuntimeCreation, ASecondRuntimeOnTheSameFolderIsRefused) {
    test::TempDir dir;
    auto first = Runtime::create(dir / "core", dir / "windows-core");
    ASSERT_TRUE(first.has_value()) << first.error();
    // Written while the first runtime holds the folder. The text must survive both the refused and
    // the later successful creation, so taking the lock may not truncate the file.
    test::write_file(dir / "windows-core" / "session.lock", "kept");
    auto second = Runtime::create(dir / "core", dir / "windows-core");
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), "Another Quorvel App instance is using the Windows core");
    // Assigning an error destroys the runtime held in `first`, which gives up the folder; without
    // this the third creation would be refused like the second.
    first = fail("released");
    auto third = Runtime::create(dir / "core", dir / "windows-core");
    EXPECT_TRUE(third.has_value());
    EXPECT_EQ(test::read_file(dir / "windows-core" / "session.lock"), "kept");
}

}  // namespace
}  // namespace quorvel
