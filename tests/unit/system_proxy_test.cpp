#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "gsettings_sandbox.hpp"
#include "platform/system_proxy.hpp"
#include "system_proxy_apply.hpp"

using namespace quorvel;
using platform::ProxySettings;
using platform::to_utf16;
namespace fs = std::filesystem;

namespace {

ProxySettings triple(std::uint32_t flags, const std::string& server, const std::string& bypass) {
    return ProxySettings{flags, to_utf16(server), to_utf16(bypass)};
}

// The settings as they matter: the port of a protocol without a host is not a
// setting anyone uses, and the triple has no place for it.
std::string meaningful(const std::string& listing) {
    std::map<std::string, std::string> lines;
    std::istringstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        auto a = line.find(' ');
        auto b = line.find(' ', a + 1);
        lines[line.substr(0, b)] = line.substr(b + 1);
    }
    for (const char* proto : {"http", "https", "ftp", "socks"}) {
        std::string base = std::string("org.gnome.system.proxy.") + proto;
        if (lines[base + " host"] == "''") lines.erase(base + " port");
    }
    std::string out;
    for (const auto& [k, v] : lines) out += k + " " + v + "\n";
    return out;
}

// Wraps the real backend and fails the calls a test asks for.
class FaultyBackend : public platform::SystemProxyBackend {
public:
    explicit FaultyBackend(std::shared_ptr<platform::SystemProxyBackend> inner) : inner_(std::move(inner)) {}
    Result<ProxySettings> query(std::uint32_t option) override {
        if (fail_query_ui && option == platform::kPerConnFlagsUi) return fail("ui query refused (os error 5)");
        if (fail_query) return fail("Access is denied. (os error 5)");
        return inner_->query(option);
    }
    Status set(const ProxySettings& s) override {
        ++sets;
        if (fail_set_number == sets) return fail("Access is denied. (os error 5)");
        return inner_->set(s);
    }
    void announce() override { inner_->announce(); }
    bool fail_query_ui = false;
    bool fail_query = false;
    int fail_set_number = 0;
    int sets = 0;

private:
    std::shared_ptr<platform::SystemProxyBackend> inner_;
};

// One sandbox per test process: GSettings reads its environment once.
test::GSettingsSandbox& shared_sandbox() {
    static test::GSettingsSandbox s;
    return s;
}

class SystemProxy : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox.gsettings("reset-recursively org.gnome.system.proxy");
        std::error_code ec;
        fs::remove_all(recovery(), ec);
        fs::remove(sandbox.dir() / "proxy-recovery.tmp", ec);
    }
    void TearDown() override { platform::set_system_proxy_backend(nullptr); }
    std::shared_ptr<FaultyBackend> inject() {
        auto b = std::make_shared<FaultyBackend>(platform::platform_system_proxy_backend());
        platform::set_system_proxy_backend(b);
        return b;
    }
    std::string recovery() const { return (sandbox.dir() / "proxy-recovery.json").string(); }
    test::GSettingsSandbox& sandbox = shared_sandbox();
};

}  // namespace

TEST_F(SystemProxy, WhatTheClientSetsReadsBackExactlyAndOtherProcessesSeeIt) {
    auto client = client_proxy_settings(7890);
    ASSERT_TRUE(set_windows_proxy(client));
    auto back = current_windows_proxy();
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, client);
    EXPECT_EQ(sandbox.gsettings("get org.gnome.system.proxy mode"), "'manual'");
    EXPECT_EQ(sandbox.gsettings("get org.gnome.system.proxy.socks host"), "'127.0.0.1'");
    EXPECT_EQ(sandbox.gsettings("get org.gnome.system.proxy.https port"), "7890");
}

