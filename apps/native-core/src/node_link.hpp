#pragma once
// The proxy description of the transport policy (a share link or a single
// proxy in the Clash configuration format) turned into a runtime
// configuration whose only outbound is that proxy, named "Internal API", in
// the select group "Internal". Reads no file, network or clock.

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "common.hpp"

namespace quorvel {

inline constexpr std::size_t kMaxNodeLinkBytes = 32768;

// The generator's YAML text, or one of the parser's fixed messages.
Result<std::string> parse_node_link(std::string_view text);

// The proxy entry alone, before it is wrapped and checked by the generator.
Result<nlohmann::json> node_link_entry(std::string_view text);

// Standard or URL-safe base64, padded or not; the bytes must be UTF-8.
// Failure: "Invalid proxy link".
Result<std::string> decode_base64_any(std::string_view text);

// "%" and two hexadecimal digits become a byte; the rest stays; invalid
// UTF-8 becomes U+FFFD.
std::string percent_decode_lossy(std::string_view text);

// Adds the transport keys of `network` ("", "tcp", "ws", "grpc") to the entry.
// Failure: "Use a Clash mapping for this transport".
Status apply_transport_options(nlohmann::json& entry, std::string_view network, std::string_view path,
                               std::string_view host);

}  // namespace quorvel
