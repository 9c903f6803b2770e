/*
 * Checks the way from a JSON status snapshot to what the tray displays, comparing returned values
 * without opening a tray. parse_core_status reduces a snapshot to a TrayStatus, from which the
 * menu and tooltip are built in the language of the locale, and two such statuses decide what is
 * redrawn. The remaining tests cover the pieces around that path: labels, rate texts, menu ids,
 * escaping and icon bytes. The tests are independent of each other and mostly run over local
 * tables, printing the failing input.
 */
#include "tray_texts.hpp"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using nlohmann::json;

TEST(TrayLabels, TheEnglishColumn) {
    const TrayLabels& l = tray_labels("en-US");
    std::pair<std::string_view, std::string_view> slots[] = {
        {l.connection_heading, "Connection"}, {l.application_heading, "Application"},
        {l.disconnected, "Disconnected"},     {l.failed, "Connection failed"},
        {l.connect, "Connect"},               {l.disconnect, "Disconnect"},
        {l.show_window, "Show window"},       {l.rule_mode, "Rules"},
        {l.global_mode, "Global"},            {l.direct_mode, "Direct"},
        {l.quit_item, "Disconnect and quit"}, {l.mode, "Mode"},
        {l.upload_label, "Upload"},           {l.download_label, "Download"},
        {l.system_proxy, "System proxy"},     {l.core_running, "Core running"},
    };
    for (auto [got, expected] : slots) EXPECT_EQ(got, expected);
    EXPECT_EQ(speed_island_title("en-US"), "Speed island");
}

TEST(TrayLabels, ALocaleIsChosenByItsExactText) {
    // There is no matching by prefix or without regard to case: "zh-cn" and "zh-HK" get English
    // although "zh-CN" and "zh-TW" have their own texts. "en-GB" and the empty locale end up with
    // English too.
    struct Case {
        const char* locale;
        std::string_view disconnected;
        std::string_view island;
    } cases[] = {
        {"ru", "Не подключено", "Плавающий индикатор скорости"},
        {"zh-CN", "未连接", "速度悬浮岛"},
        {"zh-TW", "未連線", "速度浮動視窗"},
        {"ja", "未接続", "速度フローティング表示"},
        {"ko", "연결되지 않음", "속도 플로팅 창"},
        {"en-GB", "Disconnected", "Speed island"},
        {"zh-cn", "Disconnected", "Speed island"},
        {"zh-HK", "Disconnected", "Speed island"},
        {"", "Disconnected", "Speed island"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tray_labels(c.locale).disconnected, c.disconnected) << c.locale;
        EXPECT_EQ(speed_island_title(c.locale), c.island) << c.locale;
    }
}

TEST(TrayStatus, ReadFromASnapshot) {
    TrayStatus defaults;
    // A snapshot that is not an object gives the defaults, and a field of the wrong type falls
    // back to its own default, so "tun":"true" as a string does not count as true. When tun and
    // system_proxy are both true, Tun wins. An upload of -1 or a download of 1.5 becomes no rate,
    // whereas 0 is a real rate and stays distinct from nullopt.
    struct Case {
        const char* snapshot;
        TrayStatus status;
    } cases[] = {
        {"null", defaults},
        {"[1]", defaults},
        {R"({"phase":3,"mode":null,"selected":false,"tun":"true"})", defaults},
        {R"({"phase":"connected","mode":"global","selected":"N","tun":false,"system_proxy":true,
            "upload":2048,"stats":{"traffic_available":true}})",
         {"connected", "global", "N", TrayRoute::SystemProxy, 2048, std::nullopt}},
        {R"({"phase":"connected","tun":true,"system_proxy":true,"upload":1,"download":2,
            "stats":{"traffic_available":false}})",
         {"connected", "rule", "", TrayRoute::Tun, std::nullopt, std::nullopt}},
        // Rates belong to a connection whose traffic is read, and are whole
        // numbers of 64 bits.
        {R"({"phase":"ready","upload":1,"download":2,"stats":{"traffic_available":true}})",
         {"ready", "rule", "", TrayRoute::CoreOnly, std::nullopt, std::nullopt}},
        {R"({"phase":"connected","upload":-1,"download":1.5,"stats":{"traffic_available":true}})",
         {"connected", "rule", "", TrayRoute::CoreOnly, std::nullopt, std::nullopt}},
        {R"({"phase":"connected","upload":18446744073709551615,"download":0,"stats":{"traffic_available":true}})",
         {"connected", "rule", "", TrayRoute::CoreOnly, 18446744073709551615u, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_core_status(json::parse(c.snapshot)), c.status) << c.snapshot;
}

std::string entry_text(const std::vector<TrayMenuEntry>& menu, std::string_view id) {
    for (const TrayMenuEntry& e : menu) {
        if (e.id == id) return e.text;
    }
    // No expected text in the tables equals this, so a missing entry fails the comparison with a
    // readable message.
    return "(none)";
}

