#include <algorithm>
#include <cerrno>
#include <cstring>
#include <regex>
#include <string>

#include <sys/stat.h>

#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/admin.hpp"
#include "platform/files.hpp"
#include "platform/ip_address.hpp"
#include "platform/lan_address.hpp"
#include "platform/loopback_listener.hpp"
#include "platform/memory.hpp"
#include "platform/net_interface.hpp"
#include "platform/os_error.hpp"
#include "temp_dir.hpp"

using namespace quorvel::platform;

TEST(OsErrorText, SystemMessageThenTheCode) {
    struct Case {
        int code;
        std::string text;
    };
    const std::vector<Case> cases = {
        {ENOENT, "No such file or directory (os error 2)"},
        {EACCES, "Permission denied (os error 13)"},
        {ECONNREFUSED, "Connection refused (os error 111)"},
    };
    for (const auto& c : cases) EXPECT_EQ(os_error_text(c.code), c.text);
    // An unknown code still gets the system's words and the number.
    EXPECT_TRUE(os_error_text(99999).ends_with(" (os error 99999)"));
    errno = EEXIST;
    EXPECT_EQ(last_os_error_text(), "File exists (os error 17)");
}

TEST(InterfaceStatus, LoopbackIsUpAndAMissingNameIsAnError) {
    auto lo = interface_operational("lo");
    ASSERT_TRUE(lo) << lo.error();
    EXPECT_TRUE(*lo);

    for (const std::string name : {"quorvel-none0", "", "a-name-longer-than-the-limit"}) {
        SCOPED_TRACE(name);
        auto missing = interface_operational(name);
        ASSERT_FALSE(missing);
        EXPECT_TRUE(std::regex_match(missing.error(), std::regex(".+ \\(os error \\d+\\)")));
    }
}

TEST(InterfaceStatus, ATunDeviceThatIsNotUpIsNotOperational) {
    // A TUN device as a core creates it, before it is brought up. It carries
    // no address and no route, and goes away with the descriptor.
    int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0) GTEST_SKIP() << "no TUN device here";
    ifreq request{};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(request.ifr_name, "Quorvel-test0", IFNAMSIZ - 1);
    if (::ioctl(fd, TUNSETIFF, &request) != 0) {
        ::close(fd);
        GTEST_SKIP() << "no right to create a TUN device";
    }
    auto status = interface_operational(request.ifr_name);
    ::close(fd);
    ASSERT_TRUE(status) << status.error();
    EXPECT_FALSE(*status);
}

TEST(AdministratorTest, RootHasTheRightAndAnInstalledTestReplacesTheAnswer) {
    if (::geteuid() == 0) {
        EXPECT_TRUE(system_is_administrator());
    }

    auto previous = replace_administrator_test([] { return false; });
    EXPECT_FALSE(is_administrator());
    replace_administrator_test([] { return true; });
    EXPECT_TRUE(is_administrator());
    replace_administrator_test(previous);
    EXPECT_EQ(is_administrator(), system_is_administrator());
}

