#include "tun.hpp"

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace standin {

namespace {

std::string system_error(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

quorvel::Result<std::unique_ptr<TunDevice>> TunDevice::open(const std::string& name) {
    if (name.empty() || name.size() >= IFNAMSIZ) return quorvel::fail("invalid TUN device name: " + name);
    int fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0) return quorvel::fail(system_error("open /dev/net/tun"));
    ifreq request{};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::memcpy(request.ifr_name, name.data(), name.size());
    if (::ioctl(fd, TUNSETIFF, &request) < 0) {
        auto error = system_error("TUNSETIFF");
        ::close(fd);
        return quorvel::fail(error);
    }
    int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        auto error = system_error("socket");
        ::close(fd);
        return quorvel::fail(error);
    }
    ifreq flags{};
    std::memcpy(flags.ifr_name, name.data(), name.size());
    bool up = ::ioctl(sock, SIOCGIFFLAGS, &flags) == 0;
    if (up) {
        flags.ifr_flags |= IFF_UP;
        up = ::ioctl(sock, SIOCSIFFLAGS, &flags) == 0;
    }
    auto error = up ? std::string() : system_error("SIOCSIFFLAGS");
    ::close(sock);
    if (!up) {
        ::close(fd);
        return quorvel::fail(error);
    }
    return std::unique_ptr<TunDevice>(new TunDevice(fd, name));
}

TunDevice::~TunDevice() { ::close(fd_); }

}  // namespace standin
