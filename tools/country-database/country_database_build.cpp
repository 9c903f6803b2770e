/*
 * Turns two CSV texts into the bytes of one country database. Both texts are parsed in full before
 * any tree is built, so a malformed line stops the build early. The codes seen in either text then
 * become one record each, and the rows are inserted in order as ranges pointing at those records.
 * The networks of no country are cleared after the last insert, because a later insert would give
 * them a country again. Failures travel up as the error side of std::expected, and the ICU handles
 * behind the region names are opened once and shared between calls.
 */
#include "country_database_build.hpp"

#include <map>
#include <memory>

#include <arpa/inet.h>
#include <unicode/uldnames.h>
#include <unicode/ustring.h>

#include "mmdb_writer.hpp"

namespace quorvel::country_db {

namespace {

using mmdb::Address;
using mmdb::Map;
using mmdb::Value;

// One parsed CSV line, with both ends inclusive. The line number is kept because an insert can
// still fail long after the text was read, and that error has to name its line.
struct Row {
    Address first;
    Address last;
    std::string code;
    std::size_t line;
};

std::expected<Address, std::string> parse_address(std::string_view text, bool ipv6) {
    // inet_pton needs a terminated string, which a view into the CSV text is not.
    const std::string copy(text);
    unsigned char bytes[16] = {};
    if (::inet_pton(ipv6 ? AF_INET6 : AF_INET, copy.c_str(), bytes) != 1) {
        return std::unexpected("not an IPv" + std::string(ipv6 ? "6" : "4") + " address: " + copy);
    }
    Address value = 0;
    for (int i = 0; i < (ipv6 ? 16 : 4); ++i) value = (value << 8) | bytes[i];
    return value;
}

bool country_code(std::string_view text) {
    return text.size() == 2 && text[0] >= 'A' && text[0] <= 'Z' && text[1] >= 'A' && text[1] <= 'Z';
}

// Appends to rows and stops at the first bad line, leaving the rows before it in place. An empty
// text succeeds with no rows.
std::expected<void, std::string> read_rows(std::string_view csv, bool ipv6, std::vector<Row>& rows) {
    const std::string file = ipv6 ? "IPv6 data" : "IPv4 data";
    std::size_t line = 0;
    while (!csv.empty()) {
        // Counted before blank lines are skipped, so the number in an error matches the line in
        // the file.
        ++line;
        const std::size_t end = csv.find('\n');
        std::string_view text = csv.substr(0, end);
        // The last line may lack a newline; the rest then becomes empty and the loop ends after
        // this line.
        csv = end == std::string_view::npos ? std::string_view() : csv.substr(end + 1);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        if (text.empty()) continue;
        auto where = [&](const std::string& what) {
            return std::unexpected(file + ", line " + std::to_string(line) + ": " + what);
        };
        const std::size_t a = text.find(',');
        // When the first comma is missing, b takes npos as well, so the one test below covers zero
        // commas and one comma. A third comma is refused too, since quoting is not supported.
        const std::size_t b = a == std::string_view::npos ? a : text.find(',', a + 1);
        if (b == std::string_view::npos || text.find(',', b + 1) != std::string_view::npos) {
            return where("not three fields");
        }
        auto first = parse_address(text.substr(0, a), ipv6);
        if (!first) return where(first.error());
        auto last = parse_address(text.substr(a + 1, b - a - 1), ipv6);
        if (!last) return where(last.error());
        const std::string_view code = text.substr(b + 1);
        if (!country_code(code)) return where("not a two-letter country code: " + std::string(code));
        if (*first > *last) return where("the range ends before it starts");
        rows.push_back(Row{*first, *last, std::string(code), line});
    }
    return {};
}

// One language's two ICU handles. Either both are set or both are null; region_names relies on
// that to detect a language that failed to open.
struct DisplayNames {
    struct Close {
        void operator()(ULocaleDisplayNames* names) const { uldn_close(names); }
    };
    std::unique_ptr<ULocaleDisplayNames, Close> short_form;
    std::unique_ptr<ULocaleDisplayNames, Close> standard_form;
};

std::expected<std::string, std::string> region_name(ULocaleDisplayNames* names, std::string_view code) {
    UChar buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    const std::string region(code);
    const int32_t length = uldn_regionDisplayName(names, region.c_str(), buffer, 256, &status);
    // A name longer than 256 UTF-16 units is reported by ICU as a failure. One that fits needs at
    // most 3 bytes per unit in UTF-8, 768 in all, so the 1024-byte buffer below is large enough.
    if (U_FAILURE(status) || length <= 0) return std::unexpected(std::string(u_errorName(status)));
    char utf8[1024];
    int32_t written = 0;
    u_strToUTF8(utf8, sizeof utf8, &written, buffer, length, &status);
    if (U_FAILURE(status)) return std::unexpected(std::string(u_errorName(status)));
    return std::string(utf8, static_cast<std::size_t>(written));
}

// True when there is nothing but the capitals A to Z: "US" is one, "Hong Kong" is not. Bytes of
// non-ASCII letters fall outside the range, so names in Japanese or Russian script are never taken
// for abbreviations.
bool abbreviation(std::string_view name) {
    for (char c : name) {
        if (c < 'A' || c > 'Z') return false;
    }
    return true;
}

}  // namespace

std::expected<std::vector<std::string>, std::string> region_names(std::string_view code) {
    // Runs on the first call only. An initializer cannot return an error, so a language that fails
    // is stored with null handles, at the same index as in kLanguages, and reported by the loop
    // below.
    static const auto languages = [] {
        std::vector<DisplayNames> all;
        for (std::string_view language : kLanguages) {
            std::string locale(language);
            // ICU locale names use an underscore: "pt-BR" becomes "pt_BR".
            for (char& c : locale) c = c == '-' ? '_' : c;
            UErrorCode status = U_ZERO_ERROR;
            UDisplayContext short_context[] = {UDISPCTX_LENGTH_SHORT};
            UDisplayContext full_context[] = {UDISPCTX_LENGTH_FULL};
            DisplayNames names;
            names.short_form.reset(uldn_openForContext(locale.c_str(), short_context, 1, &status));
            names.standard_form.reset(uldn_openForContext(locale.c_str(), full_context, 1, &status));
            // Both opens share one status, and ICU functions do nothing once it holds a failure,
            // so this single check covers either of them.
            if (U_FAILURE(status)) names = DisplayNames{};
            all.push_back(std::move(names));
        }
        return all;
    }();
    std::vector<std::string> out;
    for (std::size_t i = 0; i < kLanguages.size(); ++i) {
        const std::string language(kLanguages[i]);
        if (!languages[i].short_form || !languages[i].standard_form) {
            return std::unexpected("ICU has no display names for " + language);
        }
        auto name = region_name(languages[i].short_form.get(), code);
        if (name && abbreviation(*name)) name = region_name(languages[i].standard_form.get(), code);
        if (!name) return std::unexpected("no " + language + " name for " + std::string(code) + ": " + name.error());
        // For a region it does not know, ICU hands back the code itself. Such an answer looks like
        // an abbreviation, goes through the standard form as well, and is rejected here.
        if (*name == code) return std::unexpected("no " + language + " name for " + std::string(code));
        out.push_back(std::move(*name));
    }
    return out;
}

std::expected<std::uint64_t, std::string> epoch_of_data_date(std::string_view date) {
    auto bad = [&] { return std::unexpected("not a date of the form YYYYMMDDHH: " + std::string(date)); };
    if (date.size() != 10) return bad();
    int parts[4] = {};
    const int widths[4] = {4, 2, 2, 2};
    std::size_t at = 0;
    for (int i = 0; i < 4; ++i) {
        // The position runs on across the four fields while j counts the digits within one.
        for (int j = 0; j < widths[i]; ++j, ++at) {
            if (date[at] < '0' || date[at] > '9') return bad();
            parts[i] = parts[i] * 10 + (date[at] - '0');
        }
    }
    const int year = parts[0];
    const unsigned month = static_cast<unsigned>(parts[1]);
    const unsigned day = static_cast<unsigned>(parts[2]);
    const int hour = parts[3];
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const unsigned month_days[] = {31, leap ? 29u : 28u, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked before it indexes month_days. Refusing years before 1970 keeps the
    // result from being negative when it is cast to unsigned.
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > month_days[month - 1] || hour > 23) return bad();
    // Days since 1970-01-01 by the civil-calendar formula.
    const int y = static_cast<int>(month <= 2 ? year - 1 : year);
    // Years are counted from March here, which puts the leap day last. For 2024030112: era 5, yoe
    // 24, doy 0 and doe 8766 give 19783 days, and with the 12 hours 1709294400 seconds.
    const int era = y / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + doe - 719468;
    return static_cast<std::uint64_t>(days * 86400 + hour * 3600);
}

std::expected<std::string, std::string> build_country_database(std::string_view ipv4_csv,
                                                               std::string_view ipv6_csv,
                                                               std::uint64_t build_epoch) {
    std::vector<Row> ipv4;
    std::vector<Row> ipv6;
    if (auto read = read_rows(ipv4_csv, false, ipv4); !read) return std::unexpected(read.error());
    if (auto read = read_rows(ipv6_csv, true, ipv6); !read) return std::unexpected(read.error());

    // One record per country, in code order, so the data section does not
    // depend on the order of the rows.
    std::map<std::string, std::uint32_t> records;
    for (const auto* rows : {&ipv4, &ipv6}) {
        // A code already present is left alone, so each country gets one entry. The 0 is a
        // placeholder until add_record returns the real index.
        for (const Row& row : *rows) records.emplace(row.code, 0);
    }
    mmdb::Writer writer;
    for (auto& [code, record] : records) {
        auto names = region_names(code);
        if (!names) return std::unexpected(names.error());
        Map by_language;
        for (std::size_t i = 0; i < kLanguages.size(); ++i) {
            // region_names answers in the order of kLanguages, so one index pairs a language with
            // its name.
            by_language.emplace_back(std::string(kLanguages[i]), Value{std::move((*names)[i])});
        }
        record = writer.add_record(Value{Map{
            {"country", Value{Map{{"iso_code", Value{code}}, {"names", Value{std::move(by_language)}}}}}}});
    }

    // IPv4 networks live in the IPv6 tree under ::/96, where readers look
    // for an IPv4 address.
    for (const auto& [rows, file] : {std::pair{&ipv4, "IPv4 data"}, std::pair{&ipv6, "IPv6 data"}}) {
        // Row order must be kept: each insert overwrites what earlier ones set for the same
        // addresses. The lookup by code cannot miss, as the map was filled from these same rows.
        for (const Row& row : *rows) {
            if (auto inserted = writer.insert(row.first, row.last, records.at(row.code)); !inserted) {
                return std::unexpected(std::string(file) + ", line " + std::to_string(row.line) + ": " +
                                       inserted.error());
            }
        }
    }

    for (std::string_view network : kNetworksOfNoCountry) {
        const std::size_t slash = network.find('/');
        const bool v6 = network.find(':') != std::string_view::npos;
        auto address = parse_address(network.substr(0, slash), v6);
        if (!address) return std::unexpected(address.error());
        const int prefix = std::stoi(std::string(network.substr(slash + 1)));
        writer.remove(*address, v6 ? prefix : 96 + prefix);
    }

    mmdb::Array languages;
    for (std::string_view language : kLanguages) languages.push_back(Value{std::string(language)});
    return writer.write(Map{
        {"build_epoch", Value{mmdb::Uint64{build_epoch}}},
        {"database_type", Value{std::string(kDatabaseType)}},
        {"description", Value{Map{{"en", Value{std::string(kAttribution)}}}}},
        {"languages", Value{std::move(languages)}},
    });
}

}  // namespace quorvel::country_db
