/*
 * Starts small shell scripts in place of the core and checks what each start leaves on disk and in
 * the process table. A script receives the run folder as its second argument and the configuration
 * path as its fourth, and reports back through files in that folder. Because it runs on its own, a
 * test polls with eventually() for such a file before reading it. The handle from
 * spawn_core_process stands for both the process and its configuration file, and drop_core_process
 * ends both. The last test kills the client itself, so there the core has to end without any such
 * call.
 */
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core_process.hpp"
#include "country_database.hpp"
#include "file_size_limit.hpp"
#include "scripts.hpp"
#include "temp_dir.hpp"

using namespace quorvel;
using quorvel::test::eventually;
using quorvel::test::TempDir;
using quorvel::test::write_script;
namespace fs = std::filesystem;

namespace {

// No script parses this text; it only has to arrive byte for byte.
constexpr const char* kConfig = "mixed-port: 7890\nmode: rule\n";

// A folder that cannot be opened gives an empty list instead of an exception, because the error
// code is passed in. The start failures below rely on this, as one of their run folders can never
// exist.
std::vector<fs::path> config_files(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        auto name = entry.path().filename().string();
        if (name.starts_with("core-") && name.ends_with(".yaml")) found.push_back(entry.path());
    }
    return found;
}

// Returns 0 when the path cannot be read, which matches no mode expected here. The mask keeps the
// setuid, setgid and sticky bits, so comparing with 0700 also shows that those are clear.
mode_t mode_of(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

}  // namespace

TEST(CoreProcess, StartsWithItsRunFolderDatabaseAndConfigFile) {
    TempDir t;
    // The stand-in records what it was given, then stays until it is ended.
    auto exe = write_script(t / "core.sh",
                            "printf '%s\\n' \"$@\" > \"$2/args.tmp\"\n"
                            "cat \"$4\" > \"$2/seen\"\n"
                            "mv \"$2/args.tmp\" \"$2/args\"\n"
                            "exec sleep 30\n");
    // Neither "data" nor "connection" exists yet, so the start has to create the whole path.
    const fs::path run = t / "data" / "connection";
    auto core = spawn_core_process(exe, run.string(), kConfig);
    ASSERT_TRUE(core) << core.error();
    // The script renames `args` into place last, after `seen` is complete, so once `args` exists
    // both files can be read whole.
    ASSERT_TRUE(eventually([&] { return fs::exists(run / "args"); }));

    const std::string config = core->config_path();
    EXPECT_EQ(fs::path(config).parent_path(), run);
    // The name carries a random UUID of version 4: the third group starts with 4 and the fourth
    // with 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(fs::path(config).filename().string(),
                                 std::regex("core-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.yaml")));
    EXPECT_EQ(test::read_file(run / "args"), "-d\n" + run.string() + "\n-f\n" + config + "\n");
    EXPECT_EQ(test::read_file(run / "seen"), kConfig);
    EXPECT_EQ(mode_of(run), 0700u);
    EXPECT_EQ(mode_of(config), 0600u);
    EXPECT_EQ(mode_of(run / "Country.mmdb"), 0600u);
    // Compared inside EXPECT_TRUE so that a mismatch does not print more than a million bytes of
    // database.
    EXPECT_TRUE(test::read_file(run / "Country.mmdb") == embedded_country_database());
    EXPECT_TRUE(core_process_running(*core));
    auto memory = core_working_set(*core);
    ASSERT_TRUE(memory.has_value());
    EXPECT_GT(*memory, 0u);

    // Read before the handle is moved away, since the id is still needed afterwards.
    const pid_t pid = static_cast<pid_t>(core->process_id());
    drop_core_process(std::move(*core));
    EXPECT_FALSE(fs::exists(config));
    // Dropped means ended and reaped: the id is free.
    EXPECT_EQ(::kill(pid, 0), -1);
    // An ended but unreaped process would still accept signal 0, so ESRCH proves the reaping as
    // well as the end.
    EXPECT_EQ(errno, ESRCH);
}

