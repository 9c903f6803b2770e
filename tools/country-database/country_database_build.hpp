#pragma once
// Builds the country database the proxy cores read: the country of each IP
// range of the registries' data (CSV rows "first,last,CC") as records
// {"country": {"iso_code", "names"}} with the region names in eight languages.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::country_db {

inline constexpr std::array<std::string_view, 8> kLanguages = {"de", "en",    "es", "fr",
                                                               "ja", "pt-BR", "ru", "zh-CN"};

// Neither a MaxMind type (the data is not theirs) nor one of the types the
// core reads in another record layout; "Country" tells readers the layout.
inline constexpr std::string_view kDatabaseType = "Quorvel-Country";

// Space that belongs to no country: private, shared, loopback, link-local,
// documentation, benchmarking, multicast and reserved networks. The data gives
// some of them a country (192.168.0.0/16 as AU, 2001:db8::/32 as JP), which
// would send local traffic down a country's rule; they are left out.
inline constexpr std::array<std::string_view, 22> kNetworksOfNoCountry = {
    "0.0.0.0/8",      "10.0.0.0/8",      "100.64.0.0/10",   "127.0.0.0/8",     "169.254.0.0/16",
    "172.16.0.0/12",  "192.0.0.0/24",    "192.0.2.0/24",    "192.168.0.0/16",  "198.18.0.0/15",
    "198.51.100.0/24", "203.0.113.0/24", "224.0.0.0/4",     "240.0.0.0/4",     "::1/128",
    "64:ff9b:1::/48", "100::/64",        "2001:db8::/32",   "3fff::/20",       "fc00::/7",
    "fe80::/10",      "ff00::/8",
};

// The attribution the data's licence asks for, carried in the database's
// description too.
inline constexpr std::string_view kAttribution =
    "IP country data: ip-location-db geo-whois-asn-country, built from the WHOIS and "
    "IP-ASN-country data of the five regional internet registries, published by the "
    "Number Resource Organization (NRO, nro.net) under the Creative Commons Attribution "
    "4.0 International licence, and from providers' geofeeds. Region names: Unicode CLDR "
    "through ICU.";

// The region's display names in the languages of kLanguages, in that order:
// ICU's short form ("Hong Kong", not "Hong Kong SAR China") unless that is an
// abbreviation ("US", "UK"), then the standard form. A code ICU has no name
// for is an error.
std::expected<std::vector<std::string>, std::string> region_names(std::string_view code);

// "YYYYMMDDHH" in UTC, the form that dates the registry data, as Unix seconds.
std::expected<std::uint64_t, std::string> epoch_of_data_date(std::string_view date);

// The whole database file from the IPv4 and the IPv6 CSV text. Where rows
// share addresses, the later row gives their country (the data carves
// exceptions out of a wider range after it); kNetworksOfNoCountry get none.
// A line that does not read or a
// range that ends before it starts fails the build with the file and line
// named.
std::expected<std::string, std::string> build_country_database(std::string_view ipv4_csv,
                                                               std::string_view ipv6_csv,
                                                               std::uint64_t build_epoch);

}  // namespace quorvel::country_db