TEST_F(SystemProxy, UserSettingsOfEveryKindSurviveASetAndRestore) {
    struct Case {
        const char* name;
        std::vector<std::string> commands;
        ProxySettings expected;
    };
    const std::vector<Case> cases = {
        {"none", {"set org.gnome.system.proxy mode none"}, triple(1, "", "localhost;127.0.0.0/8;::1")},
        {"manual, one server",
         {"set org.gnome.system.proxy mode manual", "set org.gnome.system.proxy.http host proxy.lan",
          "set org.gnome.system.proxy.http port 3128", "set org.gnome.system.proxy.https host proxy.lan",
          "set org.gnome.system.proxy.https port 3128", "set org.gnome.system.proxy.ftp host proxy.lan",
          "set org.gnome.system.proxy.ftp port 3128", "set org.gnome.system.proxy.socks host proxy.lan",
          "set org.gnome.system.proxy.socks port 3128", "set org.gnome.system.proxy ignore-hosts \"['*.corp', '10.0.0.0/8']\""},
         triple(3, "proxy.lan:3128", "*.corp;10.0.0.0/8")},
        {"manual, per protocol",
         {"set org.gnome.system.proxy mode manual", "set org.gnome.system.proxy.http host web.lan",
          "set org.gnome.system.proxy.http port 8080", "set org.gnome.system.proxy.socks host ::1",
          "set org.gnome.system.proxy.socks port 1080"},
         triple(3, "http=web.lan:8080;socks=[::1]:1080", "localhost;127.0.0.0/8;::1")},
        {"automatic with a script", {"set org.gnome.system.proxy mode auto", "set org.gnome.system.proxy autoconfig-url http://wpad.lan/proxy.pac"},
         triple(5, "", "localhost;127.0.0.0/8;::1")},
        {"automatic detection", {"set org.gnome.system.proxy mode auto", "set org.gnome.system.proxy autoconfig-url ''"},
         triple(9, "", "localhost;127.0.0.0/8;::1")},
    };
    for (const auto& c : cases) {
        sandbox.gsettings("reset-recursively org.gnome.system.proxy");
        for (const auto& cmd : c.commands) sandbox.gsettings(cmd);
        std::string snapshot = meaningful(sandbox.gsettings("list-recursively org.gnome.system.proxy"));

        auto before = current_windows_proxy();
        ASSERT_TRUE(before) << c.name << ": " << before.error();
        EXPECT_EQ(*before, c.expected) << c.name;

        ASSERT_TRUE(apply_windows_proxy(recovery(), 7890)) << c.name;
        EXPECT_EQ(*current_windows_proxy(), client_proxy_settings(7890)) << c.name;
        ASSERT_TRUE(restore_windows_proxy(recovery())) << c.name;
        EXPECT_FALSE(fs::exists(recovery())) << c.name;
        EXPECT_EQ(meaningful(sandbox.gsettings("list-recursively org.gnome.system.proxy")), snapshot) << c.name;
    }
}

TEST_F(SystemProxy, RecoveryFileHasTheCompactDocumentedForm) {
    ASSERT_TRUE(apply_windows_proxy(recovery(), 7890));
    std::string text = test::read_file(recovery());
    EXPECT_EQ(text.rfind("{\"before\":{\"flags\":1,\"server\":[],\"bypass\":[", 0), 0u) << text;
    EXPECT_NE(text.find("\"applied\":{\"flags\":3,\"server\":[49,50,55,46,48,46,48,46,49,58,55,56,57,48],\"bypass\":[60,"),
              std::string::npos)
        << text;
    auto parsed = parse_recovery(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->applied, client_proxy_settings(7890));
    ASSERT_TRUE(restore_windows_proxy(recovery()));
}

TEST_F(SystemProxy, ChangeMadeWhileConnectedIsKeptAndFileStillDeleted) {
    ASSERT_TRUE(apply_windows_proxy(recovery(), 7890));
    sandbox.gsettings("set org.gnome.system.proxy ignore-hosts \"['<LOCAL>', 'localhost', '127.*', '[::1]']\"");
    ASSERT_TRUE(restore_windows_proxy(recovery()));
    EXPECT_FALSE(fs::exists(recovery()));
    EXPECT_EQ(sandbox.gsettings("get org.gnome.system.proxy mode"), "'manual'");
}

TEST_F(SystemProxy, ApplyOverALeftoverFileRestoresFirstSoBeforeIsTheUsers) {
    ASSERT_TRUE(apply_windows_proxy(recovery(), 7000));
    ASSERT_TRUE(apply_windows_proxy(recovery(), 7001));
    auto rec = parse_recovery(test::read_file(recovery()));
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->before.flags, 1u);
    EXPECT_TRUE(rec->before.server.empty());
    ASSERT_TRUE(restore_windows_proxy(recovery()));
    EXPECT_EQ(sandbox.gsettings("get org.gnome.system.proxy mode"), "'none'");
}