TEST(CoreProcess, EmbeddedDatabaseIsAMaxMindDatabase) {
    auto db = embedded_country_database();
    ASSERT_GT(db.size(), 1000000u);
    // These bytes open the metadata section of a MaxMind DB file, which sits at its end, hence the
    // search from the back. The last escape stops at \xEF because M is no hex digit.
    const std::string marker = "\xAB\xCD\xEFMaxMind.com";
    EXPECT_NE(db.rfind(marker), std::string_view::npos);
}

TEST(CoreProcess, ExistingCountryDatabaseIsKeptAndAFolderInItsPlaceFails) {
    TempDir t;
    auto exe = write_script(t / "core.sh", "exec sleep 30\n");

    const fs::path kept = t / "kept";
    fs::create_directories(kept);
    test::write_file(kept / "Country.mmdb", "keep me");
    {
        auto core = spawn_core_process(exe, kept.string(), kConfig);
        ASSERT_TRUE(core) << core.error();
    }
    EXPECT_EQ(test::read_file(kept / "Country.mmdb"), "keep me");

    const fs::path blocked = t / "blocked";
    // A folder under the database's name cannot be replaced by a file, so the start must fail, and
    // without leaving a configuration behind.
    fs::create_directories(blocked / "Country.mmdb");
    auto core = spawn_core_process(exe, blocked.string(), kConfig);
    ASSERT_FALSE(core);
    EXPECT_EQ(core.error(), "无法创建运行文件");
    EXPECT_TRUE(config_files(blocked).empty());
}

