/*
 * Drives the client's proxy switch and its undoing against a GSettings sandbox, checking results
 * by reading the triple back, by asking gsettings and by comparing whole listings. The central
 * path is apply, which saves the earlier and the applied settings in a JSON recovery file and then
 * switches, followed by restore, which judges the current settings against that file and deletes
 * it. The sandbox and the installed backend are shared by the whole process, so the fixture clears
 * both around each test. Failures come either from a wrapper around the platform backend or from
 * blocking the keyfile on disk. The UTF-16 text conversions are tested last, without the fixture.
 */
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <ostream>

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

// Counts the times the settings keyfile is replaced (GLib writes a new file
// beside it and renames it over the old one).
class KeyfileWrites {
public:
    // The watch sees only renames that happen after construction, so create the object after the
    // test's setup writes and before the calls to be counted. IN_NONBLOCK lets count() empty the
    // queue and return instead of waiting for the next event.
    explicit KeyfileWrites(const fs::path& dir) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        ::inotify_add_watch(fd_, dir.c_str(), IN_MOVED_TO);
    }
    ~KeyfileWrites() { ::close(fd_); }
    int count() {
        // The bytes are read in place as inotify_event, so the buffer needs that type's alignment.
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            ssize_t n = ::read(fd_, buffer, sizeof buffer);
            // An empty queue makes the non-blocking read return -1, which ends the loop. The total
            // is never reset: after one switch and one restore count() gives 1 and then 2, not 1
            // and 1.
            if (n <= 0) return writes_;
            for (char* at = buffer; at < buffer + n;) {
                auto* e = reinterpret_cast<inotify_event*>(at);
                if (e->len && std::string(e->name) == "keyfile") ++writes_;
                // Events vary in length: a fixed header, then len bytes of name padded with NULs.
                // Stepping by the header alone would land inside the name.
                at += sizeof(inotify_event) + e->len;
            }
        }
    }

private:
    int fd_;
    int writes_ = 0;
};

}  // namespace

namespace quorvel::platform {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// ProxySettings and not in the unnamed one.
void PrintTo(const ProxySettings& s, std::ostream* out) {
    *out << "{" << s.flags << ", \"" << from_utf16(s.server) << "\", \"" << from_utf16(s.bypass) << "\"}";
}
}  // namespace quorvel::platform

