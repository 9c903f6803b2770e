/*
 * Drives a ShellApp against a fake platform that records what the app asks of the system, such as
 * windows shown, scripts run, links opened and exit codes. Commands enter through invoke, while
 * window, tray and exit events enter through the app's handlers or the platform's callbacks.
 * Results can arrive later, so tests pump the platform with run_until or drain before looking at
 * them. App and fake share a temporary data folder, which serves both to prepare a start and to
 * check what was saved. Whatever should influence setup must be on disk before setup_app runs, so
 * those tests build their own app.
 */
#include "shell_app.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>

#include <gtest/gtest.h>

#include "fake_shell_platform.hpp"
#include "log_capture.hpp"
#include "temp_dir.hpp"

namespace quorvel {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

using FakePlatform = test::FakeShellPlatform;

// The member order matters: the platform needs the folder's path and the app needs the platform.
// Destruction runs the other way round, so the app goes first and the folder last.
struct Fixture : ::testing::Test {
    test::TempDir dir;
    FakePlatform platform{dir / "com.quorvel.apps"};
    // status_thread is off because the tests post each status themselves, and the redraw tests
    // compare exact counts.
    ShellApp app{platform, {.status_thread = false}};

    // A fatal failure in SetUp keeps the test body from running, so the bodies can rely on a
    // finished setup.
    void SetUp() override { ASSERT_TRUE(app.setup_app()); }

