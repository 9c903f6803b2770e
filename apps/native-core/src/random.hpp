#pragma once
// Randomness from OpenSSL's generator: version 4 UUIDs for file names and the
// controller secret.

#include <string>

namespace quorvel {

// A random version 4 UUID in its 36-character lower-case form.
std::string uuid_v4();

}  // namespace quorvel
