#pragma once
// The country database (MaxMind DB format) that the client carries for its
// cores, linked into the executable by the build.

#include <string_view>

namespace quorvel {

std::string_view embedded_country_database();

}  // namespace quorvel
