#include "platform/net_interface.hpp"

#include <cerrno>
#include <cstring>

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/os_error.hpp"

namespace quorvel::platform {

Result<bool> interface_operational(const std::string& name) {
    if (name.empty() || name.size() >= IFNAMSIZ) return fail(os_error_text(ENODEV));
    if (::if_nametoindex(name.c_str()) == 0) return fail(last_os_error_text());
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(last_os_error_text());
    ifreq request{};
    std::memcpy(request.ifr_name, name.data(), name.size());
    int rc = ::ioctl(fd, SIOCGIFFLAGS, &request);
    int error = errno;
    ::close(fd);
    if (rc != 0) return fail(os_error_text(error));
    // Up alone is the administrative state; running means the carrier is on,
    // which for a TUN device means the core holds it open.
    const auto flags = static_cast<unsigned>(request.ifr_flags);
    return (flags & IFF_UP) != 0 && (flags & IFF_RUNNING) != 0;
}

}  // namespace quorvel::platform
