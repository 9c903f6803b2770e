#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "url.hpp"

using namespace quorvel;
using nlohmann::json;

namespace {

// The table is shared with tests/node/url_cases.mjs, which holds it against
// Node's own URL, so every expectation below is the standard's.
const json& table() {
    static const json t = [] {
        std::ifstream in(std::string(QUORVEL_SOURCE_DIR) + "/tests/data/url_cases.json", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return json::parse(s.str());
    }();
    return t;
}

std::string label(const json& c) {
    std::string l = c["input"].dump();
    if (c.contains("base")) l += " against " + c["base"].dump();
    return l;
}

Result<url::Url> parse_case(const json& c) {
    if (!c.contains("base")) return url::parse(c["input"].get<std::string>());
    auto base = url::parse(c["base"].get<std::string>());
    if (!base) return fail("base refused: " + base.error());
    return url::parse(c["input"].get<std::string>(), &*base);
}

}  // namespace

TEST(UrlTable, EveryCaseMatches) {
    ASSERT_TRUE(table().contains("urls"));
    for (const auto& c : table()["urls"]) {
        if (c.is_string()) continue;
        SCOPED_TRACE(label(c));
        auto u = parse_case(c);
        if (c.value("failure", false)) {
            EXPECT_FALSE(u) << "parsed as " << (u ? u->href() : "");
            if (!u) {
                EXPECT_FALSE(u.error().empty());
            }
            continue;
        }
        ASSERT_TRUE(u) << u.error();
        EXPECT_EQ(u->href(), c["href"]);
        EXPECT_EQ(u->protocol(), c["protocol"]);
        EXPECT_EQ(u->username(), c["username"]);
        EXPECT_EQ(u->password(), c["password"]);
        EXPECT_EQ(u->host(), c["host"]);
        EXPECT_EQ(u->hostname(), c["hostname"]);
        EXPECT_EQ(u->port(), c["port"]);
        EXPECT_EQ(u->pathname(), c["pathname"]);
        EXPECT_EQ(u->search(), c["search"]);
        EXPECT_EQ(u->hash(), c["hash"]);
        EXPECT_EQ(u->origin(), c["origin"]);
        // The serialisation is a fixed point: callers store and compare href.
        auto again = url::parse(u->href());
        ASSERT_TRUE(again) << again.error();
        EXPECT_EQ(again->href(), u->href());
    }
}

TEST(UrlTable, FormPairsParseAndSerialise) {
    ASSERT_TRUE(table().contains("forms"));
    for (const auto& c : table()["forms"]) {
        SCOPED_TRACE(c.dump());
        std::vector<std::pair<std::string, std::string>> want;
        for (const auto& p : c["pairs"]) want.emplace_back(p[0].get<std::string>(), p[1].get<std::string>());
        if (c.contains("input")) {
            EXPECT_EQ(url::parse_form(c["input"].get<std::string>()), want);
        }
        EXPECT_EQ(url::serialize_form(want), c["serialized"]);
    }
}

TEST(Url, NullAndEmptyQueryAndFragmentStayApart) {
    // A DNS entry refuses even an empty "?" or "#", so the parser must keep them.
    auto bare = url::parse("udp://dns.example");
    auto marked = url::parse("udp://dns.example?#");
    ASSERT_TRUE(bare && marked);
    EXPECT_FALSE(bare->query().has_value());
    EXPECT_FALSE(bare->fragment().has_value());
    EXPECT_EQ(marked->query(), std::optional<std::string>(""));
    EXPECT_EQ(marked->fragment(), std::optional<std::string>(""));
    EXPECT_EQ(marked->search(), "");
    EXPECT_EQ(marked->hash(), "");
}

TEST(Url, PortsExplicitDefaultAndEffective) {
    struct Case {
        const char* input;
        std::optional<std::uint16_t> port, effective;
    };
    const Case cases[] = {
        {"https://h/", std::nullopt, 443},
        {"https://h:443/", std::nullopt, 443},
        {"https://h:80/", 80, 80},
        {"http://h/", std::nullopt, 80},
        {"ws://h/", std::nullopt, 80},
        {"wss://h/", std::nullopt, 443},
        {"ftp://h/", std::nullopt, 21},
        {"udp://h", std::nullopt, std::nullopt},
        {"udp://h:53", 53, 53},
        {"tls://h:0", 0, 0},
        {"ss://h:443", 443, 443},
        {"file:///x", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto u = url::parse(c.input);
        ASSERT_TRUE(u) << u.error();
        EXPECT_EQ(u->port_number(), c.port);
        EXPECT_EQ(u->effective_port(), c.effective);
    }
    EXPECT_EQ(url::special_default_port("https"), 443);
    EXPECT_EQ(url::special_default_port("HTTPS"), std::nullopt);
}

TEST(Url, StructureBehindTheGetters) {
    auto special = url::parse("HTTP://h/a/../b/c/");
    ASSERT_TRUE(special);
    EXPECT_EQ(special->scheme(), "http");
    EXPECT_TRUE(special->is_special());
    EXPECT_TRUE(special->has_host());
    EXPECT_FALSE(special->has_opaque_path());
    EXPECT_EQ(special->path_segments(), (std::vector<std::string>{"b", "c", ""}));

    auto opaque = url::parse("mailto:a@b");
    ASSERT_TRUE(opaque);
    EXPECT_FALSE(opaque->has_host());
    EXPECT_TRUE(opaque->has_opaque_path());
    EXPECT_FALSE(opaque->is_special());

    // "sc:" has no host at all; "sc://" has an empty one.
    auto no_host = url::parse("sc:/x");
    auto empty_host = url::parse("sc:///x");
    ASSERT_TRUE(no_host && empty_host);
    EXPECT_FALSE(no_host->has_host());
    EXPECT_TRUE(empty_host->has_host());
    EXPECT_NE(*no_host, *empty_host);
}

TEST(Url, ParseAgainstATextBase) {
    auto u = url::parse("../x?y", std::string_view("https://h/a/b/c"));
    ASSERT_TRUE(u) << u.error();
    EXPECT_EQ(u->href(), "https://h/a/x?y");
    EXPECT_FALSE(url::parse("x", std::string_view("not a url")));
    EXPECT_FALSE(url::parse("x"));
}

TEST(Url, BytesThatAreNotUtf8ReadAsReplacementCharacters) {
    struct Case {
        std::string input, href;
    };
    const Case cases[] = {
        {"http://h/\xFF", "http://h/%EF%BF%BD"},
        {"http://h/?a\xC3", "http://h/?a%EF%BF%BD"},
        {"http://h/#\xE2\x82", "http://h/#%EF%BF%BD"},
        {"sc:\xED\xA0\x80", "sc:%EF%BF%BD%EF%BF%BD%EF%BF%BD"},  // an encoded surrogate is no character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto u = url::parse(c.input);
        ASSERT_TRUE(u) << u.error();
        EXPECT_EQ(u->href(), c.href);
    }
    // A host must decode to text; its replacement character is no valid name.
    EXPECT_FALSE(url::parse("http://a\xFF" "b/"));
    EXPECT_FALSE(url::parse("http://a%FFb/"));
}

TEST(Url, SettersEncodeAsTheParserWould) {
    auto u = url::parse("https://h/p");
    ASSERT_TRUE(u);
    u->set_query("a=b c&d='e'#f\t");
    EXPECT_EQ(u->href(), "https://h/p?a=b%20c&d=%27e%27%23f");
    u->set_fragment("x y`");
    EXPECT_EQ(u->href(), "https://h/p?a=b%20c&d=%27e%27%23f#x%20y%60");
    u->set_query(std::nullopt);
    u->set_fragment(std::nullopt);
    EXPECT_EQ(u->href(), "https://h/p");

    auto ns = url::parse("trojan://p@h");
    ASSERT_TRUE(ns);
    ns->set_query("a='b'");
    EXPECT_EQ(ns->href(), "trojan://p@h?a='b'");

    // Trailing spaces of an opaque path only survive in front of "?" or "#";
    // dropping both must not leave an href that reads back differently.
    auto op = url::parse("sc:a  ?q#f");
    ASSERT_TRUE(op);
    EXPECT_EQ(op->pathname(), "a  ");
    op->set_query(std::nullopt);
    EXPECT_EQ(op->pathname(), "a  ");
    op->set_fragment(std::nullopt);
    EXPECT_EQ(op->href(), "sc:a");
    auto again = url::parse(op->href());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *op);
}

TEST(PercentCoding, DecodeKeepsWhatIsNoSequence) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"a%20b", "a b"},       {"%41%4a%4A", "AJJ"}, {"%", "%"},       {"%2", "%2"},     {"%zz", "%zz"},
        {"%%41", "%A"},         {"+", "+"},           {"%E4%BD%A0", "你"}, {"%FF", "\xFF"}, {"%00", std::string(1, '\0')},
        {"100%", "100%"},
    };
    for (const auto& c : cases) EXPECT_EQ(url::percent_decode(c.in), c.out) << c.in;
}