    // The answer a page gets, as text: the value's JSON or "error: " + text.
    std::string call(const std::string& command, const json& args, const std::string& window = "main",
                     bool own_page = true) {
        // Stays empty until the callback runs. If run_until returns without an answer, the text
        // "(no answer)" keeps that apart from a JSON null, which reads "null".
        std::optional<std::string> answer;
        // The success value is dumped as JSON, so a string answer keeps its quotes: the version
        // comes back as "2.1.2" with the quotes included.
        Invoke invoke{window, own_page, command, args, [&](Result<json> r) {
                          answer = r ? r->dump() : "error: " + r.error();
                      }};
        app.invoke(std::move(invoke));
        platform.run_until([&] { return answer.has_value(); });
        return answer.value_or("(no answer)");
    }
};

// Checks the exact text pages receive. Command names match by case, so Core_action is not found.
TEST_F(Fixture, CommandSurfaceAnswers) {
    // The calling window is part of each case because it can change the answer. The order of
    // checks shows too: from the main window a width of 120.5 fails as a wrong type, while 120
    // gets past decoding and fails as a size. The widths 69 and 321 are refused even from the
    // island's own window.
    struct Case {
        const char* command;
        const char* args;
        const char* window;
        const char* answer;
    } cases[] = {
        {"no_such_command", "{}", "main", "error: Command no_such_command not found"},
        {"Core_action", R"({"op":"status"})", "main", "error: Command Core_action not found"},
        {"core_action", "{}", "main",
         "error: invalid args `op` for command `core_action`: command core_action missing required key op"},
        {"api_transport", R"({"op":1})", "main",
         "error: invalid args `op` for command `api_transport`: invalid type: integer `1`, expected a string"},
        {"fit_speed_island", R"({"width":120.5})", "main",
         "error: invalid args `width` for command `fit_speed_island`: invalid type: floating point `120.5`, expected u32"},
        {"fit_speed_island", R"({"width":120})", "main", "error: Invalid speed island window size"},
        {"fit_speed_island", R"({"width":69})", "speed-island", "error: Invalid speed island window size"},
        {"fit_speed_island", R"({"width":321})", "speed-island", "error: Invalid speed island window size"},
        {"speed_island_enabled", "{}", "main", "false"},
        {"speed_island_enabled", "{}", "speed-island", "error: Speed island unavailable"},
        {"speed_island_enabled", R"({"enabled":"yes"})", "main",
         "error: invalid args `enabled` for command `speed_island_enabled`: invalid type: string \"yes\", expected a boolean"},
        {"set_tray_locale", R"({"locale":"zh-HK"})", "main", "error: Unsupported locale"},
        {"set_tray_locale", R"({})", "main",
         "error: invalid args `locale` for command `set_tray_locale`: command set_tray_locale missing required key locale"},
        {"open_app_login", R"({"origin":"https://a.example"})", "main",
         "error: invalid args `id` for command `open_app_login`: command open_app_login missing required key id"},
        {"open_checkout_payment", R"({"url":"http://a.example/"})", "main", "error: Invalid payment URL"},
        {"plugin:app|version", "{}", "main", "\"2.1.2\""},
        {"plugin:app|name", "{}", "main", "\"Tarnix网络加速\""},
        {"plugin:app|identifier", "{}", "main", "\"com.quorvel.apps\""},
        {"plugin:window|title", "{}", "main", "\"Tarnix网络加速\""},
        {"plugin:window|start_dragging", "{}", "main", "error: Command plugin:window|start_dragging not allowed by ACL"},
        {"plugin:window|hide", "{}", "main", "error: Command plugin:window|hide not allowed by ACL"},
        {"plugin:event|listen", R"({"event":"core-state","target":null,"handler":1})", "speed-island",
         "error: Command plugin:event|listen not allowed by ACL"},
    };
    // All cases run against the same app, so a case that changed its state would affect the ones
    // after it.
    for (const Case& c : cases) EXPECT_EQ(call(c.command, json::parse(c.args), c.window), c.answer) << c.command;
}

// Passing false for own_page marks the caller as a foreign page. It is then refused even in the
// main window and for commands that the app's own page may use.
TEST_F(Fixture, PagesOfAnotherOriginReachNothing) {
    EXPECT_EQ(call("plugin:app|version", json::object(), "main", false),
              "error: Command plugin:app|version not allowed by ACL");
    // The URL is a valid https one, so only the page's origin can cause the refusal. The empty
    // opened list confirms that nothing was passed on.
    EXPECT_EQ(call("open_checkout_payment", json{{"url", "https://pay.example/"}}, "main", false),
              "error: Command open_checkout_payment not allowed by ACL");
    EXPECT_TRUE(platform.opened.empty());
}

TEST_F(Fixture, OpenersReachTheSystem) {
    // The host is lower-cased before the link is handed over, while path, query and fragment stay
    // as they were. A command without a result answers null.
    EXPECT_EQ(call("open_checkout_payment", json{{"url", "https://PAY.example/x?y=1#z"}}), "null");
    EXPECT_EQ(platform.opened, std::vector<std::string>{"https://pay.example/x?y=1#z"});
}

// One link goes through and three are stopped for different reasons: the scheme, the argument's
// type and the calling window. The last check shows that only the first reached the system.
TEST_F(Fixture, LinksReachTheSystemThroughTheOpener) {
    EXPECT_EQ(call("plugin:opener|open_url", json{{"url", "mailto:a@example.com"}}), "null");
    EXPECT_EQ(call("plugin:opener|open_url", json{{"url", "file:///etc/passwd"}}),
              "error: Links with the scheme file: are not opened");
    EXPECT_EQ(call("plugin:opener|open_url", json{{"url", 1}}),
              "error: invalid args `url` for command `plugin:opener|open_url`: invalid type: integer `1`, expected a string");
    EXPECT_EQ(call("plugin:opener|open_url", json{{"url", "https://a.example/"}}, "speed-island"),
              "error: Command plugin:opener|open_url not allowed by ACL");
    EXPECT_EQ(platform.opened, std::vector<std::string>{"mailto:a@example.com"});
}

// The file is read straight after the answer, so the save has to be complete before the command
// replies. No position was ever remembered, hence the null.
TEST_F(Fixture, TrayLocaleIsSaved) {
    EXPECT_EQ(call("set_tray_locale", json{{"locale", "ko"}}), "null");
    EXPECT_EQ(test::read_file(dir / "com.quorvel.apps" / "windows-desktop.json"),
              R"({"locale":"ko","island":false,"position":null})");
}

// Each listener gets its own handler number, so the number in a delivered script tells which one
// was served.
TEST_F(Fixture, EventsReachTheListenersOfTheirWindow) {
    // The answer is the listener's id as JSON text. It is pasted into the expected script below
    // and converted back to a number for unlisten.
    std::string id = call("plugin:event|listen", json{{"event", "core-state"}, {"target", nullptr}, {"handler", 7}});
    call("plugin:event|listen", json{{"event", "core-latency"}, {"target", "main"}, {"handler", 8}});
    // The main page registers this one for another window's events. Neither the event sent to main
    // nor the one sent to the island may produce a script for handler 9.
    call("plugin:event|listen", json{{"event", "core-state"}, {"target", "speed-island"}, {"handler", 9}});
    app.emit_to("main", "core-state", json{{"phase", "ready"}});
    app.emit_all("core-latency", json{{"id", "b"}, {"node", "n"}, {"delay", nullptr}});
    app.emit_to("speed-island", "core-state", json{{"phase", "ready"}});
    // Waits for at least two scripts, and the next line demands exactly two. The count is checked
    // again after the drain at the end, which would reveal one that came late.
    platform.run_until([&] { return platform.scripts.size() >= 2; });
    ASSERT_EQ(platform.scripts.size(), 2u);
    // The script tests for the bridge object before calling it, so it does nothing on a page that
    // lacks it. The text before the colon is the window the script was run in.
    EXPECT_EQ(platform.scripts[0], "main: window.__QUORVEL_BRIDGE__&&window.__QUORVEL_BRIDGE__.deliver(7,{\"event\":"
                                   "\"core-state\",\"id\":" + id + ",\"payload\":{\"phase\":\"ready\"}});");
    EXPECT_NE(platform.scripts[1].find("deliver(8,"), std::string::npos);

    // Handler 7 goes through unlisten here, and handler 8 through the page load on the next line.
    EXPECT_EQ(call("plugin:event|unlisten", json{{"event", "core-state"}, {"eventId", std::stoi(id)}}), "null");
    app.page_loaded("main");  // a fresh page has no listeners left
    // The two events match the two removed listeners, so either one would add a script if its
    // listener had survived.
    app.emit_to("main", "core-state", json(nullptr));
    app.emit_to("main", "core-latency", json(nullptr));
    // Nothing is expected to arrive, so there is no condition to wait for; drain runs what is
    // pending before the count is checked.
    platform.drain();
    EXPECT_EQ(platform.scripts.size(), 2u);
}

// The rule depends only on the window's name and the event, so no app is needed. An empty rule is
// the answer for everything without special handling, and "Main" shows that names are compared by
// case.
TEST(WindowEvents, Rules) {
    struct Case {
        const char* window;
        WindowEvent event;
        WindowEventRule rule;
    } cases[] = {
        {"main", WindowEvent::CloseRequested, {true, WindowAction::HideMain}},
        {"speed-island", WindowEvent::CloseRequested, {true, WindowAction::TurnIslandOff}},
        {"speed-island", WindowEvent::Moved, {false, WindowAction::RememberIslandPosition}},
        {"main", WindowEvent::Moved, {}},
        {"main", WindowEvent::Other, {}},
        {"Main", WindowEvent::CloseRequested, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(window_event_rule(c.window, c.event), c.rule) << c.window;
}

TEST_F(Fixture, ClosingTheMainWindowHidesIt) {
    // A tray host is announced first, because without one the same close request quits the app
    // instead of hiding the window.
    platform.tray_events.host_changed(true);
    EXPECT_TRUE(app.handle_window_event("main", WindowEvent::CloseRequested));
    EXPECT_EQ(platform.hidden, std::vector<std::string>{"main"});
    EXPECT_TRUE(platform.exit_codes.empty());
}

// A request without a code is held back and turned into the app's own quit. The repeated request
// and the tray's quit find that quit under way, so a single exit code comes out.
TEST_F(Fixture, AnExitRequestWithoutCodeBecomesOneQuit) {
    EXPECT_TRUE(app.exit_requested(std::nullopt)) << "prevented";
    // The flag is set as soon as the request returns, before the platform has been pumped.
    EXPECT_TRUE(app.quitting());
    EXPECT_TRUE(app.exit_requested(std::nullopt));
    app.tray_quit();
    platform.run_until([&] { return !platform.exit_codes.empty(); });
    EXPECT_EQ(platform.exit_codes, std::vector<int>{0});
    // Once quitting, the app refuses commands instead of starting new work.
    EXPECT_EQ(call("core_action", json{{"op", "status"}}), "error: Quorvel Apps is quitting");
    EXPECT_FALSE(app.exit_requested(0)) << "an exit with a code goes ahead";
}

TEST_F(Fixture, QuittingFlushesAPendingSave) {
    {
        // The braces release this lock before the calls below, which work on the same desktop
        // state.
        auto state = app.desktop()->inner().lock();
        (*state)->preferences.island = true;
    }
    // The position may still be waiting to be written when the quit starts. The file must
    // nevertheless hold [10,20] by the time the exit code appears.
    app.desktop()->remember_island_position(10, 20);
    app.tray_quit();
    platform.run_until([&] { return !platform.exit_codes.empty(); });
    EXPECT_EQ(test::read_file(dir / "com.quorvel.apps" / "windows-desktop.json"),
              R"({"locale":"en-US","island":true,"position":[10,20]})");
}

// What the client left behind when it was killed while the system proxy was
// switched, but unreadable: putting the proxy back fails with this text.
void leave_bad_recovery(const test::TempDir& dir) {
    // Folders that already exist are no error here, so the helper works both before setup and on a
    // running app.
    std::filesystem::create_directories(dir / "com.quorvel.apps/windows-core");
    test::write_file(dir / "com.quorvel.apps/windows-core/proxy-recovery.json", "{not json");
}
// The same text turns up as the setup error, inside the message of a failed quit and as a bare log
// record at exit.
constexpr const char* kBadRecovery = "Windows proxy recovery is invalid";

TEST_F(Fixture, CoreActionReachesTheRuntime) {
    // Leaving args out and sending null must give the same result.
    for (const char* args : {R"({"op":"status"})", R"({"op":"status","args":null})"}) {
        json snapshot = json::parse(call("core_action", json::parse(args)));
        EXPECT_EQ(snapshot["phase"], "disconnected") << args;
        EXPECT_EQ(snapshot["profile"], nullptr) << args;
        EXPECT_EQ(snapshot["mode"], "rule") << args;
    }
    // The desktop receives the snapshot by way of the platform's queue, so it is drained before
    // the state is read.
    platform.drain();
    EXPECT_EQ((*app.desktop()->inner().lock())->last_status.phase, "disconnected")
        << "a snapshot reply reaches the desktop";
    EXPECT_EQ(call("core_action", json{{"op", "service-status"}}), "error: Unsupported Windows core action");
    // Stopping when nothing runs is not an error; it answers with an ordinary snapshot.
    EXPECT_EQ(json::parse(call("core_action", json{{"op", "stop"}}))["phase"], "disconnected");
    EXPECT_TRUE(std::filesystem::exists(dir / "com.quorvel.apps/windows-core/session.lock"));
}

// The file's whole content is compared, so "true" with a newline after it leaves the transport
// off, just like capitals, an empty file or no file.
TEST(Startup, TheTransportIsOnOnlyForAFlagFileOfExactlyTrue) {
    struct Case {
        const char* flag;  // nullptr: no file
        bool enabled;
    } cases[] = {{nullptr, false}, {"true", true}, {"true\n", false}, {"TRUE", false}, {"", false}};
    for (const Case& c : cases) {
        // Each case gets its own folder and app, since the flag has to be on disk before
        // setup_app.
        test::TempDir dir;
        if (c.flag) {
            std::filesystem::create_directories(dir / "com.quorvel.apps/api-transport");
            test::write_file(dir / "com.quorvel.apps/api-transport/enabled", c.flag);
        }
        FakePlatform platform{dir / "com.quorvel.apps"};
        ShellApp app{platform, {.status_thread = false}};
        ASSERT_TRUE(app.setup_app());
        std::optional<Result<json>> answer;
        app.invoke({"main", true, "api_transport", json{{"op", "status"}}, [&](Result<json> r) { answer = r; }});
        platform.run_until([&] { return answer.has_value(); });
        // There are two layers to check: whether an answer came at all, and whether it is a
        // success. Only then may it be dereferenced twice on the next line.
        ASSERT_TRUE(answer && *answer) << (c.flag ? c.flag : "(none)");
        EXPECT_EQ((**answer)["enabled"], c.enabled) << (c.flag ? c.flag : "(none)");
    }
}

TEST_F(Fixture, ApiTransportReachesTheTransport) {
    EXPECT_EQ(call("api_transport", json{{"op", "no-such-op"}}), "error: API_PROXY_REQUEST_INVALID");
    // This operation is known, so the call gets further than the one above and fails on the absent
    // configuration instead.
    EXPECT_EQ(call("api_transport", json{{"op", "test"}, {"args", {{"origin", "https://a.example"}, {"map_token", "t"}}}}),
              "error: API_PROXY_CONFIG_UNAVAILABLE")
        << "nothing is configured yet";
}

// Both platforms point at the same data folder, which is what makes the second app a rival of the
// fixture's.
TEST_F(Fixture, ASecondInstanceIsRefusedAndTheFirstGoesOn) {
    FakePlatform second_platform{dir / "com.quorvel.apps"};
    ShellApp second{second_platform, {.status_thread = false}};
    Status setup = second.setup_app();
    ASSERT_FALSE(setup);
    EXPECT_EQ(setup.error(), "Another Quorvel App instance is using the Windows core");
    // After a failed setup desktop() is null, so callers have to look at the setup result before
    // using it.
    EXPECT_EQ(second.desktop(), nullptr) << "setup stops at the first failure";
    // The refused attempt must not take anything away from the first app, which still answers with
    // its status.
    EXPECT_NE(call("core_action", json{{"op", "status"}}).find(R"("phase":"disconnected")"), std::string::npos);
}

// The leftover recovery is dealt with before the desktop part starts, so a failure there leaves
// neither a desktop object nor its settings file.
TEST(Startup, AnUnreadableProxyRecoveryFailsSetup) {
    test::TempDir dir;
    leave_bad_recovery(dir);
    FakePlatform platform{dir / "com.quorvel.apps"};
    ShellApp app{platform, {.status_thread = false}};
    Status setup = app.setup_app();
    ASSERT_FALSE(setup);
    EXPECT_EQ(setup.error(), kBadRecovery);
    EXPECT_EQ(app.desktop(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(dir / "com.quorvel.apps/windows-desktop.json"));
}

// Follows a quit that fails, then removes the cause and quits again in the same app.
TEST_F(Fixture, AFailedQuitIsReportedAndCanBeTriedAgain) {
    test::LogCapture errors(LogLevel::Error, "app_lib::windows");
    std::string listener = call("plugin:event|listen", json{{"event", "core-tray-error"}, {"target", nullptr}, {"handler", 3}});
    // Written after the fixture's setup, which would otherwise have failed on it. The quit is the
    // first to meet the bad file.
    leave_bad_recovery(dir);
    app.tray_quit();
    // Waits for both the window and the script, because either may come first.
    platform.run_until([&] { return !platform.shown.empty() && !platform.scripts.empty(); });
    EXPECT_TRUE(platform.exit_codes.empty());
    EXPECT_FALSE(app.quitting()) << "the flag is cleared for the next quit";
    // The window is brought forward so that the error sent to its page can be seen.
    EXPECT_EQ(platform.shown, std::vector<std::string>{"main"});
    ASSERT_EQ(platform.scripts.size(), 1u);
    EXPECT_NE(platform.scripts[0].find(R"("payload":"Windows proxy recovery is invalid")"), std::string::npos)
        << platform.scripts[0];
    EXPECT_EQ(errors.seen(), std::vector<std::string>{"Cannot quit Quorvel Apps: Windows proxy recovery is invalid"});
    EXPECT_NE(call("core_action", json{{"op", "status"}}).find("phase"), std::string::npos) << "commands work again";

    // With the bad file gone the second quit succeeds. The single exit code at the end also shows
    // that the failed attempt issued none.
    std::filesystem::remove(dir / "com.quorvel.apps/windows-core/proxy-recovery.json");
    app.tray_quit();
    platform.run_until([&] { return !platform.exit_codes.empty(); });
    EXPECT_EQ(platform.exit_codes, std::vector<int>{0});
}

TEST_F(Fixture, APoisonedRuntimeIsAFailedQuitAndSkippedAtExit) {
    test::LogCapture errors(LogLevel::Error, "app_lib::windows");
    // From here on the runtime cannot be used: the status command and the quit both report "Core
    // state unavailable".
    app.runtime()->poison();
    EXPECT_EQ(call("core_action", json{{"op", "status"}}), "error: Core state unavailable");
    app.tray_quit();
    // A failed quit yields no exit code to wait for, so the window coming forward serves as the
    // signal.
    platform.run_until([&] { return !platform.shown.empty(); });
    EXPECT_TRUE(platform.exit_codes.empty());
    EXPECT_EQ(errors.seen(), std::vector<std::string>{"Cannot quit Quorvel Apps: Core state unavailable"});
    // The exit skips a poisoned runtime silently, so the one record is still that of the failed
    // quit. A stop that runs and fails is logged, as the next test shows.
    app.exit_cleanup();
    EXPECT_EQ(errors.seen().size(), 1u) << "the exit goes ahead without a record";
}

TEST_F(Fixture, ExitCleanupStopsSavesAndLogsAFailedStop) {
    test::LogCapture errors(LogLevel::Error, "app_lib::windows");
    {
        auto state = app.desktop()->inner().lock();
        (*state)->preferences.island = true;
    }
    app.desktop()->remember_island_position(5, 6);
    leave_bad_recovery(dir);
    // The platform is not pumped afterwards, so the cleanup has to finish its work before it
    // returns.
    app.exit_cleanup();
    EXPECT_EQ(errors.seen(), std::vector<std::string>{kBadRecovery}) << "the error text alone";
    // The failed stop does not cost the user the pending position: it is still written.
    EXPECT_EQ(test::read_file(dir / "com.quorvel.apps" / "windows-desktop.json"),
              R"({"locale":"en-US","island":true,"position":[5,6]})");
}

TEST_F(Fixture, ExitCleanupLeavesAQuitUnderWayAlone) {
    test::LogCapture errors(LogLevel::Error, "app_lib::windows");
    // Marks a quit as under way without running one, which is the state the cleanup has to
    // recognise.
    ASSERT_TRUE(app.desktop()->begin_quit());
    // The bad file acts as a tripwire: had the cleanup tried to stop the core, an error would have
    // been logged.
    leave_bad_recovery(dir);
    app.exit_cleanup();
    EXPECT_TRUE(errors.seen().empty());
    EXPECT_TRUE(std::filesystem::exists(dir / "com.quorvel.apps/windows-core/proxy-recovery.json"));
}

// ---- the tray ----------------------------------------------------------------

// The events the page of "main" was given, by name, in order.
std::vector<std::string> delivered_events(const FakePlatform& platform) {
    std::vector<std::string> names;
    for (const std::string& script : platform.scripts) {
        // Looks for the opening of the event object, where "event" comes first because the JSON
        // keys are sorted. Scripts without it are skipped.
        auto at = script.find(R"({"event":")");
        if (at == std::string::npos) continue;
        // The marker is ten characters long, so this moves to the first letter of the name.
        at += 10;
        // The name runs up to the next quote; for core-toggle that gives a length of 11.
        names.push_back(script.substr(at, script.find('"', at) - at));
    }
    return names;
}

// The tray must exist before this is called, since it is dereferenced unchecked. An unknown id
// gives "(none)", which no real label should equal.
std::string menu_text(const FakePlatform& platform, std::string_view id) {
    for (const TrayMenuEntry& e : platform.tray->menu) {
        if (e.id == id) return e.text;
    }
    return "(none)";
}

TEST_F(Fixture, TheTrayStartsDisconnectedWithTheEmbeddedIcon) {
    // Stops the test if setup made no tray, because the lines below dereference it.
    ASSERT_TRUE(platform.tray);
    // The expected menu comes from tray_menu itself, so this checks which status, language and
    // switches the app passes in, not the wording.
    EXPECT_EQ(platform.tray->menu, tray_menu(TrayStatus{}, "en-US", false, true));
    EXPECT_EQ(platform.tray->tooltip, (TrayTooltip{"Quorvel Apps · Disconnected", ""}));
    EXPECT_EQ(platform.tray->icon_width, 32);
    EXPECT_EQ(platform.tray->icon_height, 32);
    EXPECT_EQ(platform.tray->icon_argb, icon_argb32(app_icon()));
}

TEST(Startup, TheTrayComesUpInTheSavedLanguage) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "com.quorvel.apps");
    // The position is left out of the file, and setup still accepts it.
    test::write_file(dir / "com.quorvel.apps/windows-desktop.json", R"({"locale":"ko","island":true})");
    FakePlatform platform{dir / "com.quorvel.apps"};
    ShellApp app{platform, {.status_thread = false}};
    ASSERT_TRUE(app.setup_app());
    ASSERT_TRUE(platform.tray);
    EXPECT_EQ(platform.tray->menu, tray_menu(TrayStatus{}, "ko", true, true))
        << "in Korean, the island item checked";
    // The saved island switch has to open the window during setup, not just tick the menu item.
    EXPECT_TRUE(platform.windows["speed-island"].visible);
    // A literal label checks the wording as well, which comparing against tray_menu cannot do.
    EXPECT_EQ(menu_text(platform, "toggle"), "연결");
}

// The menu and the tooltip are redrawn separately, each only when its own content changes.
TEST_F(Fixture, AStatusRedrawsOnlyWhatChanged) {
    json connected = json::parse(R"({"phase":"connected","tun":false,"system_proxy":true,"selected":"N",
        "upload":2048,"stats":{"traffic_available":true}})");
    app.post_status_to_desktop(connected);
    platform.drain();
    EXPECT_EQ(menu_text(platform, "connection-info"), "N · System proxy");
    EXPECT_EQ(menu_text(platform, "toggle"), "Disconnect");
    // 2048 bytes at 1024 to the KB make 2.0 KB/s. The status has no download value, so a dash
    // stands in its place.
    EXPECT_EQ(platform.tray->tooltip, (TrayTooltip{"Quorvel Apps · System proxy", "↑ 2.0 KB/s    ↓ —"}));
    // The counters stood at zero after setup, so the first drawing of the tray is not counted as a
    // redraw.
    EXPECT_EQ(std::pair(platform.menu_redraws, platform.tooltip_redraws), std::pair(1, 1));

    app.post_status_to_desktop(connected);
    platform.drain();
    EXPECT_EQ(std::pair(platform.menu_redraws, platform.tooltip_redraws), std::pair(1, 1)) << "the same status";

    // Only the rate changes, which the menu does not show. 10240 bytes give 10 KB/s, without the
    // decimal that the smaller rate has.
    connected["download"] = 10240;
    app.post_status_to_desktop(connected);
    platform.drain();
    EXPECT_EQ(std::pair(platform.menu_redraws, platform.tooltip_redraws), std::pair(1, 2)) << "rates alone";
    EXPECT_EQ(platform.tray->tooltip.description, "↑ 2.0 KB/s    ↓ 10 KB/s");
}

TEST_F(Fixture, TheTrayFollowsTheLanguage) {
    EXPECT_EQ(call("set_tray_locale", json{{"locale", "ru"}}), "null");
    EXPECT_EQ(platform.tray->menu, tray_menu(TrayStatus{}, "ru", false, true));
    EXPECT_EQ(platform.tray->tooltip.title, "Quorvel Apps · Не подключено");
    // The language change may already have raised the counter, so the current value is kept as the
    // baseline.
    int redraws = platform.menu_redraws;
    // Neither choosing the same language again nor being refused for a wrong case may cause a
    // redraw.
    EXPECT_EQ(call("set_tray_locale", json{{"locale", "ru"}}), "null");
    EXPECT_EQ(call("set_tray_locale", json{{"locale", "RU"}}), "error: Unsupported locale");
    EXPECT_EQ(platform.menu_redraws, redraws) << "nothing to redraw";
}

TEST_F(Fixture, TrayItemsWhileDisconnected) {
    test::LogCapture warnings(LogLevel::Warn, "app_lib::windows::desktop");
    // Listening to three events makes an unwanted one visible, not just the expected one.
    for (const char* event : {"core-toggle", "core-state", "core-tray-error"}) {
        call("plugin:event|listen", json{{"event", event}, {"target", nullptr}, {"handler", 1}});
    }
    // Nothing to stop: the page is asked to connect, with the window in front.
    app.tray_menu_handler("toggle");
    platform.run_until([&] { return !delivered_events(platform).empty(); });
    EXPECT_EQ(delivered_events(platform), std::vector<std::string>{"core-toggle"});
    EXPECT_EQ(platform.shown, std::vector<std::string>{"main"});

    // A mode is kept without a core and shown in the menu.
    app.tray_menu_handler("global");
    platform.run_until([&] { return delivered_events(platform).size() >= 2; });
    // The menu may be redrawn after the event was delivered, so the rest of the queue is run
    // before the label is read.
    platform.drain();
    EXPECT_EQ(delivered_events(platform), (std::vector<std::string>{"core-toggle", "core-state"}));
    EXPECT_EQ(menu_text(platform, "mode-info"), "Mode: Global");
    EXPECT_NE(call("core_action", json{{"op", "status"}}).find(R"("mode":"global")"), std::string::npos);

    // Menu ids are matched exactly: "Toggle" with a capital counts as unknown and does nothing.
    for (const char* id : {"connection-heading", "connection-info", "mode-info", "application-heading", "Toggle", ""}) {
        app.tray_menu_handler(id);
    }
    app.tray_menu_handler("show");
    // From now on the fake reports this failure when the island is to be shown. The app logs it as
    // a warning and sends no event to the page, so the count stays at two.
    platform.failing["show"] = "cannot map";
    app.tray_menu_handler("island");
    platform.drain();
    EXPECT_EQ(delivered_events(platform).size(), 2u) << "headings and unknown ids do nothing";
    EXPECT_EQ(platform.shown, (std::vector<std::string>{"main", "main"}));
    EXPECT_EQ(warnings.seen(), std::vector<std::string>{"Cannot update the Windows speed island: cannot map"});

    platform.tray_events.activated();
    EXPECT_EQ(platform.shown.size(), 3u) << "a click on the icon shows the window";
}

// The second quit, the toggle and the mode change all arrive after the first quit has begun and
// must be dropped.
TEST_F(Fixture, TrayActionsWaitOutAQuit) {
    call("plugin:event|listen", json{{"event", "core-toggle"}, {"target", nullptr}, {"handler", 1}});
    app.tray_menu_handler("quit");
    app.tray_menu_handler("quit");
    app.tray_menu_handler("toggle");
    app.tray_menu_handler("direct");
    platform.run_until([&] { return !platform.exit_codes.empty(); });
    // Draining after the first exit code gives a second quit or a late event the chance to show
    // itself.
    platform.drain();
    EXPECT_EQ(platform.exit_codes, std::vector<int>{0}) << "one quit task";
    EXPECT_TRUE(delivered_events(platform).empty());
}

TEST_F(Fixture, WithoutATrayHostClosingTheWindowQuits) {
    test::LogCapture notes(LogLevel::Info, "app_lib::windows::desktop");
    platform.tray_events.host_changed(false);
    // Reporting the same state again must not log again.
    platform.tray_events.host_changed(false);
    EXPECT_EQ(notes.seen().size(), 1u) << "said once";
    // The close is still held back, but now the app quits in an orderly way. Hiding the window
    // would leave no tray icon to bring it back with.
    EXPECT_TRUE(app.handle_window_event("main", WindowEvent::CloseRequested));
    platform.run_until([&] { return !platform.exit_codes.empty(); });
    EXPECT_EQ(platform.exit_codes, std::vector<int>{0});
    EXPECT_TRUE(platform.hidden.empty());
}

TEST_F(Fixture, ALostDisplayStopsAndRestoresEvenDuringAQuit) {
    test::LogCapture errors(LogLevel::Error, "app_lib::windows");
    // With this flag set exit_cleanup would do nothing, as tested above. A lost display must run
    // the stop regardless, and the error from the bad recovery file proves that it did.
    ASSERT_TRUE(app.desktop()->begin_quit());
    leave_bad_recovery(dir);
    app.display_lost();
    EXPECT_EQ(errors.seen(), std::vector<std::string>{kBadRecovery}) << "the stop ran";
}

TEST(Startup, SetupFailureText) {
    // The setup error is kept whole behind a fixed prefix, so the real cause stays readable.
    EXPECT_EQ(setup_failure_message("Another Quorvel App instance is using the Windows core"),
              "Failed to setup app: error encountered during setup hook: Another Quorvel App instance is using the "
              "Windows core");
    EXPECT_EQ(kStartupFailureExitCode, 101);
}

}  // namespace
}  // namespace quorvel
