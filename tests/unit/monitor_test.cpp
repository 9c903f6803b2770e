// The bounded summary of the core's connection list and the character cut it
// relies on.

#include <gtest/gtest.h>

#include <string>

#include "monitor.hpp"

namespace quorvel {
namespace {

using nlohmann::json;

json connection(json fields) {
    json base = {{"id", "c1"},
                 {"metadata",
                  {{"host", "example.test"},
                   {"destinationIP", "198.51.100.9"},
                   {"destinationPort", "443"},
                   {"sourceIP", "127.0.0.1"},
                   {"sourcePort", "50000"},
                   {"network", "tcp"},
                   {"type", "HTTPS"},
                   {"process", "browser"}}},
                 {"rule", "Match"},
                 {"rulePayload", ""},
                 {"chains", {"HK 01", "Proxy"}},
                 {"upload", 10},
                 {"download", 20},
                 {"start", "2024-05-01T10:00:00Z"}};
    base.merge_patch(fields);
    return base;
}

json summary_of(json connections, json extra = json::object()) {
    json answer = {{"connections", std::move(connections)}};
    answer.update(extra);
    return connections_summary(json::parse(answer.dump()));  // as the controller's answer is read
}

TEST(ConnectionsSummary, NullAndOddInputsGiveTheEmptySummary) {
    const std::string empty = R"({"download_total":null,"items":[],"total":0,"truncated":false,"upload_total":null})";
    for (const json& input : {json(nullptr), json::array(), json("text"), json::object(),
                              json{{"connections", "not a list"}}, json{{"connections", nullptr}}}) {
        EXPECT_EQ(connections_summary(input).dump(), empty) << input;
    }
}

TEST(ConnectionsSummary, MapsEveryItemKeyFromTheCoresNames) {
    json summary = summary_of(json::array({connection(json::object())}), {{"uploadTotal", 100}, {"downloadTotal", 200}});
    EXPECT_EQ(summary.dump(),
              R"({"download_total":200,"items":[{"chains":["HK 01","Proxy"],"destination":"198.51.100.9",)"
              R"("download":20,"host":"example.test","id":"c1","kind":"HTTPS","network":"tcp","port":"443",)"
              R"("process":"browser","rule":"Match","rule_payload":"","source":"127.0.0.1",)"
              R"("start":"2024-05-01T10:00:00Z","upload":10}],"total":1,"truncated":false,"upload_total":100})");
}

TEST(ConnectionsSummary, AtMost2000Items) {
    for (std::size_t count : {std::size_t{2000}, std::size_t{2001}}) {
        json list = json::array();
        for (std::size_t i = 0; i < count; ++i) list.push_back({{"id", std::to_string(i)}});
        json summary = summary_of(list);
        EXPECT_EQ(summary["items"].size(), 2000u);
        EXPECT_EQ(summary["total"], count);
        EXPECT_EQ(summary["truncated"], count > 2000);
        EXPECT_EQ(summary["items"][1999]["id"], "1999");
    }
}

TEST(ConnectionsSummary, AnItem) {
    json chains = json::array();
    for (int i = 0; i < 25; ++i) chains.push_back("c" + std::to_string(i));
    chains[1] = 7;
    std::string host(511, 'h');
    host += "\xE4\xB8\xAD\xE6\x96\x87";  // two three-byte characters: 513 in all
    json connection = {
        {"id", "abc"},
        {"metadata",
         {{"host", host}, {"destinationIP", "127.0.0.1"}, {"destinationPort", 443}, {"sourceIP", "127.0.0.1"},
          {"network", "tcp"}, {"type", "HTTP"}, {"process", nullptr}}},
        {"chains", chains},
        {"rule", "Match"},
        {"rulePayload", ""},
        {"upload", -5},
        {"download", 1.5},
        {"start", "2026-01-01T00:00:00Z"},
    };
    json summary = connections_summary({{"connections", {connection, {{"chains", "x"}, {"upload", "12"}}}},
                                        {"uploadTotal", 12.5},
                                        {"downloadTotal", "7"}});
    const json& item = summary["items"][0];
    EXPECT_EQ(item["host"], std::string(511, 'h') + "\xE4\xB8\xAD");
    EXPECT_EQ(item["port"], "");
    EXPECT_EQ(item["process"], "");
    EXPECT_EQ(item["kind"], "HTTP");
    EXPECT_EQ(item["chains"].size(), 20u);
    EXPECT_EQ(item["chains"][1], "");
    EXPECT_EQ(item["upload"], 0);
    EXPECT_EQ(item["download"], 0);
    EXPECT_EQ(item.size(), 14u);
    const json& bare = summary["items"][1];
    EXPECT_EQ(bare["chains"], json::array());
    EXPECT_EQ(bare["upload"], 0);
    EXPECT_EQ(bare["host"], "");
    EXPECT_EQ(summary["upload_total"], 12.5);
    EXPECT_EQ(summary["download_total"], "7");
}

TEST(ConnectionsSummary, MembersOfTheWrongShapeGiveNeutralValues) {
    struct Case {
        const char* what;
        json fields;
        const char* key;
        json expected;
    };
    const std::string long_host(600, 'h');
    json many_chains = json::array();
    for (int i = 0; i < 25; ++i) many_chains.push_back("n" + std::to_string(i));
    json first_twenty = json::array();
    for (int i = 0; i < 20; ++i) first_twenty.push_back("n" + std::to_string(i));
    const std::vector<Case> cases = {
        {"negative upload", {{"upload", -5}}, "upload", 0},
        {"fractional upload", {{"upload", 1.5}}, "upload", 0},
        {"upload as digits", {{"upload", "42"}}, "upload", 0},
        {"largest upload", {{"upload", 18446744073709551615ull}}, "upload", 18446744073709551615ull},
        {"download as text", {{"download", "7"}}, "download", 0},
        {"port as a number", {{"metadata", {{"destinationPort", 443}}}}, "port", ""},
        {"host cut to 512", {{"metadata", {{"host", long_host}}}}, "host", std::string(512, 'h')},
        {"25 chains", {{"chains", many_chains}}, "chains", first_twenty},
        {"chains as a string", {{"chains", "HK 01"}}, "chains", json::array()},
        {"chain entry not a string", {{"chains", {"a", 5, nullptr}}}, "chains", {"a", "", ""}},
        {"id as a number", {{"id", 12}}, "id", ""},
        {"rule missing", {{"rule", nullptr}}, "rule", ""},
    };
    for (const auto& c : cases) {
        json summary = summary_of(json::array({connection(c.fields)}));
        EXPECT_EQ(summary["items"][0][c.key], c.expected) << c.what;
    }
}

TEST(ConnectionsSummary, MissingMetadataEmptiesItsSevenKeys) {
    for (const json& metadata : {json(nullptr), json("text"), json::array()}) {
        json item = connections_summary(json{{"connections", {{{"id", "x"}, {"metadata", metadata}}}}})["items"][0];
        for (const char* key : {"host", "destination", "port", "source", "network", "kind", "process"}) {
            EXPECT_EQ(item[key], "") << key;
        }
        EXPECT_EQ(item["id"], "x");
        EXPECT_EQ(item["chains"], json::array());
        EXPECT_EQ(item["upload"], 0);
    }
}

TEST(ConnectionsSummary, TotalsArePassedOnWhateverTheirType) {
    json summary = summary_of(json::array(), {{"uploadTotal", 12.5}, {"downloadTotal", "99"}});
    EXPECT_EQ(summary["upload_total"], 12.5);
    EXPECT_EQ(summary["download_total"], "99");
    json nested = summary_of(json::array(), {{"uploadTotal", {{"a", {1, 2}}}}});
    EXPECT_EQ(nested["upload_total"], (json{{"a", {1, 2}}}));
    EXPECT_TRUE(nested["download_total"].is_null());
}

TEST(TruncateChars, CountsCharactersAndNeverSplitsOne) {
    struct Case {
        std::string text;
        std::size_t n;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"", 5, ""},
        {"abc", 5, "abc"},
        {"abcdef", 3, "abc"},
        {"\xc3\xa9\xc3\xa9\xc3\xa9", 2, "\xc3\xa9\xc3\xa9"},          // é é é
        {"a\xf0\x9f\x98\x80z", 2, "a\xf0\x9f\x98\x80"},               // a, an emoji, z
        {"\xe4\xb8\xad\xe6\x96\x87", 1, "\xe4\xb8\xad"},              // two CJK characters
        {"abc", 0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(truncate_chars(c.text, c.n), c.expected) << c.text;
}

TEST(ProcessMemory, OwnProcessHasAWorkingSet) {
    auto bytes = process_memory_bytes(current_process_id());
    ASSERT_TRUE(bytes.has_value());
    EXPECT_GT(*bytes, 0u);
}

}  // namespace
}  // namespace quorvel
