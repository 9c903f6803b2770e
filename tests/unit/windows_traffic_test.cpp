// The traffic reader's pure parts: stream lines, the line bound, freshness of
// a sample, and what the connections poll keeps.

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "windows_traffic.hpp"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

// A rates line may be an object with keys or a bare array. The array form is read by position as
// up, down, up total, down total, so [3,4,5,6] equals Rates{3, 4, 5, 6}.
TEST(TrafficLines, ParseRates) {
    struct Case {
        std::string line;
        // No value here means the whole line is refused, which differs from a rates value whose
        // totals are empty.
        std::optional<Rates> expected;
    };
    // Both rates are required and must be non-negative whole numbers, while a null total reads
    // like an absent one. Unknown keys and a carriage return are tolerated. A repeated key is
    // refused even when both values agree, and so is a second JSON value after the first.
    const std::vector<Case> cases = {
        {"{\"up\":1,\"down\":2}\n", Rates{1, 2, std::nullopt, std::nullopt}},
        {"{\"up\":1,\"down\":2,\"upTotal\":null,\"downTotal\":7}\n", Rates{1, 2, std::nullopt, 7}},
        {"{\"up\":1,\"down\":2,\"extra\":{\"x\":[1]}}\r\n", Rates{1, 2, std::nullopt, std::nullopt}},
        {"[3,4,5,6]\n", Rates{3, 4, 5, 6}},
        {"{\"down\":2}\n", std::nullopt},
        {"{\"up\":-1,\"down\":2}\n", std::nullopt},
        {"{\"up\":1.5,\"down\":2}\n", std::nullopt},
        {"{\"up\":1,\"up\":1,\"down\":2}\n", std::nullopt},
        {"\n", std::nullopt},
        {"{\"up\":1,\"down\":2} {}\n", std::nullopt},
    };
    for (const auto& c : cases) {
        auto rates = parse_rates(c.line);
        if (c.expected) {
            // The fatal check guards the dereference on the next line.
            ASSERT_TRUE(rates.has_value()) << c.line;
            EXPECT_EQ(*rates, *c.expected) << c.line;
        } else {
            EXPECT_FALSE(rates.has_value()) << c.line;
        }
    }
}

// Feeds chunks in order and stops at the first one the reader refuses, reporting that through
// `kept`. Lines delivered before the refusal are still returned. Each view is copied into an owned
// string, so the result does not depend on the reader's buffer.
std::vector<std::string> feed_all(TrafficLineReader& reader, const std::vector<std::string>& chunks, bool& kept) {
    std::vector<std::string> lines;
    kept = true;
    for (const auto& chunk : chunks) {
        if (!reader.feed(chunk, [&](std::string_view line) { lines.emplace_back(line); })) {
            kept = false;
            break;
        }
    }
    return lines;
}

TEST(TrafficLines, ChunksAreCutAtLineFeedsWithinTheBound) {
    // The line feed counts towards the bound: kMaxTrafficLine - 1 letters plus the feed make
    // exactly kMaxTrafficLine bytes, the longest line accepted.
    const std::string longest = std::string(kMaxTrafficLine - 1, 'x') + "\n";
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::vector<std::string> lines;
        bool kept;
    };
    // In "one byte more" the feed would be byte kMaxTrafficLine + 1. The case asks only that one
    // of its two chunks is refused, not which.
    const std::vector<Case> cases = {
        {"two lines in one chunk", {"a\nb\n"}, {"a\n", "b\n"}, true},
        {"a line over three chunks", {"{\"up\"", ":1,\"do", "wn\":2}\n"}, {"{\"up\":1,\"down\":2}\n"}, true},
        {"an unfinished line waits", {"a\nb"}, {"a\n"}, true},
        {"the longest line", {longest.substr(0, 100), longest.substr(100)}, {longest}, true},
        {"one byte more", {std::string(kMaxTrafficLine, 'x'), "\n"}, {}, false},
        {"too long without a line feed", {std::string(kMaxTrafficLine + 1, 'x')}, {}, false},
    };
    for (const auto& c : cases) {
        TrafficLineReader reader;
        bool kept = false;
        // This call sets `kept`, so it has to come before the check of that flag.
        EXPECT_EQ(feed_all(reader, c.chunks, kept), c.lines) << c.name;
        EXPECT_EQ(kept, c.kept) << c.name;
    }
}

