// The country database the cores read, checked with libmaxminddb: the writer
// on small inputs, and the embedded database against the data it was built
// from.

#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <maxminddb.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "country_database.hpp"
#include "country_database_build.hpp"
#include "temp_dir.hpp"

using namespace quorvel;
using quorvel::test::TempDir;
namespace fs = std::filesystem;

namespace {

const fs::path kData = fs::path(QUORVEL_SOURCE_DIR) / "third_party/npm/node_modules/@ip-location-db/geo-whois-asn-country";

// A database opened by libmaxminddb from bytes (it reads files only).
class Reader {
public:
    explicit Reader(std::string_view bytes) {
        test::write_file(dir_ / "db.mmdb", std::string(bytes));
        status_ = MMDB_open((dir_ / "db.mmdb").c_str(), MMDB_MODE_MMAP, &db_);
    }
    ~Reader() {
        if (status_ == MMDB_SUCCESS) MMDB_close(&db_);
    }
    bool ok() const { return status_ == MMDB_SUCCESS; }
    const MMDB_metadata_s& metadata() const { return db_.metadata; }

    // The text under `path` for `address`; none when the address has no
    // record or the record lacks the path.
    std::optional<std::string> text(const std::string& address, std::vector<const char*> path) {
        int gai_error = 0;
        int mmdb_error = 0;
        MMDB_lookup_result_s found = MMDB_lookup_string(&db_, address.c_str(), &gai_error, &mmdb_error);
        if (gai_error != 0 || mmdb_error != MMDB_SUCCESS || !found.found_entry) return std::nullopt;
        path.push_back(nullptr);
        MMDB_entry_data_s data;
        if (MMDB_aget_value(&found.entry, &data, path.data()) != MMDB_SUCCESS || !data.has_data ||
            data.type != MMDB_DATA_TYPE_UTF8_STRING) {
            return std::nullopt;
        }
        return std::string(data.utf8_string, data.data_size);
    }
    std::optional<std::string> code(const std::string& address) { return text(address, {"country", "iso_code"}); }

private:
    TempDir dir_;
    MMDB_s db_{};
    int status_ = MMDB_FILE_OPEN_ERROR;
};

std::string build(const std::string& ipv4, const std::string& ipv6) {
    auto built = country_db::build_country_database(ipv4, ipv6, 1781722800);
    EXPECT_TRUE(built) << built.error();
    return built.value_or("");
}

TEST(CountryDatabaseWriter, RangesLandOnTheirAddressesAndLaterRowsCarveOutOfEarlierOnes) {
    const std::string ipv4 =
        "1.0.0.1,1.0.0.6,AU\n"
        "2.0.0.0,2.255.255.255,FR\r\n"
        "2.1.0.0,2.1.0.255,DE\n"
        "\n"
        "192.168.0.0,192.168.255.255,AU\n"
        "223.255.255.255,223.255.255.255,US\n";
    const std::string ipv6 =
        "2001:200::,2001:200::ffff,JP\n"
        "2001:200:1::1,2001:200:1::1,KR\n"
        "2001:200:2::,2001:200:2:ffff:ffff:ffff:ffff:ffff,NL\n"
        "2001:200:2::8,2001:200:2:0:ffff:ffff:ffff:ffff,BE\n"
        "2001:db8::,2001:db8::ffff,JP\n"
        "fbff:ffff:ffff:ffff:ffff:ffff:ffff:fff0,fbff:ffff:ffff:ffff:ffff:ffff:ffff:ffff,GB\n";
    Reader db(build(ipv4, ipv6));
    ASSERT_TRUE(db.ok());
    struct Case {
        const char* address;
        std::optional<std::string> code;
    };
    const Case cases[] = {
        {"1.0.0.0", std::nullopt},
        {"1.0.0.1", "AU"},
        {"1.0.0.6", "AU"},
        {"1.0.0.7", std::nullopt},
        {"::1.0.0.3", "AU"},  // IPv4 lives under ::/96 of the IPv6 tree
        {"2.0.0.0", "FR"},
        {"2.0.255.255", "FR"},
        {"2.1.0.0", "DE"},
        {"2.1.0.255", "DE"},
        {"2.1.1.0", "FR"},
        {"2.255.255.255", "FR"},
        {"3.0.0.0", std::nullopt},
        {"192.168.1.1", std::nullopt},  // private space belongs to no country
        {"223.255.255.254", std::nullopt},
        {"223.255.255.255", "US"},
        {"2001:200::", "JP"},
        {"2001:200::ffff", "JP"},
        {"2001:200::1:0", std::nullopt},
        {"2001:200:1::", std::nullopt},
        {"2001:200:1::1", "KR"},
        {"2001:200:1::2", std::nullopt},
        {"2001:200:2::7", "NL"},
        {"2001:200:2::8", "BE"},
        {"2001:200:2:0:ffff:ffff:ffff:ffff", "BE"},
        {"2001:200:2:1::", "NL"},
        {"2001:db8::1", std::nullopt},  // documentation space
        {"fbff:ffff:ffff:ffff:ffff:ffff:ffff:ffef", std::nullopt},
        {"fbff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(db.code(c.address), c.code) << c.address;

    // The same input gives the same bytes.
    EXPECT_EQ(build(ipv4, ipv6), build(ipv4, ipv6));
}

TEST(CountryDatabaseWriter, RegionNamesAreTheShortFormsUnlessThoseAreAbbreviations) {
    Reader db(build("1.0.0.0,1.0.0.255,US\n2.0.0.0,2.0.0.255,HK\n3.0.0.0,3.0.0.255,GB\n4.0.0.0,4.0.0.255,CN\n", ""));
    ASSERT_TRUE(db.ok());
    struct Case {
        const char* address;
        const char* language;
        const char* name;
    };
    const Case cases[] = {
        {"1.0.0.1", "en", "United States"},
        {"1.0.0.1", "de", "Vereinigte Staaten"},
        {"1.0.0.1", "zh-CN", "美国"},
        {"2.0.0.1", "en", "Hong Kong"},
        {"2.0.0.1", "zh-CN", "香港"},
        {"3.0.0.1", "en", "United Kingdom"},
        {"4.0.0.1", "ja", "中国"},
        {"4.0.0.1", "pt-BR", "China"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(db.text(c.address, {"country", "names", c.language}), c.name) << c.address << " " << c.language;
    }
}

TEST(CountryDatabaseWriter, InputThatDoesNotReadNamesItsFileAndLine) {
    struct Case {
        std::string ipv4;
        std::string ipv6;
        std::string message;
    };
    const std::string good = "1.0.0.0,1.0.0.255,AU\n";
    const Case cases[] = {
        {good + "1.0.1.0,1.0.1.255\n", "", "IPv4 data, line 2: not three fields"},
        {good + "1.0.1.0,1.0.1.255,AU,x\n", "", "IPv4 data, line 2: not three fields"},
        {good + "1.0.1.9,1.0.1.0,AU\n", "", "IPv4 data, line 2: the range ends before it starts"},
        {good + "1.0.1.0,1.0.1.255,au\n", "", "IPv4 data, line 2: not a two-letter country code: au"},
        {good + "1.0.1.0,1.0.256.0,AU\n", "", "IPv4 data, line 2: not an IPv4 address: 1.0.256.0"},
        {good, "2001:db8::,1.0.0.1,JP\n", "IPv6 data, line 1: not an IPv6 address: 1.0.0.1"},
        {good, "2001:db8::, 2001:db8::1,JP\n", "IPv6 data, line 1: not an IPv6 address:  2001:db8::1"},
        {"1.0.0.0,1.0.0.255,QQ\n", "", "no de name for QQ"},
    };
    for (const auto& c : cases) {
        auto built = country_db::build_country_database(c.ipv4, c.ipv6, 0);
        ASSERT_FALSE(built) << c.message;
        EXPECT_EQ(built.error(), c.message);
    }
}

TEST(CountryDatabaseWriter, DataDatesBecomeUnixSeconds) {
    struct Case {
        const char* date;
        std::optional<std::uint64_t> seconds;
    };
    const Case cases[] = {
        {"1970010100", 0},          {"2026061719", 1781722800}, {"2024022923", 1709247600},
        {"2025022900", std::nullopt}, {"2026061724", std::nullopt}, {"2026131700", std::nullopt},
        {"202606171", std::nullopt},  {"2026-06-17", std::nullopt},
    };
    for (const auto& c : cases) {
        auto seconds = country_db::epoch_of_data_date(c.date);
        EXPECT_EQ(seconds ? std::optional<std::uint64_t>(*seconds) : std::nullopt, c.seconds) << c.date;
    }
}

// --- the embedded database -------------------------------------------------

struct Row {
    std::string first;
    std::string last;
    std::string code;
    unsigned char start[16];
};

std::vector<Row> rows_of(const std::string& csv, bool ipv6) {
    std::vector<Row> rows;
    std::size_t at = 0;
    while (at < csv.size()) {
        std::size_t end = csv.find('\n', at);
        if (end == std::string::npos) end = csv.size();
        std::string line = csv.substr(at, end - at);
        at = end + 1;
        if (line.empty()) continue;
        const auto a = line.find(',');
        const auto b = line.find(',', a + 1);
        Row row{line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1), {}};
        ::inet_pton(ipv6 ? AF_INET6 : AF_INET, row.first.c_str(), row.start);
        rows.push_back(std::move(row));
    }
    return rows;
}

int compare(const unsigned char* a, const unsigned char* b, bool ipv6) { return std::memcmp(a, b, ipv6 ? 16 : 4); }

bool of_no_country(const unsigned char* address, bool ipv6) {
    for (std::string_view network : country_db::kNetworksOfNoCountry) {
        const std::string text(network);
        const auto slash = text.find('/');
        if ((text.find(':') != std::string::npos) != ipv6) continue;
        unsigned char start[16] = {};
        ::inet_pton(ipv6 ? AF_INET6 : AF_INET, text.substr(0, slash).c_str(), start);
        int bits = std::stoi(text.substr(slash + 1));
        bool inside = true;
        for (int i = 0; i < bits && inside; ++i) {
            const unsigned char mask = static_cast<unsigned char>(0x80 >> (i % 8));
            inside = (address[i / 8] & mask) == (start[i / 8] & mask);
        }
        if (inside) return true;
    }
    return false;
}

// The country the data gives `address` of row `i`: the rows are sorted by
// their first address and a later row carves its range out of earlier ones,
// so it is the last row from i on that holds the address (none in the
// space of no country).
std::optional<std::string> expected_code(const std::vector<Row>& rows, std::size_t i, const std::string& address,
                                         bool ipv6) {
    unsigned char x[16] = {};
    ::inet_pton(ipv6 ? AF_INET6 : AF_INET, address.c_str(), x);
    if (of_no_country(x, ipv6)) return std::nullopt;
    std::string code = rows[i].code;
    for (std::size_t j = i + 1; j < rows.size() && compare(rows[j].start, x, ipv6) <= 0; ++j) {
        unsigned char last[16] = {};
        ::inet_pton(ipv6 ? AF_INET6 : AF_INET, rows[j].last.c_str(), last);
        if (compare(last, x, ipv6) >= 0) code = rows[j].code;
    }
    return code;
}

class EmbeddedCountryDatabase : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ipv4_text_ = new std::string(test::read_file(kData / "geo-whois-asn-country-ipv4.csv"));
        ipv6_text_ = new std::string(test::read_file(kData / "geo-whois-asn-country-ipv6.csv"));
    }
    static void TearDownTestSuite() {
        delete ipv4_text_;
        delete ipv6_text_;
    }
    static std::string* ipv4_text_;
    static std::string* ipv6_text_;
};
std::string* EmbeddedCountryDatabase::ipv4_text_ = nullptr;
std::string* EmbeddedCountryDatabase::ipv6_text_ = nullptr;

TEST_F(EmbeddedCountryDatabase, MetadataDescribesACountryDatabaseInEightLanguages) {
    Reader db(embedded_country_database());
    ASSERT_TRUE(db.ok());
    const auto& meta = db.metadata();
    EXPECT_EQ(std::string(meta.database_type), "Quorvel-Country");
    EXPECT_EQ(meta.ip_version, 6);
    EXPECT_EQ(meta.record_size, 24);
    EXPECT_EQ(meta.binary_format_major_version, 2);
    EXPECT_EQ(meta.binary_format_minor_version, 0);
    std::vector<std::string> languages;
    for (std::size_t i = 0; i < meta.languages.count; ++i) languages.emplace_back(meta.languages.names[i]);
    EXPECT_EQ(languages, (std::vector<std::string>{"de", "en", "es", "fr", "ja", "pt-BR", "ru", "zh-CN"}));
    ASSERT_EQ(meta.description.count, 1u);
    EXPECT_EQ(std::string(meta.description.descriptions[0]->language), "en");
    EXPECT_EQ(std::string(meta.description.descriptions[0]->description), country_db::kAttribution);

    // Dated by the data, not by the build.
    auto manifest = nlohmann::json::parse(test::read_file(kData / "package.json"));
    const std::string version = manifest["version"];
    EXPECT_EQ(meta.build_epoch, country_db::epoch_of_data_date(version.substr(version.rfind('.') + 1)).value());
}

TEST_F(EmbeddedCountryDatabase, TheFirstAndLastAddressOfSampledRangesGiveTheirCountry) {
    Reader db(embedded_country_database());
    ASSERT_TRUE(db.ok());
    for (bool ipv6 : {false, true}) {
        const auto rows = rows_of(ipv6 ? *ipv6_text_ : *ipv4_text_, ipv6);
        ASSERT_GT(rows.size(), 10000u);
        std::size_t checked = 0;
        std::vector<std::size_t> sample;
        for (std::size_t i = 0; i < rows.size(); i += 97) sample.push_back(i);
        sample.push_back(rows.size() - 1);
        for (std::size_t i : sample) {
            for (const std::string& address : {rows[i].first, rows[i].last}) {
                EXPECT_EQ(db.code(address), expected_code(rows, i, address, ipv6)) << address;
                ++checked;
            }
        }
        EXPECT_GT(checked, 2000u);
    }
    // Addresses that no registry gives a country have none.
    for (const char* address : {"127.0.0.1", "10.1.2.3", "172.20.0.1", "192.168.0.1", "203.0.113.9", "::1",
                                "fe80::1", "fd00::1", "2001:db8::1"}) {
        EXPECT_EQ(db.code(address), std::nullopt) << address;
    }
}

TEST_F(EmbeddedCountryDatabase, EveryCountryOfTheDataHasNamesInTheEightLanguages) {
    Reader db(embedded_country_database());
    ASSERT_TRUE(db.ok());
    std::set<std::string> codes;
    std::set<std::string> named;
    for (bool ipv6 : {false, true}) {
        const auto rows = rows_of(ipv6 ? *ipv6_text_ : *ipv4_text_, ipv6);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            codes.insert(rows[i].code);
            if (named.contains(rows[i].code) || expected_code(rows, i, rows[i].first, ipv6) != rows[i].code) continue;
            for (std::string_view language : country_db::kLanguages) {
                const std::string lang(language);
                auto name = db.text(rows[i].first, {"country", "names", lang.c_str()});
                ASSERT_TRUE(name.has_value()) << rows[i].code << " " << lang;
                EXPECT_FALSE(name->empty()) << rows[i].code << " " << lang;
                EXPECT_NE(*name, rows[i].code) << lang;
            }
            named.insert(rows[i].code);
        }
    }
    EXPECT_EQ(named, codes);
    EXPECT_GT(codes.size(), 200u);
}

TEST_F(EmbeddedCountryDatabase, IsWhatTheSameDataBuildsAgainByteForByte) {
    auto manifest = nlohmann::json::parse(test::read_file(kData / "package.json"));
    const std::string version = manifest["version"];
    auto epoch = country_db::epoch_of_data_date(version.substr(version.rfind('.') + 1));
    ASSERT_TRUE(epoch);
    auto again = country_db::build_country_database(*ipv4_text_, *ipv6_text_, *epoch);
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(*again == embedded_country_database());
}

TEST(CountryDatabaseNotice, NamesTheDataAndItsLicence) {
    const std::string notice = test::read_file(fs::path(QUORVEL_SOURCE_DIR) / "third_party/npm/NOTICE.md");
    for (const char* needed : {"Number Resource Organization", "nro.net",
                               "Creative Commons Attribution 4.0 International", "geo-whois-asn-country",
                               "Unicode"}) {
        EXPECT_NE(notice.find(needed), std::string::npos) << needed;
    }
    for (const char* needed : {"Number Resource Organization", "nro.net", "Creative Commons Attribution 4.0"}) {
        EXPECT_NE(country_db::kAttribution.find(needed), std::string_view::npos) << needed;
    }
}

}  // namespace
