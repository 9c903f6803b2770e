#pragma once
// Strict base64 (RFC 4648): the standard or the URL-safe alphabet, with the
// exact padding the length needs or none at all, and zero bits where a short
// last group carries no byte. Anything else is no base64 text.
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

std::optional<std::string> decode_base64(std::string_view text, bool url_safe, bool padded);

}  // namespace quorvel
