#include <filesystem>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "private_files.hpp"
#include "file_size_limit.hpp"
#include "temp_dir.hpp"

using namespace quorvel;
using quorvel::test::TempDir;
namespace fs = std::filesystem;

TEST(RuntimeDir, CreatesParentsPrivatelyAndAcceptsExistingFolder) {
    TempDir t;
    auto dir = (t / "a" / "b" / "c").string();
    ASSERT_TRUE(create_private_runtime_dir(dir));
    ASSERT_TRUE(create_private_runtime_dir(dir));
    struct stat st{};
    ASSERT_EQ(::stat((t / "a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(RuntimeDir, FileInTheWayFails) {
    TempDir t;
    test::write_file(t / "x", "data");
    auto r = create_private_runtime_dir((t / "x").string());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "无法创建私密运行目录");
}

TEST(RuntimeFile, CreateNewSemantics) {
    TempDir t;
    test::write_file(t / "existing", "old bytes");
    fs::create_symlink(t / "missing-target", t / "dangling");

    struct Case { std::string name; fs::path path; };
    for (const auto& c : {Case{"existing file", t / "existing"}, Case{"dangling link", t / "dangling"},
                          Case{"folder", t.path()}, Case{"missing parent", t / "nope" / "f"}}) {
        auto r = write_runtime_file(c.path.string(), "new");
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), "无法创建运行文件") << c.name;
    }
    EXPECT_EQ(test::read_file(t / "existing"), "old bytes");
    EXPECT_FALSE(fs::exists(t / "missing-target"));
}

TEST(RuntimeFile, WritesWholeBufferPrivatelyAndEmptyBufferMakesEmptyFile) {
    TempDir t;
    std::string big(3 << 20, 'q');
    ASSERT_TRUE(write_runtime_file((t / "big").string(), big));
    EXPECT_EQ(test::read_file(t / "big"), big);
    ASSERT_TRUE(write_runtime_file((t / "empty").string(), ""));
    EXPECT_EQ(fs::file_size(t / "empty"), 0u);
    struct stat st{};
    ASSERT_EQ(::stat((t / "big").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(RuntimeFile, RefusedWriteKeepsCreatedFile) {
    TempDir t;
    // A file-size limit lets the create succeed and refuses the write.
    auto r = [&] {
        test::FileSizeLimit four(4);
        return write_runtime_file((t / "partial").string(), "more than four bytes");
    }();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "无法保存运行文件");
    EXPECT_TRUE(fs::exists(t / "partial"));
}

TEST(ReplaceFile, FailedRenameKeepsOldFileAndLeavesNoTemporary) {
    TempDir t;
    fs::create_directory(t / "target");  // a non-empty folder cannot be renamed over
    test::write_file(t / "target" / "keep", "x");
    auto r = replace_file_atomically((t / "target").string(), "tmp-1.tmp", "new", "rename failed");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "rename failed");
    EXPECT_FALSE(fs::exists(t / "tmp-1.tmp"));
    EXPECT_EQ(test::read_file(t / "target" / "keep"), "x");

    test::write_file(t / "file", "old");
    ASSERT_TRUE(replace_file_atomically((t / "file").string(), "tmp-2.tmp", "new", "rename failed"));
    EXPECT_EQ(test::read_file(t / "file"), "new");
    EXPECT_FALSE(fs::exists(t / "tmp-2.tmp"));
}

TEST(ReplaceFile, RenameErrorCarriesTheSystemsDescription) {
    TempDir t;
    fs::create_directory(t / "target");
    auto r = replace_file_atomically((t / "target").string(), "tmp.tmp", "new", "Cannot save: {}");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Cannot save: Is a directory (os error 21)");
}

TEST(ReadWholeFile, ContentOrTheSystemsError) {
    TempDir t;
    std::string big(200000, 'z');
    big += std::string("\0\xFF", 2);
    test::write_file(t / "f", big);
    auto r = read_whole_file((t / "f").string());
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, big);

    for (const auto& missing : {t / "none", t / "no-folder" / "f"}) {
        auto m = read_whole_file(missing.string());
        ASSERT_FALSE(m);
        EXPECT_EQ(m.error(), std::errc::no_such_file_or_directory);
    }
    auto dir = read_whole_file(t.str());
    ASSERT_FALSE(dir);
    EXPECT_EQ(os_error_text(dir.error()), "Is a directory (os error 21)");
}
