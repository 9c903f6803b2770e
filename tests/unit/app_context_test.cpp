#include "app_context.hpp"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(AppContext, GrantsAreTheMainWindowsDefaultsTheOpenerAndIslandDragging) {
    std::set<std::string> main, island;
    std::map<std::string, int> per_family;
    for (const Grant& g : acl_grants()) {
        std::string command(g.command);
        if (g.window == kMainWindow) {
            EXPECT_TRUE(main.insert(command).second) << "repeated grant " << command;
            std::string family = command.substr(7, command.find('|') - 7);
            per_family[family]++;
        } else {
            EXPECT_EQ(g.window, kSpeedIslandWindow);
            island.insert(command);
        }
    }
    EXPECT_EQ(main.size(), 93u);
    EXPECT_EQ(island, std::set<std::string>{"plugin:window|start_dragging"});
    std::map<std::string, int> expected{{"app", 8},  {"event", 4},     {"image", 5}, {"menu", 22},  {"opener", 1}, {"path", 8},
                                        {"resources", 1}, {"tray", 12}, {"webview", 4}, {"window", 28}};
    EXPECT_EQ(per_family, expected);
}

TEST(AppContext, AclChecksNameWindowAndOrigin) {
    struct Case {
        const char* command;
        std::string_view window;
        bool own_page;
        bool allowed;
    } cases[] = {
        {"plugin:app|version", kMainWindow, true, true},
        {"plugin:event|listen", kMainWindow, true, true},
        {"plugin:window|inner_size", kMainWindow, true, true},
        {"plugin:window|start_dragging", kMainWindow, true, false},
        {"plugin:window|start_dragging", kSpeedIslandWindow, true, true},
        {"plugin:event|listen", kSpeedIslandWindow, true, false},
        {"plugin:window|hide", kMainWindow, true, false},
        {"plugin:window|set_size", kMainWindow, true, false},
        {"plugin:opener|open_url", kMainWindow, true, true},
        {"plugin:opener|open_url", kSpeedIslandWindow, true, false},
        {"plugin:opener|open_path", kMainWindow, true, false},
        {"plugin:app|version", kMainWindow, false, false},   // a page of another origin
        {"plugin:app|version", "other", true, false},
        {"plugin:App|version", kMainWindow, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(acl_allows(c.command, c.window, c.own_page), c.allowed) << c.command << " from " << c.window;
    }
    EXPECT_EQ(not_allowed_by_acl("plugin:window|start_dragging"),
              "Command plugin:window|start_dragging not allowed by ACL");
    EXPECT_EQ(command_not_found("Core_action"), "Command Core_action not found");
}

TEST(AppContext, OnlyTheApplicationsOriginIsItsOwn) {
    struct Case {
        const char* uri;
        bool dev_server;
        bool own;
    } cases[] = {
        {"app://localhost/index.html", false, true},
        {"app://localhost/dashboard/nodes/", false, true},
        {"app://localhost", false, false},
        {"app://localhost.evil.example/index.html", false, false},
        {"app://index.html", false, false},
        {"https://localhost/index.html", false, false},
        {"http://127.0.0.1:1420/", false, false},  // only a development build loads the dev server
        {"http://127.0.0.1:1420/", true, true},
        {"http://127.0.0.1:14200/", true, false},
        {"about:blank", true, false},
        {"", false, false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_app_page(c.uri, c.dev_server), c.own) << c.uri;
    EXPECT_EQ(main_window_url(false), "app://localhost/index.html");
    EXPECT_EQ(main_window_url(true), "http://127.0.0.1:1420/");
}

TEST(AppContext, MainWindowSettings) {
    const WindowConfig& w = main_window_config();
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.title, "Tarnix网络加速");
    EXPECT_EQ(w.width, 1024);
    EXPECT_EQ(w.height, 600);
    EXPECT_EQ(w.min_width, 374);
    EXPECT_EQ(w.min_height, 600);
    EXPECT_TRUE(w.resizable && w.closable && w.decorations && w.visible && w.focused);
}

}  // namespace
}  // namespace quorvel
