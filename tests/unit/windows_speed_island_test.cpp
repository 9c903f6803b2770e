#include "windows_speed_island.hpp"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "fake_shell_platform.hpp"
#include "file_size_limit.hpp"
#include "log_capture.hpp"
#include "shell_app.hpp"
#include "temp_dir.hpp"

namespace quorvel {
namespace {

using nlohmann::json;

TEST(SpeedIslandGeometry, ClampKeepsTheIslandWholeOnItsMonitor) {
    constexpr std::uint32_t kHuge = std::numeric_limits<std::uint32_t>::max();
    struct Case {
        const char* what;
        MonitorInfo monitor;
        std::int32_t x, y;
        double w, h;
        PhysicalPosition expected;
    } cases[] = {
        {"inside stays", {0, 0, 1920, 1080, 1}, 100, 100, 144, 44, {100, 100}},
        {"past the right and bottom", {0, 0, 1920, 1080, 1}, 1900, 1070, 144, 44, {1776, 1036}},
        {"before the left and top", {0, 0, 1920, 1080, 1}, -50, -5, 144, 44, {0, 0}},
        {"scale 2 doubles the island", {0, 0, 3840, 2160, 2}, 3800, 2150, 144, 44, {3552, 2072}},
        {"a half pixel rounds away from zero", {0, 0, 1000, 500, 1.5}, 999, 0, 145, 44, {782, 0}},
        {"a second monitor to the right", {1920, 0, 1280, 1024, 1}, 3190, 5, 144, 44, {3056, 5}},
        {"a monitor left of the origin", {-1280, 0, 1280, 1024, 1}, -10, 5, 144, 44, {-144, 5}},
        {"wider and taller than the monitor", {100, 50, 200, 30, 1}, 500, 90, 320, 44, {100, 50}},
        {"a saturated size", {0, 0, kHuge, kHuge, 1e12}, 7, 8, 320, 44, {0, 0}},
        {"the widest request at the edge", {0, 0, 1920, 1080, 1}, 1800, 14, 320, 44, {1600, 14}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clamp_island_position(c.monitor, c.x, c.y, c.w, c.h), c.expected) << c.what;
    }
}

TEST(SpeedIslandGeometry, TheDefaultPlaceIsCentredBelowTheTop) {
    struct Case {
        const char* what;
        MonitorInfo monitor;
        double w, h;
        PhysicalPosition expected;
    } cases[] = {
        {"scale 1", {0, 0, 1920, 1080, 1}, 144, 44, {888, 14}},
        {"scale 2: 28 physical pixels below the top", {0, 0, 3840, 2160, 2}, 144, 44, {1776, 28}},
        {"an odd remainder is rounded down", {0, 0, 1921, 1080, 1}, 144, 44, {888, 14}},
        {"a margin of 17.5 rounds away from zero", {0, 0, 1600, 900, 1.25}, 144, 44, {710, 18}},
        {"a monitor elsewhere", {1920, 200, 1280, 1024, 1}, 144, 44, {2488, 214}},
        {"wider than the monitor", {50, 0, 100, 300, 1}, 144, 44, {50, 14}},
        {"little room below the top", {0, 0, 800, 50, 1}, 144, 44, {328, 6}},
        {"taller than the monitor", {0, 10, 800, 30, 1}, 144, 44, {328, 10}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(default_island_position(c.monitor, c.w, c.h), c.expected) << c.what;
    }
}

TEST(SpeedIslandView, BuiltFromTheStatusInTheLanguage) {
    DesktopState state;
    state.preferences.locale = "ru";
    state.last_status =
        parse_core_status(json{{"phase", "connected"}, {"system_proxy", true}, {"upload", 2048}, {"download", 1048576},
                               {"stats", {{"traffic_available", true}}}});
    EXPECT_EQ(island_render_script(island_view(state)),
              R"(window.renderSpeedIsland?.({"locale":"ru","state":"Системный прокси","connected":true,)"
              R"("upload_label":"Отправка","download_label":"Загрузка","upload":"2.0 KB/s","download":"1.0 MB/s"}))");

    state.preferences.locale = "en-US";
    state.last_status = parse_core_status(nullptr);
    EXPECT_EQ(island_view_json(island_view(state)),
              R"({"locale":"en-US","state":"Disconnected","connected":false,"upload_label":"Upload",)"
              R"("download_label":"Download","upload":"—","download":"—"})");
}

// ---- the window, on the fake windowing seam --------------------------------

struct Island : ::testing::Test {
    test::TempDir dir;
    test::FakeShellPlatform platform{dir / "com.quorvel.apps"};
    std::unique_ptr<ShellApp> app;

    void start() {
        app = std::make_unique<ShellApp>(platform, ShellAppOptions{.status_thread = false});
        ASSERT_TRUE(app->setup_app());
        call("plugin:event|listen", json{{"event", "speed-island-visibility"}, {"target", nullptr}, {"handler", 3}});
        platform.scripts.clear();
        platform.calls.clear();
    }
    void TearDown() override {
        if (app) app->shutdown();
    }

    std::string call(const std::string& command, const json& args, const std::string& window = "main") {
        std::optional<std::string> answer;
        app->invoke({window, true, command, args, [&](Result<json> r) {
                         answer = r ? r->dump() : "error: " + r.error();
                     }});
        platform.run_until([&] { return answer.has_value(); });
        return answer.value_or("(no answer)");
    }
    std::string prefs() const { return test::read_file(dir / "com.quorvel.apps" / "windows-desktop.json"); }
    const TrayMenuEntry& island_item() const { return platform.tray->menu.at(11); }
    // The visibility events the main window's page got, in order.
    std::vector<std::string> announced() {
        platform.drain();
        std::vector<std::string> seen;
        for (const std::string& s : platform.scripts) {
            if (s.starts_with("main: ") && s.find("speed-island-visibility") != std::string::npos) {
                seen.push_back(s.find(R"("payload":true)") != std::string::npos ? "true" : "false");
            }
        }
        return seen;
    }
    int renders() const {
        int n = 0;
        for (const std::string& s : platform.scripts) n += s.starts_with("speed-island: window.renderSpeedIsland?.(");
        return n;
    }
};

TEST_F(Island, FitChecksItsWindowAndWidthThenMovesBeforeWidening) {
    start();
    struct Case {
        const char* window;
        std::uint32_t width;
        const char* answer;
    } cases[] = {
        {"main", 120, "error: Invalid speed island window size"},
        {"speed-island", 69, "error: Invalid speed island window size"},
        {"speed-island", 321, "error: Invalid speed island window size"},
        {"speed-island", 70, "null"},
        {"speed-island", 320, "null"},
    };
    for (const Case& c : cases) {
        platform.calls.clear();
        EXPECT_EQ(call("fit_speed_island", json{{"width", c.width}}, c.window), c.answer) << c.width;
        if (std::string_view(c.answer) != "null") {
            EXPECT_TRUE(platform.calls.empty()) << "nothing changes";
        }
    }

    // Near the right edge the island is pulled left first, then widened.
    platform.windows["speed-island"].position = {1800, 14};
    platform.calls.clear();
    EXPECT_EQ(call("fit_speed_island", json{{"width", 320}}, "speed-island"), "null");
    EXPECT_EQ(platform.calls, (std::vector<std::string>{"move 1600,14", "size 320x44"}));

    // Off every monitor only the size changes; a failed query is the answer.
    platform.windows["speed-island"].monitor.reset();
    platform.calls.clear();
    EXPECT_EQ(call("fit_speed_island", json{{"width", 100}}, "speed-island"), "null");
    EXPECT_EQ(platform.calls, std::vector<std::string>{"size 100x44"});
    platform.failing["current_monitor"] = "the display is gone";
    EXPECT_EQ(call("fit_speed_island", json{{"width", 100}}, "speed-island"), "error: the display is gone");
}

TEST_F(Island, SwitchedOnFromThePageItIsPlacedShownSavedCheckedAndAnnounced) {
    start();
    EXPECT_EQ(call("speed_island_enabled", json{{"enabled", nullptr}}), "false");
    EXPECT_EQ(call("speed_island_enabled", json::object(), "speed-island"), "error: Speed island unavailable");
    EXPECT_TRUE(island_item().enabled);
    EXPECT_FALSE(island_item().checked);

    EXPECT_EQ(call("speed_island_enabled", json{{"enabled", true}}), "true");
    EXPECT_EQ(platform.calls, (std::vector<std::string>{"move 888,14", "show"}));
    EXPECT_EQ(prefs(), R"({"locale":"en-US","island":true,"position":null})");
    EXPECT_TRUE(island_item().checked);
    EXPECT_EQ(announced(), std::vector<std::string>{"true"});
    EXPECT_EQ(renders(), 1) << "shown with the current state";
    EXPECT_EQ(call("speed_island_enabled", json::object()), "true");

    // While on, every new status reaches it; the same status again does not.
    app->post_status_to_desktop(json{{"phase", "connected"}, {"tun", true}});
    platform.drain();
    app->post_status_to_desktop(json{{"phase", "connected"}, {"tun", true}});
    platform.drain();
    EXPECT_EQ(renders(), 2);

    // The tray's item switches it off again.
    platform.tray_events.clicked("island");
    EXPECT_FALSE(platform.windows["speed-island"].visible);
    EXPECT_FALSE(island_item().checked);
    EXPECT_EQ(prefs(), R"({"locale":"en-US","island":false,"position":null})");
    EXPECT_EQ(announced(), (std::vector<std::string>{"true", "false"}));
}

TEST_F(Island, ItsPlaceFollowsTheSavedPositionAndTheMonitors) {
    // At scale 2 on a monitor to the right of the first; the main window is
    // on the second monitor.
    platform.monitors = {{0, 0, 1920, 1080, 1}, {1920, 0, 3840, 2160, 2}};
    platform.windows["main"].monitor = 1;
    start();
    platform.windows["speed-island"].monitor = 1;
    EXPECT_EQ(call("speed_island_enabled", json{{"enabled", true}}), "true");
    EXPECT_EQ(platform.calls.front(), "move 3696,28") << "centred on the main window's monitor, 28 pixels down";

    // A saved place on a monitor that is there, clamped to it.
    call("speed_island_enabled", json{{"enabled", false}});
    app->desktop()->inner().lock().value()->preferences.position = std::array<std::int32_t, 2>{5700, 2150};
    platform.calls.clear();
    EXPECT_EQ(call("speed_island_enabled", json{{"enabled", true}}), "true");
    EXPECT_EQ(platform.calls.front(), "move 5472,2072");

    // A saved place on a monitor that is gone: the default place, and the
    // saved value stays until the island is moved.
    call("speed_island_enabled", json{{"enabled", false}});
    app->desktop()->inner().lock().value()->preferences.position = std::array<std::int32_t, 2>{9000, 10};
    platform.windows.erase("main");
    platform.windows["main"].monitor.reset();
    platform.calls.clear();
    EXPECT_EQ(call("speed_island_enabled", json{{"enabled", true}}), "true");
    EXPECT_EQ(platform.calls.front(), "move 888,14") << "on the primary monitor when the main window is on none";
    EXPECT_EQ(prefs(), R"({"locale":"en-US","island":true,"position":[9000,10]})");

    // No monitor to be found at all: shown where it stands.
    call("speed_island_enabled", json{{"enabled", false}});
    platform.primary.reset();
    platform.calls.clear();
    EXPECT_EQ(call("speed_island_enabled", json{{"enabled", true}}), "true");
    EXPECT_EQ(platform.calls, std::vector<std::string>{"show"});
}

TEST_F(Island, AFailedSaveOrShowPutsEverythingBack) {
    start();
    {
        test::FileSizeLimit full(0);
        EXPECT_NE(call("speed_island_enabled", json{{"enabled", true}}).find("error: "), std::string::npos);
    }
    EXPECT_FALSE(platform.windows["speed-island"].visible) << "the window is hidden again";
    EXPECT_FALSE(island_item().checked);
    EXPECT_TRUE(announced().empty());
    EXPECT_EQ(call("speed_island_enabled", json::object()), "false");

    platform.failing["show"] = "cannot map";
    EXPECT_EQ(call("speed_island_enabled", json{{"enabled", true}}), "error: cannot map");
    EXPECT_FALSE(island_item().checked);
    EXPECT_TRUE(announced().empty());
}

TEST_F(Island, TheCloseRequestSwitchesItOff) {
    std::filesystem::create_directories(dir / "com.quorvel.apps");
    test::write_file(dir / "com.quorvel.apps" / "windows-desktop.json", R"({"locale":"ko","island":true,"position":[40,50]})");
    start();
    EXPECT_TRUE(platform.windows["speed-island"].visible) << "restored at start";
    EXPECT_EQ(platform.windows["speed-island"].position, (PhysicalPosition{40, 50}));
    EXPECT_TRUE(island_item().checked);
    EXPECT_EQ(island_item().text, "속도 플로팅 창");

    EXPECT_TRUE(app->handle_window_event("speed-island", WindowEvent::CloseRequested));
    EXPECT_FALSE(platform.windows["speed-island"].visible);
    EXPECT_FALSE(island_item().checked);
    EXPECT_EQ(prefs(), R"({"locale":"ko","island":false,"position":[40,50]})");
    EXPECT_EQ(announced().back(), "false");

    // Moves of a switched-off island are not kept.
    app->handle_window_event("speed-island", WindowEvent::Moved, 70, 80);
    app->flush_preferences(true);
    EXPECT_EQ(prefs(), R"({"locale":"ko","island":false,"position":[40,50]})");
}

TEST_F(Island, RenderedWhenItsPageLoadsAndInANewLanguageEvenHidden) {
    start();
    app->page_finished("speed-island");
    app->page_finished("main");
    EXPECT_EQ(renders(), 1);
    EXPECT_EQ(call("set_tray_locale", json{{"locale", "ja"}}), "null");
    ASSERT_EQ(renders(), 2);
    EXPECT_NE(platform.scripts.back().find(R"("locale":"ja","state":"未接続")"), std::string::npos)
        << platform.scripts.back();
}

TEST(IslandStartup, AnIslandThatCannotBeMadeGreysItsItem) {
    test::TempDir dir;
    test::FakeShellPlatform platform{dir / "com.quorvel.apps"};
    std::filesystem::create_directories(dir / "com.quorvel.apps");
    test::write_file(dir / "com.quorvel.apps" / "windows-desktop.json", R"({"locale":"en-US","island":true})");
    platform.failing["create"] = "no compositor";
    test::LogCapture warnings(LogLevel::Warn, "app_lib::windows::desktop");
    ShellApp app{platform, {.status_thread = false}};
    ASSERT_TRUE(app.setup_app());
    EXPECT_EQ(warnings.seen(), std::vector<std::string>{"Cannot create the Windows speed island: no compositor"});
    EXPECT_FALSE(platform.tray->menu.at(11).enabled);
    EXPECT_FALSE(platform.tray->menu.at(11).checked);
    app.shutdown();
    EXPECT_EQ(test::read_file(dir / "com.quorvel.apps" / "windows-desktop.json"), R"({"locale":"en-US","island":true})")
        << "the choice stays saved";
}

}  // namespace
}  // namespace quorvel
