#pragma once
// SHA-256 from OpenSSL, in the lower-case hexadecimal form stored and compared.

#include <string>
#include <string_view>

namespace quorvel {

std::string sha256_hex(std::string_view bytes);

}  // namespace quorvel
