#pragma once
// The country database (MaxMind DB format) that the client carries for its
// cores, linked into the executable by the build.

#include <string>
#include <string_view>

namespace quorvel {

std::string_view embedded_country_database();

// True when the regular file at `path` is, byte for byte, the country database
// that earlier releases wrote into run folders: it holds its records in a
// layout the core does not read (so no GEOIP rule ever matched), and is
// replaced. Any other file is a user's or an administrator's and is kept.
bool is_superseded_country_database(const std::string& path);

}  // namespace quorvel