TEST(TrayTexts, MenuAndTooltipFollowTheStatus) {
    // While connected, the info line joins node and route, or shows the route alone when no node
    // is selected; the title carries only the route. In other phases both show the phase text and
    // the rates are empty. A dash stands for a rate that is unknown during a connection. Modes are
    // matched exactly, so "Global" falls back to rules.
    struct Case {
        const char* snapshot;
        const char* locale;
        const char* info;
        const char* toggle;
        const char* mode;
        const char* title;
        const char* rates;
    } cases[] = {
        {R"({"phase":"connected","tun":false,"system_proxy":true,"selected":"N","upload":2048,
            "stats":{"traffic_available":true}})",
         "en-US", "N · System proxy", "Disconnect", "Mode: Rules", "Quorvel Apps · System proxy", "↑ 2.0 KB/s    ↓ —"},
        {R"({"phase":"connected","system_proxy":true,"selected":"N","upload":2048,"stats":{"traffic_available":false}})",
         "en-US", "N · System proxy", "Disconnect", "Mode: Rules", "Quorvel Apps · System proxy", "↑ —    ↓ —"},
        {R"({"phase":"connected","tun":true,"mode":"direct"})", "en-US", "TUN", "Disconnect", "Mode: Direct",
         "Quorvel Apps · TUN", "↑ —    ↓ —"},
        {R"({"phase":"connected","mode":"global"})", "en-US", "Core running", "Disconnect", "Mode: Global",
         "Quorvel Apps · Core running", "↑ —    ↓ —"},
        {R"({"phase":"ready","selected":"N","mode":"Global"})", "en-US", "Disconnected", "Connect", "Mode: Rules",
         "Quorvel Apps · Disconnected", ""},
        {R"({"phase":"failed","tun":true})", "en-US", "Connection failed", "Connect", "Mode: Rules",
         "Quorvel Apps · Connection failed", ""},
        {R"({"phase":"connected","tun":true,"selected":"N","mode":"global"})", "ru", "N · TUN", "Отключить",
         "Режим: Глобально", "Quorvel Apps · TUN", "↑ —    ↓ —"},
        {"null", "ja", "未接続", "接続", "モード: ルール", "Quorvel Apps · 未接続", ""},
    };
    for (const Case& c : cases) {
        TrayStatus status = parse_core_status(json::parse(c.snapshot));
        // The last two arguments are the island preference and whether an island exists; neither
        // affects the entries compared here.
        auto menu = tray_menu(status, c.locale, false, true);
        EXPECT_EQ(entry_text(menu, "connection-info"), c.info) << c.snapshot;
        EXPECT_EQ(entry_text(menu, "toggle"), c.toggle) << c.snapshot;
        EXPECT_EQ(entry_text(menu, "mode-info"), c.mode) << c.snapshot;
        EXPECT_EQ(tray_tooltip(status, c.locale), (TrayTooltip{c.title, c.rates})) << c.snapshot;
    }
}

TEST(TrayTexts, TheMenuAtStart) {
    using K = TrayEntryKind;
    // The two booleans are enabled and checked. Headings and info lines are entries that cannot be
    // clicked, and separators have an empty id. The order matters, because the whole vector is
    // compared and the island is addressed below as index 11; an entry added before it shifts that
    // index.
    std::vector<TrayMenuEntry> expected{
        {"connection-heading", K::Item, "Connection", false, false},
        {"connection-info", K::Item, "Disconnected", false, false},
        {"toggle", K::Item, "Connect", true, false},
        {"", K::Separator, "", true, false},
        {"mode-info", K::Item, "Mode: Rules", false, false},
        {"rule", K::Item, "Rules", true, false},
        {"global", K::Item, "Global", true, false},
        {"direct", K::Item, "Direct", true, false},
        {"", K::Separator, "", true, false},
        {"application-heading", K::Item, "Application", false, false},
        {"show", K::Item, "Show window", true, false},
        {"island", K::Check, "Speed island", true, true},
        {"quit", K::Item, "Disconnect and quit", true, false},
    };
    EXPECT_EQ(tray_menu(TrayStatus{}, "en-US", true, true), expected);
    // Without an island the item stays unchecked and greyed, whatever the
    // preferences say.
    expected[11].enabled = false;
    expected[11].checked = false;
    EXPECT_EQ(tray_menu(TrayStatus{}, "en-US", true, false), expected);
    // The opposite case: an island exists but the preference is off, so the item can be clicked
    // and stays unchecked.
    expected[11].enabled = true;
    EXPECT_EQ(tray_menu(TrayStatus{}, "en-US", false, true), expected);
}

