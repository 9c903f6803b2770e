#pragma once
// IP addresses read from text and written back, as settings, origins and the
// network diagnosis need them.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::platform {

struct IpAddress {
    bool v6 = false;
    // An IPv4 address fills the first four bytes.
    std::array<unsigned char, 16> bytes{};
};

// The whole text as an address in standard text form: IPv4 dotted decimal, or
// IPv6 text with or without an embedded IPv4 part; no brackets, port or zone.
// Every byte counts: a text holding a NUL, a control character or anything
// else these forms do not use is no address.
std::optional<IpAddress> parse_ip_address(std::string_view text);

// The address in its usual text form (IPv6 shortened, in lower case).
std::string ip_address_text(const IpAddress& address);

// 127.0.0.0/8, ::1, or an IPv4-mapped address in 127.0.0.0/8.
bool is_loopback_address(const IpAddress& address);

}  // namespace quorvel::platform