TEST(TrafficSnapshotRule, ASampleIsFreshForExactlyThreeSeconds) {
    // A fixed time point stands in for the clock, so the age limit can be tested to the nanosecond
    // without waiting.
    const auto stored = std::chrono::steady_clock::time_point(100s);
    TrafficState state;
    state.rates = Rates{10, 20, 1, 2};
    state.rates_at = stored;
    state.connections = 3;
    state.upload_total = 5;

    EXPECT_TRUE(snapshot_of(state, stored + 3s).rates.has_value());
    // The limit is inclusive: a sample stored at 100 s still counts at 103 s and is gone one
    // nanosecond later. Only the rates age out; the connection count and totals pass through
    // unchanged.
    auto late = snapshot_of(state, stored + 3s + 1ns);
    EXPECT_FALSE(late.rates.has_value());
    EXPECT_EQ(late.connections, 3u);
    EXPECT_EQ(late.upload_total, 5u);
    EXPECT_FALSE(late.download_total.has_value());
    EXPECT_FALSE(snapshot_of(TrafficState{}, stored).rates.has_value());
}

TEST(ConnectionsPoll, WhatAnAnswerLeaves) {
    struct Case {
        std::string body;
        std::optional<ConnectionsTotals> expected;  // none: the stored values stay
    };
    // 127 nested arrays are still read, and as an array carries no totals the result is present
    // but empty. One level more makes the whole answer unreadable.
    std::string deep = std::string(127, '[') + std::string(127, ']');
    std::string too_deep = std::string(128, '[') + std::string(128, ']');
    // Each field is judged alone, so a wrong type empties that field and leaves its neighbours.
    // Totals cover the full unsigned 64-bit range, as the largest value shows.
    const std::vector<Case> cases = {
        {R"({"connections":[{},{}],"uploadTotal":5})", ConnectionsTotals{2, 5, std::nullopt}},
        // The core's idle answer is null: no connection open, not no answer.
        {R"({"connections":null,"uploadTotal":0,"downloadTotal":0})", ConnectionsTotals{0, 0, 0}},
        {R"({"connections":[]})", ConnectionsTotals{0, std::nullopt, std::nullopt}},
        {R"({"connections":"x","uploadTotal":3})", ConnectionsTotals{std::nullopt, 3, std::nullopt}},
        {R"({"connections":{}})", ConnectionsTotals{}},
        {R"({"connections":[],"uploadTotal":1.5,"downloadTotal":-3})", ConnectionsTotals{0, std::nullopt, std::nullopt}},
        {R"({"uploadTotal":"5","downloadTotal":18446744073709551615})",
         ConnectionsTotals{std::nullopt, std::nullopt, 18446744073709551615ull}},
        {"[1,2]", ConnectionsTotals{}},
        {deep, ConnectionsTotals{}},
        {too_deep, std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto totals = read_connections_totals(c.body);
        ASSERT_EQ(totals.has_value(), c.expected.has_value()) << c.body.substr(0, 60);
        // The assertion above has shown that both sides are empty here, so there is nothing to
        // dereference.
        if (!totals) continue;
        EXPECT_EQ(totals->connections, c.expected->connections) << c.body;
        EXPECT_EQ(totals->upload_total, c.expected->upload_total) << c.body;
        EXPECT_EQ(totals->download_total, c.expected->download_total) << c.body;
    }
}

}  // namespace
}  // namespace quorvel