TEST_F(SystemProxy, InvalidOrUnreadableRecoveryStaysAndFails) {
    for (const std::string content : {"", "{", "{\"before\":{\"flags\":1,\"server\":[],\"bypass\":[]}}",
                                      "{\"before\":{\"flags\":-1,\"server\":[],\"bypass\":[]},\"applied\":{\"flags\":3,\"server\":[],\"bypass\":[]}}"}) {
        test::write_file(recovery(), content);
        auto r = restore_windows_proxy(recovery());
        ASSERT_FALSE(r) << content;
        EXPECT_EQ(r.error(), "Windows proxy recovery is invalid");
        EXPECT_TRUE(fs::exists(recovery()));
    }
    fs::remove(recovery());
    fs::create_directory(recovery());
    auto r = restore_windows_proxy(recovery());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind("Cannot read Windows proxy recovery: ", 0), 0u) << r.error();
    EXPECT_NE(r.error().find(" (os error 21)"), std::string::npos) << r.error();
}

TEST_F(SystemProxy, MissingFileIsNothingToRestore) { EXPECT_TRUE(restore_windows_proxy(recovery())); }

TEST_F(SystemProxy, FailedSetAfterPublishPutsOldSettingsBackAndRemovesFile) {
    auto b = inject();
    b->fail_set_number = 1;
    auto r = apply_windows_proxy(recovery(), 7890);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Cannot update Windows proxy settings: Access is denied. (os error 5)");
    EXPECT_FALSE(fs::exists(recovery()));
    EXPECT_EQ(sandbox.gsettings("get org.gnome.system.proxy mode"), "'none'");
}

TEST_F(SystemProxy, QueryFallsBackToPlainFlagsThenReportsTheSecondError) {
    auto b = inject();
    b->fail_query_ui = true;
    EXPECT_TRUE(current_windows_proxy());
    b->fail_query = true;
    auto r = current_windows_proxy();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Cannot read Windows proxy settings: Access is denied. (os error 5)");
}

TEST_F(SystemProxy, LeftoverTemporaryFileIsTruncatedAndReused) {
    test::write_file(sandbox.dir() / "proxy-recovery.tmp", std::string(10000, 'x'));
    ASSERT_TRUE(apply_windows_proxy(recovery(), 7890));
    EXPECT_FALSE(fs::exists(sandbox.dir() / "proxy-recovery.tmp"));
    EXPECT_TRUE(parse_recovery(test::read_file(recovery())));
    ASSERT_TRUE(restore_windows_proxy(recovery()));
}

// The triple's texts end at a NUL as the system's C interfaces read them;
// bytes that are not UTF-8 are carried one by one; a lone surrogate from the
// system reads as no text.
TEST(ProxyTexts, Utf16ConversionsAtTheirEdges) {
    using namespace std::string_literals;
    using Units = std::vector<std::uint16_t>;
    struct ToCase {
        std::string utf8;
        Units units;
    };
    const std::vector<ToCase> to = {
        {"127.0.0.1:7890", Units{'1', '2', '7', '.', '0', '.', '0', '.', '1', ':', '7', '8', '9', '0'}},
        {"h\xC3\xA9", Units{'h', 0xE9}},
        {"\xF0\x9F\x98\x80", Units{0xD83D, 0xDE00}},
        {"ab\0cd"s, Units{'a', 'b'}},
        {"a\xFF", Units{'a', 0xFF}},
        {"\xED\xA0\x80", Units{0xED, 0xA0, 0x80}},  // an encoded surrogate
        {"ok\0\xFF"s, Units{'o', 'k'}},
    };
    for (const auto& c : to) EXPECT_EQ(to_utf16(c.utf8), c.units) << testing::PrintToString(c.utf8);

    struct FromCase {
        Units units;
        std::string utf8;
    };
    const std::vector<FromCase> from = {
        {Units{'h', 0xE9}, "h\xC3\xA9"},
        {Units{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
        {Units{'a', 0, 'b'}, "a"},
        {Units{'a', 0xD83D}, ""},
        {Units{0xDE00, 'a'}, ""},
        {Units{0xD83D, 'a'}, ""},
        {Units{}, ""},
    };
    for (const auto& c : from) EXPECT_EQ(platform::from_utf16(c.units), c.utf8) << testing::PrintToString(c.units);
}