TEST(AdministratorTestDeathTest, AnOrdinaryUserIsNoAdministrator) {
    if (::geteuid() != 0) {
        EXPECT_FALSE(system_is_administrator());
        return;
    }
    // Dropping root in a child takes every capability with it.
    EXPECT_EXIT(
        {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
            ::_exit(system_is_administrator() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}

TEST(WorkingSet, OwnProcessHasOneAndAMissingProcessHasNone) {
    auto own = current_process_working_set();
    ASSERT_TRUE(own.has_value());
    EXPECT_GT(*own, 1024u * 1024u);
    auto by_id = process_working_set(static_cast<ProcessId>(::getpid()));
    ASSERT_TRUE(by_id.has_value());
    EXPECT_GT(*by_id, 0u);
    EXPECT_FALSE(process_working_set(0x7FFFFFF0u).has_value());
}

TEST(LanAddress, LoopbackAndUnspecifiedAddressesAreNoLanAddress) {
    struct Case {
        std::array<std::uint8_t, 4> octets;
        std::optional<std::string> text;
    };
    const std::vector<Case> cases = {
        {{192, 168, 1, 20}, "192.168.1.20"},
        {{10, 0, 0, 1}, "10.0.0.1"},
        {{172, 16, 255, 254}, "172.16.255.254"},
        {{127, 0, 0, 1}, std::nullopt},
        {{127, 1, 2, 3}, std::nullopt},
        {{0, 0, 0, 0}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(lan_address_text(c.octets), c.text);

    // Whatever this machine's routes are, the probe gives a usable address or
    // none.
    auto found = find_lan_address();
    if (found) {
        EXPECT_TRUE(std::regex_match(*found, std::regex(R"(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3})")));
        EXPECT_FALSE(found->starts_with("127."));
        EXPECT_NE(*found, "0.0.0.0");
    }
}

TEST(LoopbackListener, TwoOpenListenersHaveDifferentPorts) {
    auto a = LoopbackListener::open();
    auto b = LoopbackListener::open();
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->port() && b->port());
    EXPECT_NE(*a->port(), 0);
    EXPECT_NE(*a->port(), *b->port());
}

TEST(IpAddressText, TheWholeTextIsReadAndWrittenBackInTheUsualForm) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        std::optional<std::string> normal;  // empty: no address
        bool loopback = false;
    };
    const std::vector<Case> cases = {
        {"1.1.1.1", "1.1.1.1"},
        {"127.0.0.1", "127.0.0.1", true},
        {"127.255.0.9", "127.255.0.9", true},
        {"0.0.0.0", "0.0.0.0"},
        {"::1", "::1", true},
        {"0:0:0:0:0:0:0:1", "::1", true},
        {"::", "::"},
        {"2606:4700:0:0::1111", "2606:4700::1111"},
        {"2001:DB8::A", "2001:db8::a"},
        {"::ffff:127.0.0.2", "::ffff:127.0.0.2", true},
        {"::ffff:1.2.3.4", "::ffff:1.2.3.4"},
        // not the standard text forms
        {"", std::nullopt},
        {"127.1", std::nullopt},
        {"1.1.1.1:53", std::nullopt},
        {"[::1]", std::nullopt},
        {"fe80::1%eth0", std::nullopt},
        {"localhost", std::nullopt},
        {" 1.1.1.1", std::nullopt},
        // every byte counts: a C reader would stop at the NUL
        {"1.1.1.1\0evil"s, std::nullopt},
        {"127.0.0.1\0"s, std::nullopt},
        {"::1\0"s, std::nullopt},
        {"1.1.1.1\n", std::nullopt},
        {"\x01::1", std::nullopt},
        {"1.1.1.1\x7F", std::nullopt},
    };
    for (const auto& c : cases) {
        auto ip = parse_ip_address(c.text);
        ASSERT_EQ(ip.has_value(), c.normal.has_value()) << testing::PrintToString(c.text);
        if (!ip) continue;
        EXPECT_EQ(ip_address_text(*ip), *c.normal) << c.text;
        EXPECT_EQ(is_loopback_address(*ip), c.loopback) << c.text;
    }
}

TEST(PrivateFiles, ReusedFileGetsThePrivateModeAndReadsAreCapped) {
    quorvel::test::TempDir dir;
    const std::string folder = dir.str();
    const std::string path = folder + "/f";

    // A file an earlier writer left readable by everyone is emptied, reused
    // and made private again.
    ASSERT_EQ(::close(::open(path.c_str(), O_WRONLY | O_CREAT, 0644)), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    {
        auto file = WriteFile::create_or_truncate(path);
        ASSERT_TRUE(file);
        EXPECT_FALSE(file->write_all("0123456789"));
        EXPECT_FALSE(file->flush_to_disk());
        EXPECT_FALSE(file->close());
    }
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(WriteFile::create_new(path).error(), std::errc::file_exists);

    EXPECT_EQ(*read_file(path), "0123456789");
    EXPECT_EQ(*read_file_capped(path, 4), "01234");
    EXPECT_EQ(*read_file_capped(path, 10), "0123456789");
    EXPECT_EQ(*read_file_capped(path, 0), "0");

    EXPECT_FALSE(replace_file(path, folder + "/g"));
    auto names = list_folder(folder);
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, std::vector<std::string>{"g"});
    EXPECT_FALSE(remove_file(folder + "/g"));
    EXPECT_EQ(remove_file(folder + "/g"), std::errc::no_such_file_or_directory);
    EXPECT_EQ(read_file(folder + "/g").error(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(list_folder(folder + "/g").error(), std::errc::no_such_file_or_directory);
    EXPECT_EQ(create_private_folder(folder), std::errc::file_exists);
    EXPECT_FALSE(create_private_folder(folder + "/d"));
    ASSERT_EQ(::stat((folder + "/d").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}
