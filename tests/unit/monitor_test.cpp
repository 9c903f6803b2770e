// The connections summary: bounds on items, chains and texts, and the values
// that pass through unchanged.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "monitor.hpp"

namespace quorvel {
namespace {

using json = nlohmann::json;

json with_connections(std::size_t n) {
    json list = json::array();
    for (std::size_t i = 0; i < n; ++i) list.push_back({{"id", std::to_string(i)}});
    return {{"connections", list}};
}

TEST(ConnectionsSummary, NullIsTheEmptySummary) {
    EXPECT_EQ(connections_summary(nullptr).dump(),
              R"({"download_total":null,"items":[],"total":0,"truncated":false,"upload_total":null})");
}

TEST(ConnectionsSummary, AtMost2000Items) {
    for (std::size_t n : {2000u, 2001u}) {
        json summary = connections_summary(with_connections(n));
        EXPECT_EQ(summary["items"].size(), 2000u);
        EXPECT_EQ(summary["total"], n);
        EXPECT_EQ(summary["truncated"], n > 2000);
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

}  // namespace
}  // namespace quorvel
