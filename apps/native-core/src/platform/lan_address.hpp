#pragma once
// The computer's address on its local network: the local address that the
// system would use toward a private-range host.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace quorvel::platform {

// Binds a UDP socket to 0.0.0.0:0 and connects it to 192.168.255.254:9 (a
// connected UDP socket only picks its route; nothing is sent), then reads the
// local address. Empty on any failure and for addresses lan_address_text
// refuses.
std::optional<std::string> find_lan_address();

// Dotted-decimal text of an IPv4 address, or empty for 0.0.0.0 and for any
// address in 127.0.0.0/8, which are no LAN address.
inline std::optional<std::string> lan_address_text(const std::array<std::uint8_t, 4>& octets) {
    if (octets[0] == 127) return std::nullopt;
    if (octets == std::array<std::uint8_t, 4>{0, 0, 0, 0}) return std::nullopt;
    return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." +
           std::to_string(octets[2]) + "." + std::to_string(octets[3]);
}

}  // namespace quorvel::platform
