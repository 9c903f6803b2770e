#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "profile.hpp"
#include "temp_dir.hpp"
#include "core_stores.hpp"

using namespace quorvel;
using quorvel::test::TempDir;
namespace fs = std::filesystem;

namespace {

Subscription sample() {
    return Subscription{
        "9f2c0d",
        "mixed-port: 0\nproxies:\n  - {name: \"香港 01\", type: ss}\n\ttab\x01\n",
        Profile{{Node{"香港 01", "ss"}, Node{"Tokyo \"2\"", "vmess"}},
                {Group{"Proxy", {"香港 01", "Tokyo \"2\"", "DIRECT"}}, Group{"Empty", {}}}},
        "Proxy",
        "香港 01",
        "rule",
    };
}

const std::string kSmallFile =
    R"({"owner":"o","config":"a: 1\nb: \"x\"\n","profile":{"nodes":[{"name":"n","kind":"ss"}],)"
    R"("groups":[{"name":"g","members":["n"]}]},"group":"g","node":"n","mode":"global"})";

const Subscription kSmall{"o", "a: 1\nb: \"x\"\n", Profile{{Node{"n", "ss"}}, {Group{"g", {"n"}}}}, "g", "n",
                          "global"};

std::vector<std::string> entries_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string replace(std::string text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

}  // namespace

TEST(ProfileJson, CompactOneLineInDeclaredOrder) {
    auto bytes = subscription_to_json(kSmall);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, kSmallFile);
    EXPECT_EQ(*profile_to_json(kSmall.profile),
              R"({"nodes":[{"name":"n","kind":"ss"}],"groups":[{"name":"g","members":["n"]}]})");
    EXPECT_EQ(*node_to_json(Node{"a\tb", "ss"}), R"({"name":"a\tb","kind":"ss"})");
    EXPECT_EQ(*group_to_json(Group{"g", {}}), R"({"name":"g","members":[]})");

    auto full = subscription_to_json(sample());
    ASSERT_TRUE(full);
    EXPECT_EQ(full->find('\n'), std::string::npos);
    EXPECT_NE(full->find(R"(\n\ttab\u0001\n)"), std::string::npos);
}

TEST(ProfileJson, ValueFormsHaveSortedKeys) {
    auto v = profile_to_value(kSmall.profile);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->dump(), R"({"groups":[{"members":["n"],"name":"g"}],"nodes":[{"kind":"ss","name":"n"}]})");
    EXPECT_EQ(node_to_value(Node{"n", "ss"})->dump(), R"({"kind":"ss","name":"n"})");
    EXPECT_EQ(group_to_value(Group{"g", {"a", "b"}})->dump(), R"({"members":["a","b"],"name":"g"})");
}

TEST(ProfileJson, EveryFieldRequiredUnknownKeysSkipped) {
    struct Case {
        const char* name;
        std::string json;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"as written", kSmallFile, true},
        {"no owner", replace(kSmallFile, R"("owner":"o",)", ""), false},
        {"no config", replace(kSmallFile, R"("config":"a: 1\nb: \"x\"\n",)", ""), false},
        {"no profile", replace(kSmallFile, R"("profile":{"nodes":[{"name":"n","kind":"ss"}],"groups":[{"name":"g","members":["n"]}]},)", ""), false},
        {"no group", replace(kSmallFile, R"("group":"g",)", ""), false},
        {"no node", replace(kSmallFile, R"("node":"n",)", ""), false},
        {"no mode", replace(kSmallFile, R"(,"mode":"global")", ""), false},
        {"no nodes", replace(kSmallFile, R"("nodes":[{"name":"n","kind":"ss"}],)", ""), false},
        {"no groups", replace(kSmallFile, R"(,"groups":[{"name":"g","members":["n"]}])", ""), false},
        {"node without name", replace(kSmallFile, R"("name":"n",)", ""), false},
        {"node without kind", replace(kSmallFile, R"(,"kind":"ss")", ""), false},
        {"group without members", replace(kSmallFile, R"(,"members":["n"])", ""), false},
        {"empty object", "{}", false},
        {"extra top-level key", replace(kSmallFile, R"("mode")", R"("later":{"x":[1,2]},"mode")"), true},
        {"extra key in node", replace(kSmallFile, R"("kind":"ss")", R"("kind":"ss","udp":true)"), true},
        {"extra key in group", replace(kSmallFile, R"("members")", R"("type":"select","members")"), true},
        {"extra key in profile", replace(kSmallFile, R"("groups")", R"("rules":null,"groups")"), true},
        {"repeated key", replace(kSmallFile, R"("mode":"global")", R"("mode":"global","mode":"global")"), false},
        {"repeated node key", replace(kSmallFile, R"("kind":"ss")", R"("kind":"ss","kind":"ss")"), false},
        {"null owner", replace(kSmallFile, R"("owner":"o")", R"("owner":null)"), false},
        {"null members", replace(kSmallFile, R"(["n"])", "null"), false},
        {"null profile", replace(kSmallFile, R"("profile":{)", R"("profile":null,"x":{)"), false},
        {"members of numbers", replace(kSmallFile, R"(["n"])", "[1]"), false},
        {"trailing text", kSmallFile + "x", false},
        {"trailing whitespace", kSmallFile + " \r\n", true},
        {"mode unchecked", replace(kSmallFile, R"("global")", R"("sideways")"), true},
        {"empty owner unchecked", replace(kSmallFile, R"("owner":"o")", R"("owner":"")"), true},
        {"array form", R"(["o","a: 1\nb: \"x\"\n",[[["n","ss"]],[["g",["n"]]]],"g","n","global"])", true},
        {"array form, five", R"(["o","a: 1\nb: \"x\"\n",[[["n","ss"]],[["g",["n"]]]],"g","n"])", false},
        {"array form, seven", R"(["o","a: 1\nb: \"x\"\n",[[["n","ss"]],[["g",["n"]]]],"g","n","global",1])", false},
        {"node array of one", R"(["o","c",[[["n"]],[]],"g","n","rule"])", false},
        {"node array of three", R"(["o","c",[[["n","ss","x"]],[]],"g","n","rule"])", false},
    };
    for (const auto& c : cases) {
        auto r = parse_subscription(c.json);
        ASSERT_EQ(r.has_value(), c.ok) << c.name;
        if (r && std::string(c.name) == "array form") {
            EXPECT_EQ(*r, kSmall);
        }
        if (r && std::string(c.name) == "mode unchecked") {
            EXPECT_EQ(r->mode, "sideways");
        }
    }
}