TEST(PercentCoding, EncodeSetsGrowAsTheStandardStacksThem) {
    const std::string probe = " \"#$%&'+,/:;<=>?@[\\]^`{|}~!()*\x7F\xC3\xA4";
    struct Case {
        url::EncodeSet set;
        std::string out;
    };
    const Case cases[] = {
        {url::EncodeSet::C0Control, " \"#$%&'+,/:;<=>?@[\\]^`{|}~!()*%7F%C3%A4"},
        {url::EncodeSet::Fragment, "%20%22#$%&'+,/:;%3C=%3E?@[\\]^%60{|}~!()*%7F%C3%A4"},
        {url::EncodeSet::Query, "%20%22%23$%&'+,/:;%3C=%3E?@[\\]^`{|}~!()*%7F%C3%A4"},
        {url::EncodeSet::SpecialQuery, "%20%22%23$%&%27+,/:;%3C=%3E?@[\\]^`{|}~!()*%7F%C3%A4"},
        {url::EncodeSet::Path, "%20%22%23$%&'+,/:;%3C=%3E%3F@[\\]^%60%7B|%7D~!()*%7F%C3%A4"},
        {url::EncodeSet::Userinfo,
         "%20%22%23$%&'+,%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D~!()*%7F%C3%A4"},
        {url::EncodeSet::Component,
         "%20%22%23%24%25%26'%2B%2C%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D~!()*%7F%C3%A4"},
        {url::EncodeSet::FormUrlencoded,
         "%20%22%23%24%25%26%27%2B%2C%2F%3A%3B%3C%3D%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D%7E%21%28%29*%7F%C3%A4"},
    };
    for (const auto& c : cases) EXPECT_EQ(url::percent_encode(probe, c.set), c.out) << static_cast<int>(c.set);
    EXPECT_EQ(url::percent_decode(url::percent_encode(probe, url::EncodeSet::FormUrlencoded)), probe);
}

TEST(Url, InternationalNamesFollowTheBidiRule) {
    // Node's URL lets these through; the standard's CheckBidi refuses a
    // left-to-right label holding a right-to-left letter and a label that
    // opens with an Arabic-Indic digit. Kept here rather than in the shared table.
    EXPECT_FALSE(url::parse("http://a1\xD7\x90.com/"));
    EXPECT_FALSE(url::parse("http://\xD9\xA0/"));
    auto rtl = url::parse("http://\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D.example/");
    ASSERT_TRUE(rtl) << rtl.error();
    EXPECT_EQ(rtl->host(), "xn--9dbne9b.example");
}
