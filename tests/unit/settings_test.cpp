/*
 * Pins down how the core settings turn into JSON and back, how they are kept as settings.json in a
 * given folder, and which values validation refuses. Most cases start from the default record,
 * change a little, and compare a whole record, the exact bytes or an exact error text. Reading and
 * validating are tested apart because reading accepts values, such as an unknown stack, that
 * validation refuses. The tests that touch the disk make their own temporary folders, so no test
 * depends on another having run first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "settings.hpp"
#include "temp_dir.hpp"
#include "core_stores.hpp"

using namespace quorvel;
using quorvel::test::TempDir;
namespace fs = std::filesystem;

namespace {

// The adjacent raw literals join into one line without breaks. The keys stand in record order,
// with stack first, not in alphabetical order. Both the serializer's output and the file left by a
// save are compared with this text, so a changed default, key order or space shows up in both
// tests.
const std::string kDefaultFile =
    R"({"stack":"mixed","mtu":1500,"ipv6":true,"allow_lan":false,"log_level":"warning","delay_timeout":5000,)"
    R"("dns":{"custom":false,"mode":"fake-ip",)"
    R"("nameserver":["https://223.5.5.5/dns-query","https://doh.pub/dns-query","https://dns.alidns.com/dns-query"],)"
    R"("bootstrap":["223.5.5.5","119.29.29.29","114.114.114.114"],)"
    R"("proxy_nameserver":["https://223.5.5.5/dns-query","https://doh.pub/dns-query"],"direct_nameserver":[]}})";

// The names are sorted because directory_iterator promises no order. Only the folder's direct
// entries are listed, so a leftover temporary file from a save would appear as an extra name.
// Iterating a folder that does not exist throws, which is why missing folders are checked with
// fs::exists instead.
std::vector<std::string> entries_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Gives a fresh default record that differs only in what the callback sets, so one case cannot
// leak into the next. The callback runs before this returns and is not kept, so callers may
// capture locals by reference.
CoreSettings with(const std::function<void(CoreSettings&)>& change) {
    CoreSettings s = default_core_settings();
    change(s);
    return s;
}

}  // namespace

// Comparing text rather than parsed values catches changes in key order or spacing that a parse
// would hide.
TEST(CoreSettingsJson, DefaultsWriteExactCompactBytes) {
    auto bytes = core_settings_to_json(default_core_settings());
    // ASSERT leaves the test here on failure, so the dereference below never meets an empty
    // result.
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, kDefaultFile);
    // The built-in lists agree with the record: the first resolver is named by
    // address, the proxy list is the first two.
    const auto dns = default_dns_settings();
    // Taking begin() + 2 needs at least two default nameservers; the default text above lists
    // three.
    EXPECT_EQ(dns.proxy_nameserver, std::vector<std::string>(dns.nameserver.begin(), dns.nameserver.begin() + 2));
}

// The value form iterates its keys alphabetically, while the text form begins with stack. Dumping
// this value would therefore not give the bytes in kDefaultFile, so the two forms cannot stand in
// for each other.
TEST(CoreSettingsJson, ValueFormHasSortedKeys) {
    auto v = core_settings_to_value(default_core_settings());
    ASSERT_TRUE(v);
    std::vector<std::string> keys, dns_keys;
    for (const auto& [k, _] : v->items()) keys.push_back(k);
    for (const auto& [k, _] : (*v)["dns"].items()) dns_keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"allow_lan", "delay_timeout", "dns", "ipv6", "log_level", "mtu", "stack"}));
    EXPECT_EQ(dns_keys, (std::vector<std::string>{"bootstrap", "custom", "direct_nameserver", "mode", "nameserver",
                                                  "proxy_nameserver"}));
    EXPECT_EQ((*v)["mtu"], 1500);
    // An empty list has to stay an empty array. A dropped key would read as null here and fail the
    // comparison.
    EXPECT_EQ((*v)["dns"]["direct_nameserver"], nlohmann::json::array());

    // Text that could not be stored or sent is refused, and the callers' fixed texts replace the reason.
    auto bad = core_settings_to_value(with([](CoreSettings& s) { s.stack = "\xC3"; }));
    // 0xC3 opens a two-byte UTF-8 sequence, and nothing follows it, so the stack string is not
    // valid UTF-8.
    ASSERT_FALSE(bad);
    EXPECT_EQ(settings_read_error(bad.error()), "Cannot read settings");
    EXPECT_EQ(settings_serialize_error(bad.error()), "Cannot serialize settings");
    // The byte 0xFF occurs nowhere in UTF-8. This time the bad string sits in the nested dns
    // record and goes through the text form, so both levels and both forms are covered.
    EXPECT_FALSE(core_settings_to_json(with([](CoreSettings& s) { s.dns.mode = "\xFF"; })));
}

// Reading fills what is absent from the defaults and checks types and integer width, but not
// allowed values: an mtu of 100 is read, while 70000 does not fit in 16 bits and is refused.
TEST(CoreSettingsJson, ReadingTakesDefaultsAndRefusesUnknownKeys) {
    // An empty expected means the text must be refused. Otherwise the whole record is compared, so
    // a field that changes by accident fails the case too.
    struct Case {
        const char* name;
        std::string json;
        std::optional<CoreSettings> expected;
    };
    const auto defaults = default_core_settings();
    // An array fills the fields by position: ["gvisor",1400,false] sets stack, mtu and ipv6 and
    // leaves the rest at their defaults. The record has seven fields and dns has six, so an eighth
    // or a seventh element is refused. Keys must match in case and may appear once, even when a
    // repeat carries the same value.
    const std::vector<Case> cases = {
        {"empty object", "{}", defaults},
        {"empty array", "[]", defaults},
        {"only dns.custom", R"({"dns":{"custom":true}})", with([](CoreSettings& s) { s.dns.custom = true; })},
        {"dns as short array", R"({"dns":[true,"redir-host"]})",
         with([](CoreSettings& s) { s.dns.custom = true, s.dns.mode = "redir-host"; })},
        {"whole record as array", R"(["system",9000,false,true,"debug",1000,[true,"fake-ip",["1.1.1.1"],["8.8.8.8"],[],["9.9.9.9"]]])",
         CoreSettings{"system", 9000, false, true, "debug", 1000,
                      DnsSettings{true, "fake-ip", {"1.1.1.1"}, {"8.8.8.8"}, {}, {"9.9.9.9"}}}},
        {"array of three", R"(["gvisor",1400,false])",
         with([](CoreSettings& s) { s.stack = "gvisor", s.mtu = 1400, s.ipv6 = false; })},
        {"array of eight", R"(["mixed",1500,true,false,"warning",5000,{},1])", std::nullopt},
        {"dns array of seven", R"({"dns":[false,"fake-ip",[],[],[],[],1]})", std::nullopt},
        {"values unchecked", R"({"stack":"foo","mtu":100,"dns":{"nameserver":[]}})",
         with([](CoreSettings& s) { s.stack = "foo", s.mtu = 100, s.dns.nameserver = {}; })},
        {"any key order and layout", "{ \"log_level\" :\n\"info\" ,\t\"stack\":\"system\" }\r\n",
         with([](CoreSettings& s) { s.log_level = "info", s.stack = "system"; })},
        {"unknown top-level key", R"({"mtu":1500,"extra":1})", std::nullopt},
        {"unknown dns key", R"({"dns":{"custom":true,"extra":1}})", std::nullopt},
        {"key in another case", R"({"MTU":1500})", std::nullopt},
        {"repeated key", R"({"mtu":1500,"mtu":1500})", std::nullopt},
        {"repeated dns key", R"({"dns":{"mode":"fake-ip","mode":"fake-ip"}})", std::nullopt},
        {"mtu fraction", R"({"mtu":1500.0})", std::nullopt},
        {"mtu exponent", R"({"mtu":15e2})", std::nullopt},
        {"mtu negative", R"({"mtu":-1})", std::nullopt},
        {"mtu minus zero", R"({"mtu":-0})", std::nullopt},
        {"mtu above 16 bits", R"({"mtu":70000})", std::nullopt},
        {"mtu null", R"({"mtu":null})", std::nullopt},
        {"mtu string", R"({"mtu":"1500"})", std::nullopt},
        {"delay_timeout at 16-bit maximum", R"({"delay_timeout":65535})",
         with([](CoreSettings& s) { s.delay_timeout = 65535; })},
        {"delay_timeout above", R"({"delay_timeout":65536})", std::nullopt},
        {"boolean as number", R"({"ipv6":1})", std::nullopt},
        {"dns null", R"({"dns":null})", std::nullopt},
        {"dns string", R"({"dns":"custom"})", std::nullopt},
        {"list not an array", R"({"dns":{"nameserver":"1.1.1.1"}})", std::nullopt},
        {"list of numbers", R"({"dns":{"bootstrap":[1]}})", std::nullopt},
        {"list null", R"({"dns":{"direct_nameserver":null}})", std::nullopt},
        {"text after record", R"({} x)", std::nullopt},
        {"byte-order mark", "\xEF\xBB\xBF{}", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = parse_core_settings(c.json);
        // After this line either both sides hold a value or neither does, so testing r alone is
        // enough before both are dereferenced.
        ASSERT_EQ(r.has_value(), c.expected.has_value()) << c.name;
        if (r) {
            EXPECT_EQ(*r, *c.expected) << c.name;
        }
        // The bytes entry point has to accept and refuse the same inputs as the text one. Only the
        // outcome is compared here, not the record.
        EXPECT_EQ(parse_core_settings_bytes(c.json).has_value(), c.expected.has_value()) << c.name;
    }
    // The JSON around it is well formed; the 0xFF byte inside the string is what gets it refused.
    // The escape ends after FF because x is not a hex digit.
    EXPECT_FALSE(parse_core_settings_bytes("{\"stack\":\"mi\xFFxed\"}"));
}

// Loading only reads: neither the file nor its folder may appear as a side effect.
TEST(SettingsStore, MissingFileGivesDefaultsAndWritesNothing) {
    TempDir t;
    auto loaded = load_core_settings(t.path());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, default_core_settings());
    EXPECT_TRUE(entries_in(t.path()).empty());

    // Here the folder is absent as well, and that still counts as having no settings yet rather
    // than as an error.
    auto no_folder = load_core_settings(t / "windows-core");
    ASSERT_TRUE(no_folder);
    EXPECT_EQ(*no_folder, default_core_settings());
    EXPECT_FALSE(fs::exists(t / "windows-core"));
}

// Two kinds of failure are kept apart: a file that cannot be read passes on the system's reason,
// while content that cannot be parsed gives one fixed text.
TEST(SettingsStore, UnreadableOrInvalidFile) {
    TempDir t;
    // A folder in the file's place fails to read for every user, whereas permission bits would not
    // stop root.
    fs::create_directory(t / "settings.json");
    auto unreadable = load_core_settings(t.path());
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error(), "Cannot read core settings: Is a directory (os error 21)");

    // The list holds C strings, so an entry with an embedded NUL would be cut short there. The
    // bytes C0 AF are an overlong encoding, which UTF-8 forbids, and {}{} is a second record after
    // a complete first one.
    for (const std::string bytes : {"", "{", "{\"mtu\":-0}", "\xEF\xBB\xBF{}", "{\"stack\":\"\xC0\xAF\"}", "{}{}"}) {
        TempDir d;
        test::write_file(d / "settings.json", bytes);
        auto r = load_core_settings(d.path());
        ASSERT_FALSE(r) << bytes;
        EXPECT_EQ(r.error(), "Invalid core settings") << bytes;
    }

    // Trailing whitespace is fine, unlike trailing text. The unknown stack "foo" also loads, so a
    // successful load does not mean that the settings pass validate_core_settings.
    TempDir spaced;
    test::write_file(spaced / "settings.json", "{\"stack\":\"foo\"}\n\t ");
    auto odd = load_core_settings(spaced.path());
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->stack, "foo");
}

TEST(SettingsStore, SaveThenLoadRoundTrips) {
    TempDir t;
    ASSERT_TRUE(save_core_settings(t.path(), default_core_settings()));
    EXPECT_EQ(test::read_file(t / "settings.json"), kDefaultFile);
    // A single entry shows that the save leaves no temporary file beside the result.
    EXPECT_EQ(entries_in(t.path()), std::vector<std::string>{"settings.json"});
    // The word struct is needed because stat also names the function called on the next line.
    struct stat st{};
    ASSERT_EQ(::stat((t / "settings.json").c_str(), &st), 0);
    // The mask strips the file type bits. What remains must be read and write for the owner and
    // nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Apart from direct_nameserver, each field differs from its default, so one dropped on the way
    // would come back as the default and be noticed. The second nameserver mixes a quote, a
    // backslash, a newline, a control character and a multi-byte character to test the escaping.
    CoreSettings changed{"system", 1280, false, true, "silent", 1000,
                         DnsSettings{true, "redir-host", {"tls://1.1.1.1", "a\"b\\c\n\x01\xE6\x97\xA5"}, {"::2"}, {}, {}}};
    // This save replaces the file from the first one. It succeeds although the control characters
    // above would fail validation, so callers have to validate before they save.
    ASSERT_TRUE(save_core_settings(t.path(), changed));
    auto loaded = load_core_settings(t.path());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, changed);
    EXPECT_EQ(entries_in(t.path()), std::vector<std::string>{"settings.json"});
}

// Takes a save through three failures: the final move, creating a file in an absent folder, and
// serializing.
TEST(SettingsStore, FailedSaveKeepsWhatWasThere) {
    TempDir t;
    // A folder in the target's place makes the move fail.
    fs::create_directory(t / "settings.json");
    // The inner file makes the folder non-empty and lets the last check of this part prove that
    // its content survived.
    test::write_file(t / "settings.json" / "keep", "old");
    auto moved = save_core_settings(t.path(), default_core_settings());
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), "Cannot save settings: Is a directory (os error 21)");
    // The new file written before the failed move has to be removed again; only the blocking
    // folder may remain.
    EXPECT_EQ(entries_in(t.path()), std::vector<std::string>{"settings.json"});
    EXPECT_EQ(test::read_file(t / "settings.json" / "keep"), "old");

    // Unlike loading, saving needs an existing folder, and it does not create one.
    auto no_folder = save_core_settings(t / "missing", default_core_settings());
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error(), "无法创建运行文件");

    // The blocking folder is still in place, yet the serialize error is reported, so serializing
    // fails before any move is tried.
    auto unwritable = save_core_settings(t.path(), with([](CoreSettings& s) { s.log_level = "\xFF"; }));
    ASSERT_FALSE(unwritable);
    EXPECT_EQ(unwritable.error(), "Cannot serialize settings");
}

// The cases below lean on this: they start from valid defaults, so an error can only come from
// what the case changed.
TEST(SettingsValidation, DefaultsAreValid) { EXPECT_TRUE(validate_core_settings(default_core_settings())); }

// Validation reports one message, that of the first failed check, so the order of the checks is
// part of what callers see.
TEST(SettingsValidation, FieldsAndFirstFailureWins) {
    struct Case {
        const char* name;
        std::function<void(CoreSettings&)> change;
        std::string message;  // empty: valid
    };
    // Limits are tried on both sides: 1280 and 9000 pass for the MTU, 1279 and 9001 do not. The
    // nameserver and bootstrap lists need at least one server, the proxy and direct lists may be
    // empty, and nine servers are too many.
    const std::vector<Case> cases = {
        {"stack system", [](CoreSettings& s) { s.stack = "system"; }, ""},
        {"stack gvisor", [](CoreSettings& s) { s.stack = "gvisor"; }, ""},
        {"stack in another case", [](CoreSettings& s) { s.stack = "Mixed"; }, "Invalid TUN stack"},
        {"mtu 1280", [](CoreSettings& s) { s.mtu = 1280; }, ""},
        {"mtu 9000", [](CoreSettings& s) { s.mtu = 9000; }, ""},
        {"mtu 1279", [](CoreSettings& s) { s.mtu = 1279; }, "MTU must be between 1280 and 9000"},
        {"mtu 9001", [](CoreSettings& s) { s.mtu = 9001; }, "MTU must be between 1280 and 9000"},
        {"log level silent", [](CoreSettings& s) { s.log_level = "silent"; }, ""},
        {"log level warn", [](CoreSettings& s) { s.log_level = "warn"; }, "Invalid log level"},
        {"delay 1000", [](CoreSettings& s) { s.delay_timeout = 1000; }, ""},
        {"delay 5000", [](CoreSettings& s) { s.delay_timeout = 5000; }, ""},
        {"delay 999", [](CoreSettings& s) { s.delay_timeout = 999; }, "Delay timeout must be between 1000 and 5000 ms"},
        {"delay 5001", [](CoreSettings& s) { s.delay_timeout = 5001; }, "Delay timeout must be between 1000 and 5000 ms"},
        {"dns mode redir-host", [](CoreSettings& s) { s.dns.mode = "redir-host"; }, ""},
        {"dns mode misspelt", [](CoreSettings& s) { s.dns.mode = "fake_ip"; }, "Invalid DNS mode"},
        {"first of two failures",
         [](CoreSettings& s) {
             // The stack is checked before the DNS lists, so the emptied nameserver list goes
             // unreported.
             s.stack = "foo";
             s.dns.nameserver.clear();
         },
         "Invalid TUN stack"},
        {"mtu before log level",
         [](CoreSettings& s) {
             // Both values are invalid, and the MTU comes first.
             s.mtu = 1;
             s.log_level = "x";
         },
         "MTU must be between 1280 and 9000"},
        {"lists in order",
         [](CoreSettings& s) {
             // The direct list is spoilt first here, yet bootstrap is the one reported: the fixed
             // order of the checks decides, not the order of the changes.
             s.dns.direct_nameserver = {"bad host"};
             s.dns.bootstrap.clear();
         },
         "DNS bootstrap: enter 1–8 servers (optional lists may be empty)"},
        {"empty nameserver", [](CoreSettings& s) { s.dns.nameserver.clear(); },
         "DNS nameserver: enter 1–8 servers (optional lists may be empty)"},
        {"empty proxy list", [](CoreSettings& s) { s.dns.proxy_nameserver.clear(); }, ""},
        {"nine proxy servers", [](CoreSettings& s) { s.dns.proxy_nameserver.assign(9, "1.1.1.1"); },
         "DNS proxy nameserver: enter 1–8 servers (optional lists may be empty)"},
        {"eight direct servers", [](CoreSettings& s) { s.dns.direct_nameserver.assign(8, "1.1.1.1"); }, ""},
        {"nine direct servers", [](CoreSettings& s) { s.dns.direct_nameserver.assign(9, "1.1.1.1"); },
         "DNS direct nameserver: enter 1–8 servers (optional lists may be empty)"},
        {"checked with custom off", [](CoreSettings& s) { s.dns.bootstrap = {"dns.google"}; },
         "DNS bootstrap servers must be IP addresses"},
        {"checked with custom on",
         [](CoreSettings& s) {
             // Turning custom on changes nothing: the same entry fails with the same text as in
             // the case before, where custom is off.
             s.dns.custom = true;
             s.dns.bootstrap = {"dns.google"};
         },
         "DNS bootstrap servers must be IP addresses"},
    };
    for (const auto& c : cases) {
        auto r = validate_core_settings(with(c.change));
        // Success is mapped to an empty string, so one comparison covers valid and refused cases,
        // and error() is only called on a failure.
        EXPECT_EQ(r ? std::string() : r.error(), c.message) << c.name;
    }
}

// Tries single entries in the nameserver list: their form, their length, and whether they lead
// back to the local listener.
TEST(SettingsValidation, ServerEntries) {
    // This message carries no list label, unlike the others, so it reads the same for whichever
    // list holds the entry.
    const std::string listener = "DNS cannot point back to the managed DNS listener";
    struct Case {
        std::string entry;
        std::string message;  // for the nameserver list; empty: valid
    };
    std::string longest = "https://dns.example/";
    // The prefix has 20 characters, so 2028 are added to reach 2048, the longest entry accepted.
    // One more "a" makes it invalid.
    longest += std::string(2048 - longest.size(), 'a');
    const std::vector<Case> cases = {
        // form
        {" 1.1.1.1", "DNS nameserver: invalid server"},
        {"1.1.1.1 ", "DNS nameserver: invalid server"},
        {"https://dns.google/dns\tquery", "DNS nameserver: invalid server"},
        {"https://dns.google/\xC2\xA0", "DNS nameserver: invalid server"},   // no-break space
        {"https://dns.google/\xE3\x80\x80", "DNS nameserver: invalid server"},  // ideographic space
        {longest, ""},
        {longest + "a", "DNS nameserver: invalid server"},
        // bare addresses, compared as text
        {"127.0.0.1", listener},
        {"0.0.0.0", listener},
        {"::1", listener},
        {"::", listener},
        {"127.0.0.2", ""},
        {"0:0:0:0:0:0:0:1", ""},
        {"::ffff:1.2.3.4", ""},
        {"dns.google", "DNS nameserver: use an IP or udp/tcp/tls/https URL"},
        {"1.1.1.1:53", "DNS nameserver: use an IP or udp/tcp/tls/https URL"},
        {"dns.google:53", "DNS nameserver: unsupported server URL"},  // "dns.google" reads as a scheme
        // URLs pointing back at this machine
        {"udp://127.0.0.1", listener},
        {"udp://127.0.0.1:53", listener},
        {"udp://127.0.0.1:5353", ""},
        {"udp://127.9.9.9", listener},
        {"udp://0.0.0.0", listener},
        {"udp://[::1]", listener},
        {"udp://[0:0::1]", listener},
        {"udp://[::]:53", listener},
        {"udp://127.1", ""},  // a non-special host stays as written and is no address
        {"tcp://localhost", listener},
        {"tcp://localhost:54", ""},
        {"tls://127.0.0.1", ""},
        {"tls://127.0.0.1:53", listener},
        {"https://localhost/dns-query", ""},
        {"https://localhost:53/dns-query", listener},
        {"https://LOCALHOST:53/", listener},
        {"https://127.1:53/", listener},
        {"https://[::1]:53/dns-query", listener},
        // URL forms
        {"quic://1.1.1.1", "DNS nameserver: unsupported server URL"},
        {"https://user@dns.google/dns-query", "DNS nameserver: unsupported server URL"},
        {"https://:secret@dns.google/dns-query", "DNS nameserver: unsupported server URL"},
        {"https://dns.google/dns-query?", "DNS nameserver: unsupported server URL"},
        {"https://dns.google/dns-query?dns=1", "DNS nameserver: unsupported server URL"},
        {"https://dns.google/dns-query#", "DNS nameserver: unsupported server URL"},
        {"tls://1.1.1.1:0", "DNS nameserver: unsupported server URL"},
        {"udp:///", "DNS nameserver: unsupported server URL"},
        {"https://dns.google:443/dns-query", ""},
        {"udp://1.1.1.1/", ""},
        {"udp://1.1.1.1", ""},
        {"udp://1.1.1.1/dns", "DNS nameserver: only HTTPS servers accept paths"},
        {"tls://dns.google/dns-query", "DNS nameserver: only HTTPS servers accept paths"},
        {"HTTPS://dns.google/dns-query", ""},
    };
    for (const auto& c : cases) {
        // A list of exactly one entry passes the count check, so the outcome depends on the entry
        // alone.
        auto r = validate_core_settings(with([&](CoreSettings& s) { s.dns.nameserver = {c.entry}; }));
        EXPECT_EQ(r ? std::string() : r.error(), c.message) << c.entry;
    }
}

// A NUL or another control character in an entry makes it no address and no
// server, in every list and form: a C reader of the saved text would stop at
// the NUL (and see the listener's own address), and the URL parser drops some
// controls that the stored text would keep.
TEST(SettingsValidation, ControlCharactersMakeNoServer) {
    using namespace std::string_literals;
    // The entry is a std::string because some cases carry a NUL in the middle or at the end.
    struct Case {
        std::string list;
        std::string entry;
        std::string message;
    };
    // The s suffix keeps what follows a \0; a plain literal would lose the NUL on conversion and
    // test an ordinary address. "\x1F" is a literal of its own because the hex escape would
    // otherwise swallow the digit 1 after it.
    const std::vector<Case> cases = {
        {"bootstrap", "1.1.1.1\0evil"s, "DNS bootstrap: invalid server"},
        {"bootstrap", "127.0.0.1\0"s, "DNS bootstrap: invalid server"},
        {"bootstrap", "2606:4700::1111\x01", "DNS bootstrap: invalid server"},
        {"nameserver", "127.0.0.1\0"s, "DNS nameserver: invalid server"},
        {"nameserver", "::1\0"s, "DNS nameserver: invalid server"},
        {"nameserver", "1.1.1.1\0evil"s, "DNS nameserver: invalid server"},
        {"nameserver", "\x1F" "1.1.1.1", "DNS nameserver: invalid server"},
        {"nameserver", "udp://1.1.1.1\0"s, "DNS nameserver: invalid server"},
        {"nameserver", "udp://127.0.0.1\x01", "DNS nameserver: invalid server"},
        {"nameserver", "\x02tcp://localhost", "DNS nameserver: invalid server"},
        {"nameserver", "https://dns.google/dns-query\x7F", "DNS nameserver: invalid server"},  // DEL
        {"nameserver", "https://dns.google/\xC2\x9F", "DNS nameserver: invalid server"},     // a C1 control
        {"proxy nameserver", "tls://dns.google\x1B", "DNS proxy nameserver: invalid server"},
        // the same entries without the control characters
        {"bootstrap", "1.1.1.1", ""},
        {"bootstrap", "127.0.0.1", "DNS cannot point back to the managed DNS listener"},
        {"nameserver", "udp://127.0.0.1", "DNS cannot point back to the managed DNS listener"},
        {"nameserver", "https://dns.google/\xC3\x9F", ""},  // a letter whose second byte matches a C1 control's
    };
    for (const auto& c : cases) {
        auto r = validate_core_settings(with([&](CoreSettings& s) {
            // The label picks one list to replace, and the others keep their valid defaults.
            if (c.list == "bootstrap") s.dns.bootstrap = {c.entry};
            if (c.list == "nameserver") s.dns.nameserver = {c.entry};
            if (c.list == "proxy nameserver") s.dns.proxy_nameserver = {c.entry};
        }));
        // PrintToString escapes control characters, so a failure message shows which bytes the
        // entry held.
        EXPECT_EQ(r ? std::string() : r.error(), c.message) << c.list << ": " << testing::PrintToString(c.entry);
    }
}

// Checks that each message names the list at fault and that bootstrap takes bare addresses only:
// even a URL whose host is an address is refused there.
TEST(SettingsValidation, ListLabelsAndBootstrapAddresses) {
    struct Case {
        std::function<void(DnsSettings&)> change;
        std::string message;
    };
    const std::vector<Case> cases = {
        {[](DnsSettings& d) { d.bootstrap = {"https://1.1.1.1/dns-query"}; }, "DNS bootstrap servers must be IP addresses"},
        {[](DnsSettings& d) { d.bootstrap = {"127.0.0.1"}; }, "DNS cannot point back to the managed DNS listener"},
        {[](DnsSettings& d) { d.bootstrap = {"1.1.1.1", "2606:4700::1111"}; }, ""},
        {[](DnsSettings& d) { d.bootstrap = {"1.1.1.1 "}; }, "DNS bootstrap: invalid server"},
        {[](DnsSettings& d) { d.proxy_nameserver = {"dns.google"}; },
         "DNS proxy nameserver: use an IP or udp/tcp/tls/https URL"},
        {[](DnsSettings& d) { d.direct_nameserver = {"udp://1.1.1.1/x"}; },
         "DNS direct nameserver: only HTTPS servers accept paths"},
        {[](DnsSettings& d) { d.direct_nameserver = {"tcp://localhost"}; },
         "DNS cannot point back to the managed DNS listener"},
    };
    // These cases have no names, so a failure is identified by its index, counted from zero.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto r = validate_core_settings(with([&](CoreSettings& s) { cases[i].change(s.dns); }));
        EXPECT_EQ(r ? std::string() : r.error(), cases[i].message) << "case " << i;
    }
}