TEST(TrayTexts, RateFormat) {
    // Both the unit and the number of decimals are chosen before rounding. 10189 / 1024 is about
    // 9.95, still below 10, so it keeps one decimal and prints as 10.0, while 10240 prints as 10.
    // In the same way 1048575 is just under 1024 KB and prints as "1024 KB/s" instead of moving on
    // to MB. Plain bytes have no decimal.
    struct Case {
        std::uint64_t value;
        const char* text;
    } cases[] = {
        {0, "0 B/s"},
        {1023, "1023 B/s"},
        {1024, "1.0 KB/s"},
        {1536, "1.5 KB/s"},
        {10189, "10.0 KB/s"},  // 9.95 KB: one decimal, rounded up
        {10240, "10 KB/s"},
        {10752, "10 KB/s"},  // 10.5 KB: the tie goes to the even digit
        {11776, "12 KB/s"},  // 11.5 KB
        {1048575, "1024 KB/s"},
        {1048576, "1.0 MB/s"},
        {5ull << 30, "5.0 GB/s"},
        {1ull << 40, "1.0 TB/s"},
        {1ull << 50, "1.0 PB/s"},
        {1ull << 60, "1.0 EB/s"},
        {18446744073709551615ull, "16 EB/s"},
    };
    for (const Case& c : cases) EXPECT_EQ(format_rate(c.value), c.text) << c.value;
}

TEST(TrayTexts, WhatANewStatusRedraws) {
    const TrayStatus connected{"connected", "rule", "N", TrayRoute::SystemProxy, 1, 2};
    // Changes a copy of the connected status, so each case differs from it in exactly one field.
    auto with = [&](auto change) {
        TrayStatus s = connected;
        change(s);
        return s;
    };
    // A changed or vanished rate sets only the first flag. Rates appear in the tooltip and in none
    // of the menu entries, so the frequent updates leave the second flag off. Phase, mode, node
    // and route set both.
    struct Case {
        const char* what;
        TrayStatus next;
        TrayRedraw redraw;
    } cases[] = {
        {"the same status", connected, {false, false}},
        {"new rates", with([](TrayStatus& s) { s.upload = 5; }), {true, false}},
        {"a rate gone", with([](TrayStatus& s) { s.download.reset(); }), {true, false}},
        {"the phase", with([](TrayStatus& s) { s.phase = "failed"; }), {true, true}},
        {"the mode", with([](TrayStatus& s) { s.mode = "global"; }), {true, true}},
        {"the node", with([](TrayStatus& s) { s.selected = "M"; }), {true, true}},
        {"the route", with([](TrayStatus& s) { s.route = TrayRoute::Tun; }), {true, true}},
    };
    for (const Case& c : cases) EXPECT_EQ(tray_redraw(connected, c.next), c.redraw) << c.what;
}

TEST(TrayTexts, MenuItemsByTheirIds) {
    // The three modes share one command, so the caller still needs the id to know which was
    // picked. Ids match exactly: "Quit" does nothing, nor do the headings, the info lines and the
    // empty id of a separator.
    struct Case {
        const char* id;
        TrayCommand command;
    } cases[] = {
        {"toggle", TrayCommand::Toggle},     {"rule", TrayCommand::Mode},
        {"global", TrayCommand::Mode},       {"direct", TrayCommand::Mode},
        {"show", TrayCommand::Show},         {"quit", TrayCommand::Quit},
        {"island", TrayCommand::Island},     {"connection-heading", TrayCommand::Nothing},
        {"connection-info", TrayCommand::Nothing}, {"mode-info", TrayCommand::Nothing},
        {"application-heading", TrayCommand::Nothing}, {"Quit", TrayCommand::Nothing},
        {"", TrayCommand::Nothing},
    };
    for (const Case& c : cases) EXPECT_EQ(tray_menu_command(c.id), c.command) << c.id;
}

TEST(TrayTexts, OutsideTextsKeepTheirCharacters) {
    // A single underscore in a menu label marks the next letter as a mnemonic and is not shown, so
    // each one is doubled: the two in "b__c" become four.
    EXPECT_EQ(menu_label_text("a_b__c_"), "a__b____c__");
    EXPECT_EQ(menu_label_text("HK 01 · TUN"), "HK 01 · TUN");
    // Only < and & are replaced, since a bare > is valid in markup text. The & written as part of
    // &lt; must not be escaped again, or the tooltip would show the entity itself.
    EXPECT_EQ(tooltip_markup_text("a<b>&c"), "a&lt;b>&amp;c");
}

TEST(TrayIcon, PixelsInNetworkByteOrder) {
    const std::uint8_t rgba[] = {0x11, 0x22, 0x33, 0x44, 0xaa, 0xbb, 0xcc, 0x00};
    // Alpha moves from last to first in each pixel: 11 22 33 44 becomes 44 11 22 33, whatever the
    // byte order of the machine. Colours are not multiplied by alpha, so the fully transparent
    // second pixel keeps aa bb cc.
    EXPECT_EQ(icon_argb32({2, 1, rgba}), (std::vector<std::uint8_t>{0x44, 0x11, 0x22, 0x33, 0x00, 0xaa, 0xbb, 0xcc}));
    IconImage icon = app_icon();
    // The built-in icon has to be 32 by 32 pixels at 4 bytes each, 4096 bytes in all.
    EXPECT_EQ(icon_argb32(icon).size(), 32u * 32u * 4u);
}

}  // namespace
}  // namespace quorvel