// Earlier releases wrote a database whose records the core cannot read; that
// one file, and only it, gives way to the database carried now.
TEST(CoreProcess, TheDatabaseOfEarlierReleasesIsReplacedAndAnyOtherKept) {
    TempDir t;
    auto exe = write_script(t / "core.sh", "exec sleep 30\n");
    const std::string earlier = test::read_file(
        fs::path(QUORVEL_SOURCE_DIR) /
        "third_party/npm/node_modules/@ip-location-db/geo-whois-asn-country-mmdb/geo-whois-asn-country.mmdb");
    // Pins the exact input: if the package's file changed, the cases below would no longer test
    // the earlier database, and this line says so first.
    ASSERT_EQ(earlier.size(), 7841291u);
    std::string same_length_other(earlier);
    // Flipping one bit in the middle keeps the length at 7841291, so a check of length alone, or
    // of just the start or end, would wrongly replace this file.
    same_length_other[same_length_other.size() / 2] ^= 1;

    struct Case {
        const char* what;
        std::string existing;
        bool replaced;
    };
    const Case cases[] = {
        {"the earlier release's database", earlier, true},
        {"a file of its length with other bytes", same_length_other, false},
        {"the earlier database with a byte more", earlier + "x", false},
        {"a user's own file", "my own database", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir run;
        test::write_file(run / "Country.mmdb", c.existing);
        // Set explicitly so that the 0600 check below holds for kept files too, whatever the
        // umask.
        fs::permissions(run / "Country.mmdb", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
        auto core = spawn_core_process(exe, run.str(), kConfig);
        ASSERT_TRUE(core) << core.error();
        const std::string now = test::read_file(run / "Country.mmdb");
        EXPECT_EQ(now == embedded_country_database(), c.replaced);
        EXPECT_EQ(now == c.existing, !c.replaced);
        EXPECT_EQ(mode_of(run / "Country.mmdb"), 0600u);
        // No temporary file stays beside it.
        std::size_t files = 0;
        // A forgotten temporary file would make this three.
        for (const auto& entry : fs::directory_iterator(run.path())) files += entry.is_regular_file() ? 1 : 0;
        EXPECT_EQ(files, 2u);  // the database and the running core's configuration
    }
}

TEST(CoreProcess, StartFailuresNameTheSystemErrorAndLeaveNoConfigFile) {
    TempDir t;
    test::write_file(t / "not-executable", "#!/bin/sh\nexit 0\n");
    // With no execute bit set for anyone, Linux refuses to run the file even for root, so the case
    // does not depend on the account.
    fs::permissions(t / "not-executable", fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    test::write_file(t / "plain-file", "x");
    auto exe = write_script(t / "core.sh", "exec sleep 30\n");

    struct Case {
        std::string executable;
        fs::path run;
        std::string message;
    };
    // The first two cases fail when the program is started, with ENOENT (2) and EACCES (13) in the
    // message. The third fails earlier, because no folder can be made below a regular file.
    const std::vector<Case> cases = {
        {(t / "missing" / "mihomo").string(), t / "run-missing",
         "Cannot start Mihomo: No such file or directory (os error 2)"},
        {(t / "not-executable").string(), t / "run-denied",
         "Cannot start Mihomo: Permission denied (os error 13)"},
        {exe, t / "plain-file" / "run", "无法创建私密运行目录"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable);
        auto core = spawn_core_process(c.executable, c.run.string(), kConfig);
        ASSERT_FALSE(core);
        EXPECT_EQ(core.error(), c.message);
        EXPECT_TRUE(config_files(c.run).empty());
    }
}

// A configuration holds the controller secret and proxy passwords: one that
// could not be written whole is not left behind.
TEST(CoreProcess, PartlyWrittenConfigIsRemoved) {
    TempDir t;
    auto exe = write_script(t / "core.sh", "exec sleep 30\n");
    const fs::path run = t / "run";
    fs::create_directory(run);
    // With a database already in place, none has to be written under the size limit, so the
    // failure falls on the configuration.
    test::write_file(run / "Country.mmdb", "kept");

    // The limit lives only inside the lambda, so it no longer hampers the test's own output. The
    // configuration is 25 bytes long and the limit is 8, so writing starts but cannot finish.
    auto core = [&] {
        test::FileSizeLimit eight(8);
        return spawn_core_process(exe, run.string(), "secret: 0123456789abcdef\n");
    }();

    ASSERT_FALSE(core);
    EXPECT_EQ(core.error(), "无法保存运行文件");
    EXPECT_TRUE(config_files(run).empty());
}

TEST(CoreProcess, EachStartWritesAFreshConfigBesideALeftover) {
    TempDir t;
    auto exe = write_script(t / "core.sh", "exec sleep 30\n");
    const fs::path run = t / "run";
    fs::create_directories(run);
    // Has the very form of a generated name, yet later starts may neither reuse it nor clean it
    // up.
    const fs::path leftover = run / "core-00000000-0000-4000-8000-000000000000.yaml";
    test::write_file(leftover, "old");

    auto first = spawn_core_process(exe, run.string(), "first\n");
    auto second = spawn_core_process(exe, run.string(), "second\n");
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(second) << second.error();
    EXPECT_NE(first->config_path(), second->config_path());
    EXPECT_EQ(test::read_file(first->config_path()), "first\n");
    EXPECT_EQ(test::read_file(second->config_path()), "second\n");

    // Removes only the file: the process goes on running and the handle still knows the path.
    remove_core_config(*first);
    EXPECT_FALSE(fs::exists(first->config_path()));
    remove_core_config(*first);  // a second removal is no error
    EXPECT_TRUE(core_process_running(*first));
    EXPECT_EQ(test::read_file(leftover), "old");
}

TEST(CoreProcess, RunningTurnsFalseWhenTheCoreEndsWithoutReapingIt) {
    TempDir t;
    auto crashing = write_script(t / "crash.sh", "exit 3\n");
    auto core = spawn_core_process(crashing, (t / "run").string(), kConfig);
    // The start succeeds although the script exits with 3 at once; only a failure to run the
    // program counts as a start error.
    ASSERT_TRUE(core) << core.error();
    ASSERT_TRUE(eventually([&] { return !core_process_running(*core); }));
    // Asking again changes nothing, and the ended process keeps its id until
    // the handle is dropped, so dropping can never signal a stranger.
    EXPECT_FALSE(core_process_running(*core));
    const pid_t pid = static_cast<pid_t>(core->process_id());
    // Signal 0 still succeeds on an ended process that nobody has reaped, which shows that the
    // polling above did not collect it. After the drop the same call fails.
    EXPECT_EQ(::kill(pid, 0), 0);
    const std::string config = core->config_path();
    drop_core_process(std::move(*core));
    EXPECT_FALSE(fs::exists(config));
    EXPECT_EQ(::kill(pid, 0), -1);
}

TEST(CoreProcess, CoreInheritsNoDescriptorOfTheClient) {
    TempDir t;
    // One descriptor opened the careless way, one the careful way: neither
    // may reach the core.
    const int careless = ::open((t / "session.lock").c_str(), O_RDWR | O_CREAT, 0600);
    const int careful = ::open((t / "other.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(careless, 0);
    ASSERT_GE(careful, 0);
    auto exe = write_script(t / "core.sh",
                            "ls -l /proc/self/fd > \"$2/fds.tmp\"\n"
                            "mv \"$2/fds.tmp\" \"$2/fds\"\n");
    const fs::path run = t / "run";
    auto core = spawn_core_process(exe, run.string(), kConfig);
    ASSERT_TRUE(core) << core.error();
    // Both lock files stay open until the listing is complete; closing them earlier would make the
    // test pass without proving anything.
    ASSERT_TRUE(eventually([&] { return fs::exists(run / "fds"); }));
    ::close(careless);
    ::close(careful);

    std::map<int, std::string> targets;
    std::istringstream lines(test::read_file(run / "fds"));
    std::string line;
    // Picks the number and target from the end of an `ls -l` line, for example 0 and /dev/null
    // from " 0 -> /dev/null". The "total" line does not match.
    std::regex entry(R"( (\d+) -> (.*)$)");
    while (std::getline(lines, line)) {
        std::smatch m;
        if (std::regex_search(line, m, entry)) targets[std::stoi(m[1])] = m[2];
    }
    // Descriptor 1 is not compared because the script redirects it into its own listing file. A
    // descriptor missing from the list reads as an empty text here and fails too.
    EXPECT_EQ(targets[0], "/dev/null");
    EXPECT_EQ(targets[2], "/dev/null");
    for (const auto& [fd, target] : targets) {
        EXPECT_EQ(target.find(".lock"), std::string::npos) << "descriptor " << fd << " -> " << target;
    }
}

TEST(CoreProcessDeathTest, KilledClientLeavesNoCoreRunning) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The client's stand-in runs in a fresh copy of this test program, which
    // shares the folder through the environment.
    std::unique_ptr<TempDir> own;
    std::string folder;
    // The "threadsafe" style runs this test again from its start in the copy. Finding the
    // variable, the copy reuses the folder and leaves `own` empty, so only the first process
    // deletes the folder.
    if (const char* shared = std::getenv("QUORVEL_KILLED_CLIENT_DIR")) {
        folder = shared;
    } else {
        own = std::make_unique<TempDir>();
        folder = own->str();
        ::setenv("QUORVEL_KILLED_CLIENT_DIR", folder.c_str(), 1);
        // `exec` keeps the shell's process id, so the number written by `$$` is also that of the
        // sleeping process.
        write_script(fs::path(folder) / "core.sh",
                     "echo $$ > \"$2/pid.tmp\"\nmv \"$2/pid.tmp\" \"$2/pid\"\nexec sleep 30\n");
    }
    const fs::path run = fs::path(folder) / "run";
    // Orphans of the killed client come to this process, so their end can be
    // seen exactly.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);

    // Exit codes 3 and 4 mark a failed setup and do not match the expected SIGKILL. That signal
    // cannot be caught, so the client runs no cleanup of its own.
    EXPECT_EXIT(
        {
            auto core = spawn_core_process((fs::path(folder) / "core.sh").string(), run.string(), kConfig);
            if (!core) ::_exit(3);
            if (!eventually([&] { return fs::exists(run / "pid"); })) ::_exit(4);
            ::kill(::getpid(), SIGKILL);
        },
        testing::KilledBySignal(SIGKILL), "");
    ::unsetenv("QUORVEL_KILLED_CLIENT_DIR");

    const pid_t core_pid = std::stoi(test::read_file(run / "pid"));
    int status = 0;
    // waitpid can only report the core once it has been handed to this process as its child; until
    // it ends, the call returns something other than its id and the polling goes on.
    const bool ended = eventually([&] { return ::waitpid(core_pid, &status, WNOHANG) == core_pid; });
    // Ends and reaps a surviving core before the assertion leaves the test, so a failure does not
    // leave a sleeping process behind.
    if (!ended) {
        ::kill(core_pid, SIGKILL);
        ::waitpid(core_pid, &status, 0);
    }
    ASSERT_TRUE(ended) << "the core outlived its client";
    EXPECT_TRUE(WIFSIGNALED(status));
    // A script that simply finished its 30 seconds would exit normally, so the signal shows that
    // it was ended.
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
}
