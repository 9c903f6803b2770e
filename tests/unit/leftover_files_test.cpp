#include "leftover_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.hpp"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

const std::string kUuid = "0b6c3f4e-2a1d-4c5b-9e8f-7a6b5c4d3e2f";
const std::string kOtherUuid = "d4e5f6a7-b8c9-4d0e-8f1a-2b3c4d5e6f70";

// Only the names the client makes with a fresh UUID, and only of the kind it
// makes them (a file or a run folder), go; everything else under the same
// folders stays.
TEST(RemoveLeftoverFiles, GoesByNameAndKindOnly) {
    struct Case {
        std::string path;  // below the application data folder
        bool folder;
        bool removed;
    };
    const std::vector<Case> cases = {
        {kUuid + ".tmp", false, true},
        {"windows-core/" + kUuid + ".tmp", false, true},
        {"windows-core/connection/core-" + kUuid + ".yaml", false, true},
        {"windows-core/probe/core-" + kUuid + ".yaml", false, true},
        {"api-transport/policy-" + kUuid + ".tmp", false, true},
        {"api-transport/enabled-" + kUuid, false, true},
        {"api-transport/worker/core-" + kUuid + ".yaml", false, true},
        {"windows-core/connection/Country-" + kUuid + ".tmp", false, true},
        {"windows-core/probe/Country-" + kUuid + ".tmp", false, true},
        {"api-transport/worker/Country-" + kUuid + ".tmp", false, true},
        {"api-transport/probe-" + kUuid, true, true},
        // Stores, caches and what other parts of the client look after.
        {"windows-desktop.json", false, false},
        {"windows-core/settings.json", false, false},
        {"windows-core/profile.json", false, false},
        {"windows-core/proxy-recovery.json", false, false},
        {"windows-core/proxy-recovery.tmp", false, false},
        {"windows-core/connection/Country.mmdb", false, false},
        {"windows-core/connection/providers/proxy-providers-0.yaml", false, false},
        {"api-transport/policy.json", false, false},
        {"api-transport/enabled", false, false},
        // Near misses: another case, another length, another place, another kind.
        {"windows-core/" + std::string("0B6C3F4E-2A1D-4C5B-9E8F-7A6B5C4D3E2F") + ".tmp", false, false},
        {"windows-core/connection/core-" + kUuid.substr(1) + ".yaml", false, false},
        {"windows-core/connection/core-" + kUuid + ".yaml.bak", false, false},
        {"windows-core/connection/providers/core-" + kUuid + ".yaml", false, false},
        {"windows-core/core-" + kUuid + ".yaml", false, false},
        {"windows-core/Country-" + kUuid + ".tmp", false, false},
        {"windows-core/connection/core-x" + kUuid.substr(1) + ".yaml", false, false},
        {"api-transport/probe-" + kUuid + "-old", true, false},
        {"api-transport/x/probe-" + kUuid, true, false},
        {"windows-core/probe/core-" + kUuid + "0.yaml", false, false},
        {"api-transport/policy-" + kUuid + ".tmp.d", true, false},
        // A file's name on a folder, a folder's name on a file.
        {"windows-core/" + kOtherUuid + ".tmp", true, false},
        {"windows-core/connection/core-" + kOtherUuid + ".yaml", true, false},
        {"api-transport/probe-" + kOtherUuid, false, false},
    };
    TempDir data;
    for (const Case& c : cases) {
        const fs::path path = data.path() / c.path;
        fs::create_directories(path.parent_path());
        if (c.folder) {
            fs::create_directories(path / "inner");
            write_file(path / "inner" / "core.yaml", "secret: s\n");
        } else {
            write_file(path, "x");
        }
    }
    remove_leftover_files(data.path());
    for (const Case& c : cases) EXPECT_EQ(!fs::exists(data.path() / c.path), c.removed) << c.path;
}

// A leftover name on a link removes the link; what it points at, anywhere on
// the computer, stays.
TEST(RemoveLeftoverFiles, LinksAreRemovedNeverFollowed) {
    TempDir data;
    TempDir elsewhere;
    write_file(elsewhere / "precious", "keep me");
    fs::create_directories(data.path() / "api-transport");
    fs::create_directories(data.path() / "windows-core" / "connection");
    const fs::path folder_link = data.path() / "api-transport" / ("probe-" + kUuid);
    const fs::path file_link = data.path() / "windows-core" / "connection" / ("core-" + kUuid + ".yaml");
    fs::create_directory_symlink(elsewhere.path(), folder_link);
    fs::create_symlink(elsewhere / "precious", file_link);

    remove_leftover_files(data.path());
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder_link)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(file_link)));
    EXPECT_EQ(read_file(elsewhere / "precious"), "keep me");
}

TEST(RemoveLeftoverFiles, MissingFoldersAreNothingToDo) {
    TempDir data;
    remove_leftover_files(data.path() / "never-made");
    remove_leftover_files(data.path());
    EXPECT_TRUE(fs::is_empty(data.path()));
}

}  // namespace
}  // namespace quorvel::test