namespace {

// Wraps the real backend and fails the calls a test asks for.
class FaultyBackend : public platform::SystemProxyBackend {
public:
    explicit FaultyBackend(std::shared_ptr<platform::SystemProxyBackend> inner) : inner_(std::move(inner)) {}
    Result<ProxySettings> query(std::uint32_t option) override {
        // With both query switches on, the UI option still gives its own text and any other option
        // gives the second one. The differing texts let a test tell which of two queries was
        // reported.
        if (fail_query_ui && option == platform::kPerConnFlagsUi) return fail("ui query refused (os error 5)");
        if (fail_query) return fail("Access is denied. (os error 5)");
        return inner_->query(option);
    }
    Status set(const ProxySettings& s) override {
        ++sets;
        // The count goes up before the comparison, so calls are numbered from 1 and the default 0
        // fails none. A failed call returns before reaching the inner backend and leaves the store
        // as it was.
        if (fail_set_number == sets) return fail("Access is denied. (os error 5)");
        return inner_->set(s);
    }
    void announce() override { inner_->announce(); }
    bool still_applied(const ProxySettings& c, const ProxySettings& b, const ProxySettings& a) override {
        return inner_->still_applied(c, b, a);
    }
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
        // Tests share one store, so each starts from the schema defaults, where mode is 'none'.
        // The recovery path may be a directory left by an aborted test, hence remove_all; the
        // error_code overloads keep a missing file from throwing.
        sandbox.gsettings("reset-recursively org.gnome.system.proxy");
        std::error_code ec;
        fs::remove_all(recovery(), ec);
        fs::remove(sandbox.dir() / "proxy-recovery.tmp", ec);
    }
    // Without this, a FaultyBackend installed by one test would stay in place for the next.
    void TearDown() override { platform::set_system_proxy_backend(nullptr); }
    std::shared_ptr<FaultyBackend> inject() {
        // The caller keeps a pointer to the same object that is installed, so its failure switches
        // can be flipped between calls.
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
    // GLib's resolver reads loopback ranges only in its own forms.
    EXPECT_EQ(sandbox.gsettings("get org.gnome.system.proxy ignore-hosts"),
              "['<local>', 'localhost', '127.0.0.0/8', '::1']");
}

TEST_F(SystemProxy, EveryStateReadsAsItsTripleAndComesBackExactly) {
    for (const auto& state : test::proxy_states()) {
        SCOPED_TRACE(state.name);
        sandbox.set_state(state.commands);
        // The listing is taken before the first switch and compared after the restore, so a key
        // that changed without altering the triple would still show up.
        const std::string snapshot = sandbox.listing();

        auto before = current_windows_proxy();
        ASSERT_TRUE(before) << before.error();
        EXPECT_EQ(*before, triple(state.flags, state.server, state.bypass));

        ASSERT_TRUE(apply_windows_proxy(recovery(), 7890));
        EXPECT_EQ(*current_windows_proxy(), client_proxy_settings(7890));
        ASSERT_TRUE(restore_windows_proxy(recovery()));
        EXPECT_FALSE(fs::exists(recovery()));
        EXPECT_EQ(sandbox.listing(), snapshot);

        // Setting what was read changes nothing either.
        ASSERT_TRUE(set_windows_proxy(*before));
        EXPECT_EQ(sandbox.listing(), snapshot);
    }
}

TEST_F(SystemProxy, OneSwitchAndOneRestoreAreOneKeyfileWriteEach) {
    sandbox.set_user_proxy();
    // Created after set_user_proxy(), so that the writes preparing the user's settings are not
    // counted.
    KeyfileWrites writes(sandbox.keyfile_dir());
    ASSERT_TRUE(apply_windows_proxy(recovery(), 7890));
    EXPECT_EQ(writes.count(), 1);
    ASSERT_TRUE(restore_windows_proxy(recovery()));
    EXPECT_EQ(writes.count(), 2);
    // Setting what is already there writes nothing.
    ASSERT_TRUE(set_windows_proxy(*current_windows_proxy()));
    EXPECT_EQ(writes.count(), 2);
}

// The keyfile's folder takes writes, the keyfile itself cannot be replaced:
// every set answers success, and only reading back shows that nothing stayed.
TEST_F(SystemProxy, AWriteTheStoreDroppedFailsTheSwitchAndLeavesNoRecoveryFile) {
    const fs::path keyfile = sandbox.keyfile_dir() / "keyfile";
    fs::remove(keyfile);
    // A regular file cannot be renamed over a directory, so each attempt to replace the keyfile
    // fails while the folder around it stays writable.
    fs::create_directory(keyfile);
    auto r = apply_windows_proxy(recovery(), 7890);
    // Removed before the assertions: a failing ASSERT returns at once and would leave the
    // directory blocking later tests.
    fs::remove(keyfile);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Cannot update Windows proxy settings: org.gnome.system.proxy mode did not keep its new value");
    EXPECT_FALSE(fs::exists(recovery()));
}

TEST_F(SystemProxy, RecoveryFileHasTheCompactDocumentedForm) {
    // A user without a proxy: both texts empty.
    sandbox.set_state({"set org.gnome.system.proxy.http port 0", "set org.gnome.system.proxy ignore-hosts \"@as []\""});
    ASSERT_TRUE(apply_windows_proxy(recovery(), 7890));
    std::string text = test::read_file(recovery());
    // rfind with position 0 is a prefix test, so "before" has to come first in the file. Texts are
    // stored as arrays of numbers, and an empty text is an empty array.
    EXPECT_EQ(text.rfind("{\"before\":{\"flags\":1,\"server\":[],\"bypass\":[]},", 0), 0u) << text;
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
    // Apart from the capitals in '<LOCAL>' this is the earlier builds' list, which
    // RestoreJudgesEveryKeyOnItsOwn takes for the client's own. The capitals alone make it the
    // user's change, so restore succeeds, puts nothing back and leaves the mode at 'manual'.
    sandbox.gsettings("set org.gnome.system.proxy ignore-hosts \"['<LOCAL>', 'localhost', '127.*', '[::1]']\"");
    ASSERT_TRUE(restore_windows_proxy(recovery()));
    EXPECT_FALSE(fs::exists(recovery()));
    EXPECT_EQ(sandbox.gsettings("get org.gnome.system.proxy mode"), "'manual'");
}

// A switch cut short (as earlier builds could leave it, one protocol at a time)
// holds in every key either the user's value or the client's: the user's come
// back. A key holding a third value is the user's own change, and is kept.
TEST_F(SystemProxy, RestoreJudgesEveryKeyOnItsOwn) {
    const std::string p = "set org.gnome.system.proxy";
    struct Case {
        const char* name;
        std::vector<std::string> after_switch;  // gsettings commands run once switched
        bool restored;
    };
    const std::vector<Case> cases = {
        {"only http switched", {p + ".https host user-proxy.test", p + ".https port 3128", p + ".ftp host user-proxy.test",
                                p + ".ftp port 3128", p + ".socks host user-proxy.test", p + ".socks port 3128",
                                p + " ignore-hosts \"['localhost', '*.corp.test']\""},
         true},
        {"every protocol switched, root not yet", {p + " ignore-hosts \"['localhost', '*.corp.test']\""}, true},
        {"the bypass list as earlier builds wrote it", {p + " ignore-hosts \"['<local>', 'localhost', '127.*', '[::1]']\""},
         true},
        {"the user chose another mode meanwhile", {p + ".https host user-proxy.test", p + " mode auto"}, false},
        {"the user chose another server meanwhile", {p + ".socks host elsewhere.test"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox.set_user_proxy();
        const std::string user = sandbox.listing();
        ASSERT_TRUE(apply_windows_proxy(recovery(), 7890));
        for (const auto& command : c.after_switch) sandbox.gsettings(command);
        const std::string mixed = sandbox.listing();
        ASSERT_TRUE(restore_windows_proxy(recovery()));
        EXPECT_FALSE(fs::exists(recovery()));
        // The outcome is all or nothing. A single foreign value, such as the socks host
        // elsewhere.test, leaves the entire mixed state in place, including keys that still hold
        // the client's values.
        EXPECT_EQ(sandbox.listing(), c.restored ? user : mixed);
    }
}

TEST_F(SystemProxy, ApplyOverALeftoverFileRestoresFirstSoBeforeIsTheUsers) {
    auto user = current_windows_proxy();
    ASSERT_TRUE(user);
    ASSERT_TRUE(apply_windows_proxy(recovery(), 7000));
    // The file from port 7000 is still there. Were it simply overwritten, "before" would record
    // the client's own proxy on 7000, and the final restore would bring that back instead of mode
    // 'none'.
    ASSERT_TRUE(apply_windows_proxy(recovery(), 7001));
    auto rec = parse_recovery(test::read_file(recovery()));
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->before, *user);
    ASSERT_TRUE(restore_windows_proxy(recovery()));
    EXPECT_EQ(sandbox.gsettings("get org.gnome.system.proxy mode"), "'none'");
}

TEST_F(SystemProxy, InvalidOrUnreadableRecoveryStaysAndFails) {
    for (const std::string content : {"", "{", "{\"before\":{\"flags\":1,\"server\":[],\"bypass\":[]}}",
                                      "{\"before\":{\"flags\":-1,\"server\":[],\"bypass\":[]},\"applied\":{\"flags\":3,\"server\":[],\"bypass\":[]}}"}) {
        // The contents are in turn empty, cut off, lacking "applied", and holding negative flags.
        // Each gives the same error, and the file stays on disk.
        test::write_file(recovery(), content);
        auto r = restore_windows_proxy(recovery());
        ASSERT_FALSE(r) << content;
        EXPECT_EQ(r.error(), "Windows proxy recovery is invalid");
        EXPECT_TRUE(fs::exists(recovery()));
    }
    fs::remove(recovery());
    // A directory at this path exists but cannot be read as a file. Linux reports EISDIR, number
    // 21, which gives the read error rather than the invalid one.
    fs::create_directory(recovery());
    auto r = restore_windows_proxy(recovery());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind("Cannot read Windows proxy recovery: ", 0), 0u) << r.error();
    EXPECT_NE(r.error().find(" (os error 21)"), std::string::npos) << r.error();
}

TEST_F(SystemProxy, MissingFileIsNothingToRestore) { EXPECT_TRUE(restore_windows_proxy(recovery())); }

TEST_F(SystemProxy, FailedSetAfterPublishPutsOldSettingsBackAndRemovesFile) {
    auto b = inject();
    // Only the first set after the injection fails; a later one that puts the old settings back
    // reaches the real backend.
    b->fail_set_number = 1;
    auto r = apply_windows_proxy(recovery(), 7890);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Cannot update Windows proxy settings: Access is denied. (os error 5)");
    EXPECT_FALSE(fs::exists(recovery()));
    EXPECT_EQ(sandbox.gsettings("get org.gnome.system.proxy mode"), "'none'");
}

TEST_F(SystemProxy, QueryFallsBackToPlainFlagsThenReportsTheSecondError) {
    auto b = inject();
    // Only the UI option fails at first, and reading still succeeds through the other one. Once
    // both fail, the error must carry the second query's text, not "ui query refused".
    b->fail_query_ui = true;
    EXPECT_TRUE(current_windows_proxy());
    b->fail_query = true;
    auto r = current_windows_proxy();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Cannot read Windows proxy settings: Access is denied. (os error 5)");
}

TEST_F(SystemProxy, LeftoverTemporaryFileIsTruncatedAndReused) {
    const fs::path temp = sandbox.dir() / "proxy-recovery.tmp";
    // The old content is far longer than the new JSON. Without truncation the remaining x
    // characters would follow it and parse_recovery would fail.
    test::write_file(temp, std::string(10000, 'x'));
    ::chmod(temp.c_str(), 0644);
    ASSERT_TRUE(apply_windows_proxy(recovery(), 7890));
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_TRUE(parse_recovery(test::read_file(recovery())));
    struct stat st {};
    ASSERT_EQ(::stat(recovery().c_str(), &st), 0);
    // The mask drops the file type bits. The leftover file was given 0644, so 0600 shows that its
    // permissions are tightened and not inherited.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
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
    // Characters above U+FFFF become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, whose
    // upper ten bits 0x3D give 0xD83D and lower ten bits 0x200 give 0xDE00. The s suffix keeps the
    // embedded NULs, which a plain literal would lose on becoming a std::string.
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
    // An unpaired surrogate empties the whole text, including valid units before it: 'a' followed
    // by 0xD83D gives "" and not "a". A NUL only cuts the text, so what precedes it is kept.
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
