#include "web_view_folders.hpp"

#include <cstdio>

#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

std::string mode_of(const fs::path& p) {
    std::error_code ec;
    fs::file_status status = fs::symlink_status(p, ec);
    if (ec || status.type() == fs::file_type::not_found) return "missing";
    char text[8];
    std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(status.permissions() & fs::perms::all));
    return text;
}

struct Folders : ::testing::Test {
    test::TempDir dir;
    fs::path data = dir / "data";
    fs::path cache = dir / "cache";
    fs::path old_data = data / "quorvel-apps";
    fs::path old_cache = cache / "quorvel-apps";
    WebViewFolders expected = web_view_folders(data, cache);

    void make_old(const fs::path& folder, const std::string& file, const std::string& bytes) {
        fs::create_directories(folder / "storage");
        test::write_file(folder / "storage" / file, bytes);
        fs::permissions(folder, fs::perms(0755), fs::perm_options::replace);
    }
};

TEST_F(Folders, FreshStartMakesPrivateFoldersBelowTheIdentifier) {
    WebViewFolders got = prepare_web_view_folders(data, cache, "quorvel-apps");
    EXPECT_EQ(got.data, data / "com.quorvel.apps" / "webview");
    EXPECT_EQ(got.cache, cache / "com.quorvel.apps" / "webview");
    for (const fs::path& p : {got.data, got.cache, got.data.parent_path(), got.cache.parent_path()}) {
        EXPECT_EQ(mode_of(p), "700") << p;
    }
}

TEST_F(Folders, OldDataMovesOnceAndTheOldFoldersGo) {
    make_old(old_data, "localstorage.sqlite3", "session token");
    make_old(old_cache, "cache.bin", "cached");
    WebViewFolders got = prepare_web_view_folders(data, cache, "quorvel-apps");
    EXPECT_EQ(got.data, expected.data);
    EXPECT_EQ(test::read_file(got.data / "storage" / "localstorage.sqlite3"), "session token");
    EXPECT_EQ(mode_of(got.data), "700");
    EXPECT_EQ(mode_of(old_data), "missing");
    EXPECT_EQ(mode_of(old_cache), "missing");
    EXPECT_FALSE(fs::exists(got.cache / "storage"));  // the cache is not carried over

    // An old folder that shows up again later (an older version run once
    // more) never replaces what was moved.
    make_old(old_data, "localstorage.sqlite3", "stale");
    got = prepare_web_view_folders(data, cache, "quorvel-apps");
    EXPECT_EQ(test::read_file(got.data / "storage" / "localstorage.sqlite3"), "session token");
    EXPECT_EQ(mode_of(old_data), "missing");
}

TEST_F(Folders, DataThatCannotMoveIsUsedWhereItIsAndKept) {
    make_old(old_data, "localstorage.sqlite3", "session token");
    // The identifier's place is taken by a file, so nothing can go below it.
    fs::create_directories(data);
    test::write_file(data / "com.quorvel.apps", "not a folder");
    WebViewFolders got = prepare_web_view_folders(data, cache, "quorvel-apps");
    EXPECT_EQ(got.data, old_data);
    EXPECT_EQ(test::read_file(old_data / "storage" / "localstorage.sqlite3"), "session token");
    EXPECT_EQ(mode_of(old_data), "700");
    EXPECT_EQ(got.cache, expected.cache);
}

}  // namespace
}  // namespace quorvel
