#include "windows_desktop.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include <gtest/gtest.h>

#include "log_capture.hpp"
#include "temp_dir.hpp"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using test::read_file;
using test::TempDir;
using test::write_file;

struct FakeClock {
    MonotonicTime now{std::chrono::steady_clock::time_point{} + 1000s};
    MonotonicClock clock() {
        return [this] { return now; };
    }
};

std::vector<std::string> files_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DesktopPreferences, LoadedLeniently) {
    using Position = std::optional<std::array<std::int32_t, 2>>;
    struct Case {
        const char* file;  // nullptr: no file
        const char* locale;
        bool island;
        Position position;
    } cases[] = {
        {nullptr, "en-US", false, std::nullopt},
        {"{}", "en-US", false, std::nullopt},
        {R"({"locale":"ja"})", "ja", false, std::nullopt},
        {R"({"locale":"ja","island":true,"position":[1180,36]})", "ja", true, Position{{1180, 36}}},
        {R"(  {"position":[-5,-2147483648],"island":true,"locale":"ko","extra":{"a":[1]}}  )", "ko", true,
         Position{{-5, -2147483648}}},
        {R"({"locale":"de-DE","island":true})", "en-US", true, std::nullopt},
        {R"({"locale":"en-us"})", "en-US", false, std::nullopt},
        // Any fault makes the whole file the defaults.
        {R"({"locale":"ja","island":true,"position":[1,2,3]})", "en-US", false, std::nullopt},
        {R"({"locale":"ja","island":true,"position":[1,2147483648]})", "en-US", false, std::nullopt},
        {R"({"locale":"ja","island":true,"position":[1.5,2]})", "en-US", false, std::nullopt},
        {R"({"locale":"ja","island":"true"})", "en-US", false, std::nullopt},
        {R"({"locale":7,"island":true})", "en-US", false, std::nullopt},
        {R"({"locale":"ja","locale":"ko"})", "en-US", false, std::nullopt},
        {R"({"locale":"ja"} x)", "en-US", false, std::nullopt},
        {"", "en-US", false, std::nullopt},
    };
    for (const Case& c : cases) {
        TempDir dir;
        if (c.file) write_file(dir / kPreferencesFile, c.file);
        Preferences p = load_preferences(dir.path());
        EXPECT_EQ(p.locale, c.locale) << (c.file ? c.file : "(none)");
        EXPECT_EQ(p.island, c.island) << (c.file ? c.file : "(none)");
        EXPECT_EQ(p.position, c.position) << (c.file ? c.file : "(none)");
        if (!c.file) {
            EXPECT_TRUE(files_in(dir.path()).empty()) << "loading writes nothing";
        }
    }
}

TEST(DesktopPreferences, SavedCompactlyInFieldOrderWithNoTemporaryLeft) {
    TempDir dir;
    DesktopState state{TrayStatus{}, Preferences{"ja", true, std::array<std::int32_t, 2>{1180, 36}}, MonotonicTime{}};
    ASSERT_TRUE(save_preferences(dir.path(), state));
    EXPECT_EQ(read_file(dir / kPreferencesFile), R"({"locale":"ja","island":true,"position":[1180,36]})");
    EXPECT_FALSE(state.save_deadline) << "a successful save clears the deadline";
    state.preferences = Preferences{};
    ASSERT_TRUE(save_preferences(dir.path(), state));
    EXPECT_EQ(read_file(dir / kPreferencesFile), R"({"locale":"en-US","island":false,"position":null})");
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{kPreferencesFile});
    struct stat st{};
    ASSERT_EQ(::stat((dir / kPreferencesFile).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(DesktopPreferences, RenameFailureNamesTheSystemErrorAndLeavesNoTemporary) {
    TempDir dir;
    std::filesystem::create_directory(dir / kPreferencesFile);  // a folder cannot be replaced by a file
    write_file(dir / kPreferencesFile / "keep", "x");
    DesktopState state{TrayStatus{}, Preferences{}, MonotonicTime{}};
    auto saved = save_preferences(dir.path(), state);
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().starts_with("Cannot save settings: ")) << saved.error();
    EXPECT_TRUE(state.save_deadline) << "a failed save leaves the deadline";
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{kPreferencesFile});
}

TEST(DesktopPreferences, IslandMovesAreDebouncedIntoOneSave) {
    TempDir dir;
    FakeClock clock;
    Desktop desktop(dir.path(), Preferences{"en-US", true, std::nullopt}, clock.clock());
    for (int i = 0; i < 10; ++i) {
        desktop.remember_island_position(100 + i, 20);
        clock.now += 50ms;
        desktop.flush_preferences(false);
        EXPECT_FALSE(std::filesystem::exists(dir / kPreferencesFile)) << "saved during the burst, move " << i;
    }
    clock.now += 349ms;
    desktop.flush_preferences(false);
    EXPECT_FALSE(std::filesystem::exists(dir / kPreferencesFile));
    clock.now += 1ms;  // a deadline equal to now is due
    desktop.flush_preferences(false);
    EXPECT_EQ(read_file(dir / kPreferencesFile), R"({"locale":"en-US","island":true,"position":[109,20]})");
    EXPECT_FALSE((*desktop.inner().lock())->save_deadline);

    // A move to the stored position changes nothing.
    desktop.remember_island_position(109, 20);
    EXPECT_FALSE((*desktop.inner().lock())->save_deadline);
}

