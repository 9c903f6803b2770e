#include "platform/ip_address.hpp"

#include <algorithm>

#include <arpa/inet.h>

namespace quorvel::platform {

namespace {

bool is_address_character(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '.' || c == ':';
}

}  // namespace

std::optional<IpAddress> parse_ip_address(std::string_view text) {
    // inet_pton reads up to the first NUL, so the text is checked whole first.
    if (text.empty() || !std::all_of(text.begin(), text.end(), is_address_character)) return std::nullopt;
    const std::string z(text);
    IpAddress ip;
    if (z.find(':') == std::string::npos) {
        if (::inet_pton(AF_INET, z.c_str(), ip.bytes.data()) == 1) return ip;
        return std::nullopt;
    }
    ip.v6 = true;
    if (::inet_pton(AF_INET6, z.c_str(), ip.bytes.data()) == 1) return ip;
    return std::nullopt;
}

std::string ip_address_text(const IpAddress& address) {
    char out[INET6_ADDRSTRLEN] = {};
    if (::inet_ntop(address.v6 ? AF_INET6 : AF_INET, address.bytes.data(), out, sizeof out) == nullptr) return {};
    return out;
}

bool is_loopback_address(const IpAddress& address) {
    const auto& b = address.bytes;
    if (!address.v6) return b[0] == 127;
    static constexpr unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (std::equal(b.begin(), b.end(), kLoopback)) return true;
    static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::equal(b.begin(), b.begin() + 12, kMapped) && b[12] == 127;
}

}  // namespace quorvel::platform