TEST(ProfileStore, SaveThenReadRoundTrips) {
    TempDir t;
    ASSERT_TRUE(save_subscription(t.path(), sample()));
    EXPECT_EQ(entries_in(t.path()), std::vector<std::string>{"profile.json"});
    auto back = parse_subscription(test::read_file(t / "profile.json"));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, sample());

    // A later save replaces the whole file.
    ASSERT_TRUE(save_subscription(t.path(), kSmall));
    EXPECT_EQ(test::read_file(t / "profile.json"), kSmallFile);
    EXPECT_EQ(entries_in(t.path()), std::vector<std::string>{"profile.json"});

    // The settings store shares the folder without touching this file.
    ASSERT_TRUE(save_core_settings(t.path(), default_core_settings()));
    EXPECT_EQ(entries_in(t.path()), (std::vector<std::string>{"profile.json", "settings.json"}));
    EXPECT_EQ(test::read_file(t / "profile.json"), kSmallFile);
}

TEST(ProfileStore, FailedSaveKeepsWhatWasThere) {
    TempDir t;
    fs::create_directory(t / "profile.json");
    test::write_file(t / "profile.json" / "keep", "old");
    auto r = save_subscription(t.path(), sample());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Cannot save settings: Is a directory (os error 21)");
    EXPECT_EQ(entries_in(t.path()), std::vector<std::string>{"profile.json"});
    EXPECT_EQ(test::read_file(t / "profile.json" / "keep"), "old");

    auto no_folder = save_subscription(t / "missing", sample());
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error(), "无法创建运行文件");

    Subscription bad = sample();
    bad.profile.groups[0].members.push_back("\xE6\x97");
    auto unwritable = save_subscription(t.path(), bad);
    ASSERT_FALSE(unwritable);
    EXPECT_EQ(unwritable.error(), "Cannot serialize settings");
}

TEST(ProfileStore, ClearDeletesAndMissingFileIsSuccess) {
    TempDir t;
    ASSERT_TRUE(clear_subscription_profile(t.path()));
    EXPECT_TRUE(entries_in(t.path()).empty());
    ASSERT_TRUE(clear_subscription_profile(t / "no-folder"));
    EXPECT_FALSE(fs::exists(t / "no-folder"));

    ASSERT_TRUE(save_subscription(t.path(), kSmall));
    ASSERT_TRUE(clear_subscription_profile(t.path()));
    EXPECT_TRUE(entries_in(t.path()).empty());

    fs::create_directory(t / "profile.json");
    auto r = clear_subscription_profile(t.path());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Cannot clear subscription profile: Is a directory (os error 21)");
    EXPECT_TRUE(fs::exists(t / "profile.json"));
}

TEST(ProfileStore, StoredProfileOnlyForItsOwner) {
    TempDir t;
    EXPECT_FALSE(read_stored_subscription(t.path(), "o"));

    test::write_file(t / "profile.json", kSmallFile);
    auto mine = read_stored_subscription(t.path(), "o");
    ASSERT_TRUE(mine);
    EXPECT_EQ(*mine, kSmall);
    EXPECT_FALSE(read_stored_subscription(t.path(), "O"));
    EXPECT_FALSE(read_stored_subscription(t.path(), "o "));
    EXPECT_EQ(test::read_file(t / "profile.json"), kSmallFile);  // another owner's file stays

    for (const std::string& bytes : {std::string(""), kSmallFile + ",", replace(kSmallFile, R"(,"mode":"global")", ""),
                                    "\xEF\xBB\xBF" + kSmallFile}) {
        test::write_file(t / "profile.json", bytes);
        EXPECT_FALSE(read_stored_subscription(t.path(), "o")) << bytes;
        EXPECT_EQ(test::read_file(t / "profile.json"), bytes);
    }
}