TEST(DesktopPreferences, MovesWhileTheIslandIsOffAreNotKept) {
    TempDir dir;
    FakeClock clock;
    Desktop desktop(dir.path(), Preferences{}, clock.clock());
    desktop.remember_island_position(5, 6);
    clock.now += 10s;
    desktop.flush_preferences(true);
    EXPECT_FALSE(std::filesystem::exists(dir / kPreferencesFile));
    EXPECT_FALSE((*desktop.inner().lock())->preferences.position);
}

TEST(DesktopPreferences, ForcedFlushWritesBeforeTheDeadline) {
    TempDir dir;
    FakeClock clock;
    Desktop desktop(dir.path(), Preferences{"en-US", true, std::nullopt}, clock.clock());
    desktop.remember_island_position(1, 2);
    desktop.flush_preferences(true);
    EXPECT_EQ(read_file(dir / kPreferencesFile), R"({"locale":"en-US","island":true,"position":[1,2]})");
}

TEST(DesktopPreferences, FailedSavesAreRetriedEveryFiveSeconds) {
    // A folder that does not exist fails the save for every user (root writes
    // into read-only folders).
    TempDir dir;
    std::filesystem::path gone = dir / "missing";
    FakeClock clock;
    test::LogCapture warnings(LogLevel::Warn, "app_lib::windows::desktop");
    Desktop desktop(gone, Preferences{"en-US", true, std::nullopt}, clock.clock());
    desktop.remember_island_position(3, 4);
    clock.now += 400ms;
    desktop.flush_preferences(false);
    ASSERT_EQ(warnings.seen().size(), 1u);
    EXPECT_EQ(warnings.seen()[0], "无法创建运行文件");
    EXPECT_EQ((*desktop.inner().lock())->preferences.position, (std::array<std::int32_t, 2>{3, 4}))
        << "the new position stays in memory";

    clock.now += 4999ms;
    desktop.flush_preferences(false);
    EXPECT_EQ(warnings.seen().size(), 1u) << "retried before five seconds";
    clock.now += 1ms;
    desktop.flush_preferences(false);
    EXPECT_EQ(warnings.seen().size(), 2u);

    std::filesystem::create_directory(gone);
    clock.now += 5s;
    desktop.flush_preferences(false);
    EXPECT_EQ(warnings.seen().size(), 2u);
    EXPECT_EQ(read_file(gone / kPreferencesFile), R"({"locale":"en-US","island":true,"position":[3,4]})");
    EXPECT_FALSE((*desktop.inner().lock())->save_deadline);
}

TEST(DesktopPreferences, NothingPendingWritesNothing) {
    TempDir dir;
    Desktop desktop(dir.path(), Preferences{});
    desktop.flush_preferences(true);
    EXPECT_TRUE(files_in(dir.path()).empty());
}

TEST(DesktopPreferences, TrayLocale) {
    TempDir dir;
    Desktop desktop(dir.path(), Preferences{});
    EXPECT_EQ(desktop.set_locale("en-us").error(), "Unsupported locale");
    EXPECT_EQ(desktop.set_locale("zh-HK").error(), "Unsupported locale");
    EXPECT_EQ(desktop.set_locale("").error(), "Unsupported locale");
    ASSERT_TRUE(desktop.set_locale("en-US"));
    EXPECT_FALSE(std::filesystem::exists(dir / kPreferencesFile)) << "the locale in force is not saved again";
    ASSERT_TRUE(desktop.set_locale("ru"));
    EXPECT_EQ(read_file(dir / kPreferencesFile), R"({"locale":"ru","island":false,"position":null})");

    Desktop broken(dir / "missing", Preferences{});
    EXPECT_EQ(broken.set_locale("ja").error(), "无法创建运行文件");
    EXPECT_EQ((*broken.inner().lock())->preferences.locale, "ja") << "kept in memory when the save fails";

    Desktop poisoned(dir.path(), Preferences{});
    poisoned.inner().poison();
    EXPECT_EQ(poisoned.set_locale("ja").error(), "Tray state unavailable");
}

TEST(DesktopPreferences, QuittingIsTakenOnce) {
    TempDir dir;
    Desktop desktop(dir.path(), Preferences{});
    EXPECT_FALSE(desktop.quitting());
    EXPECT_TRUE(desktop.begin_quit());
    EXPECT_FALSE(desktop.begin_quit());
    EXPECT_TRUE(desktop.quitting());
    desktop.end_failed_quit();
    EXPECT_TRUE(desktop.begin_quit());
}

}  // namespace
}  // namespace quorvel
