#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_record.hpp"

using namespace quorvel;

namespace {

// Integer fields of every kind the client's records use, unknown keys refused.
struct Numbers {
    std::uint16_t small = 0;
    std::uint64_t big = 0;
    std::int32_t signed32 = 0;
    bool operator==(const Numbers&) const = default;
};

// A record that contains itself, to reach the nesting limit.
struct Tree {
    std::vector<Tree> kids;
};

}  // namespace

template <>
struct quorvel::json::Record<Numbers> {
    static constexpr UnknownKeys unknown_keys = UnknownKeys::Refuse;
    static constexpr auto fields() {
        return std::tuple{defaulted("small", &Numbers::small), defaulted("big", &Numbers::big),
                          defaulted("signed32", &Numbers::signed32)};
    }
};

template <>
struct quorvel::json::Record<Tree> {
    static constexpr UnknownKeys unknown_keys = UnknownKeys::Skip;
    static constexpr auto fields() { return std::tuple{defaulted("kids", &Tree::kids)}; }
};

namespace {

struct Case {
    const char* name;
    std::string input;
    bool ok;
};

void expect_cases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        auto r = parse_preferences(c.input);
        EXPECT_EQ(r.has_value(), c.ok) << c.name << ": " << c.input;
    }
}

std::string nested(std::size_t depth, const std::string& inner = "") {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

}  // namespace

TEST(JsonDocument, OneValueSurroundedOnlyByJsonWhitespace) {
    expect_cases({
        {"empty", "", false},
        {"whitespace only", " \t\r\n", false},
        {"surrounding whitespace", " \t\r\n{} \t\r\n", true},
        {"second value", "{} {}", false},
        {"trailing comma", "{},", false},
        {"stray brace", "{}}", false},
        {"stray letter", "[]x", false},
        {"byte-order mark", "\xEF\xBB\xBF{}", false},
        {"vertical tab is not whitespace", "\v{}", false},
        {"no-break space is not whitespace", "{}\xC2\xA0", false},
        {"not a record", "\"en-US\"", false},
        {"null is not a record of defaults", "null", false},
        {"trailing comma in object", R"({"locale":"x",})", false},
        {"trailing comma in array", R"(["x",])", false},
        {"leading comma", R"([,"x"])", false},
        {"missing colon", R"({"locale" "x"})", false},
        {"unclosed object", R"({"locale":"x")", false},
        {"unclosed array", R"(["x")", false},
        {"key not a string", R"({locale:"x"})", false},
        {"literal in wrong case", R"({"island":True})", false},
        {"literal cut short", R"({"island":tru})", false},
        {"literal run on", R"({"island":truex})", false},
    });
}

TEST(JsonDocument, ErrorCarriesLineAndColumn) {
    auto r = parse_preferences("{\n  \"island\": 1\n}");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().line, 2u);
    EXPECT_EQ(r.error().column, 13u);
}

TEST(JsonStrings, EscapesSurrogatesAndUtf8) {
    struct StringCase {
        const char* name;
        std::string json;        // the inside of the quotes
        std::optional<std::string> locale;  // none: invalid
    };
    const std::vector<StringCase> cases = {
        {"short escapes", R"(\"\\\/\b\f\n\r\t)", std::string("\"\\/\b\f\n\r\t")},
        {"unicode escape", R"(\u65e5\u0041)", std::string("\xE6\x97\xA5" "A")},
        {"escaped NUL", R"(a\u0000b)", std::string("a\0b", 3)},
        {"surrogate pair", R"(\ud83d\ude00)", std::string("\xF0\x9F\x98\x80")},
        {"upper-case hex", R"(\uD83D\uDE00)", std::string("\xF0\x9F\x98\x80")},
        {"raw UTF-8", "\xE6\x97\xA5\xF0\x9F\x98\x80", std::string("\xE6\x97\xA5\xF0\x9F\x98\x80")},
        {"lone high surrogate", R"(\ud83d)", std::nullopt},
        {"high surrogate then text", R"(\ud83dx)", std::nullopt},
        {"lone low surrogate", R"(\ude00)", std::nullopt},
        {"two high surrogates", R"(\ud83d\ud83d)", std::nullopt},
        {"short unicode escape", R"(\u65)", std::nullopt},
        {"bad hex digit", R"(\u65g5)", std::nullopt},
        {"unknown escape", R"(\x41)", std::nullopt},
        {"raw control character", "a\x01" "b", std::nullopt},
        {"raw line feed", "a\nb", std::nullopt},
        {"invalid byte", "\xFF", std::nullopt},
        {"overlong form", "\xC0\xAF", std::nullopt},
        {"encoded surrogate", "\xED\xA0\x80", std::nullopt},
        {"above U+10FFFF", "\xF4\x90\x80\x80", std::nullopt},
        {"truncated sequence", "\xE6\x97", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = parse_preferences("{\"locale\":\"" + c.json + "\"}");
        ASSERT_EQ(r.has_value(), c.locale.has_value()) << c.name;
        if (r) {
            EXPECT_EQ(r->locale, *c.locale) << c.name;
        }
        // The same rules hold inside a value that is only skipped.
        EXPECT_EQ(parse_preferences("{\"other\":[\"" + c.json + "\"]}").has_value(), c.locale.has_value())
            << c.name << " (skipped)";
    }
}

TEST(JsonIntegers, RangesAndFormsOfEachIntegerType) {
    struct IntCase {
        std::string json;
        std::optional<Numbers> expected;
    };
    const std::vector<IntCase> cases = {
        {R"({"small":0,"big":0,"signed32":0})", Numbers{0, 0, 0}},
        {R"({"small":65535})", Numbers{65535, 0, 0}},
        {R"({"small":65536})", std::nullopt},
        {R"({"small":-1})", std::nullopt},
        {R"({"small":-0})", std::nullopt},
        {R"({"signed32":-0})", std::nullopt},
        {R"({"small":1.0})", std::nullopt},
        {R"({"small":1e3})", std::nullopt},
        {R"({"small":1E3})", std::nullopt},
        {R"({"small":01})", std::nullopt},
        {R"({"small":+1})", std::nullopt},
        {R"({"small":"1"})", std::nullopt},
        {R"({"small":null})", std::nullopt},
        {R"({"small":true})", std::nullopt},
        {R"({"big":18446744073709551615})", Numbers{0, 18446744073709551615ull, 0}},
        {R"({"big":18446744073709551616})", std::nullopt},
        {R"({"big":99999999999999999999999})", std::nullopt},
        {R"({"signed32":-2147483648})", Numbers{0, 0, -2147483647 - 1}},
        {R"({"signed32":2147483647})", Numbers{0, 0, 2147483647}},
        {R"({"signed32":-2147483649})", std::nullopt},
        {R"({"signed32":2147483648})", std::nullopt},
        {R"([7,8,-9])", Numbers{7, 8, -9}},
        {R"([7,8,-9,10])", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = json::parse_record<Numbers>(c.json);
        ASSERT_EQ(r.has_value(), c.expected.has_value()) << c.json;
        if (r) {
            EXPECT_EQ(*r, *c.expected) << c.json;
        }
    }
}

TEST(JsonRecords, RepeatedAndUnknownKeys) {
    expect_cases({
        {"field given twice with equal values", R"({"island":true,"island":true})", false},
        {"field given twice, once escaped", R"({"island":true,"isl\u0061nd":true})", false},
        {"unknown key given twice", R"({"x":1,"x":2})", true},
        {"unknown key of every type", R"({"a":null,"b":-1.5e+3,"c":{"d":[true,false,{}]},"e":"\u0041"})", true},
        {"syntax error inside skipped value", R"({"x":[1,2,}]})", false},
        {"bad number inside skipped value", R"({"x":-})", false},
        {"bad number inside skipped value", R"({"x":1.})", false},
        {"bad number inside skipped value", R"({"x":1e})", false},
        {"leading zero inside skipped value", R"({"x":012})", false},
        {"unclosed skipped value", R"({"x":{"y":1})", false},
        {"skipped object with trailing comma", R"({"x":{"y":1,}})", false},
    });
    // Where a record refuses unknown keys, the key is the fault, whatever its value.
    EXPECT_FALSE(json::parse_record<Numbers>(R"({"small":1,"other":1})"));
    EXPECT_FALSE(json::parse_record<Numbers>(R"({"Small":1})"));
}

TEST(JsonRecords, SkippedValuesHaveNoDepthLimitButReadOnesDo) {
    // Unknown keys may hold any depth, and skipping it costs no stack.
    EXPECT_TRUE(parse_preferences("{\"deep\":" + nested(500) + "}"));
    EXPECT_TRUE(parse_preferences("{\"deep\":" + nested(200000) + "}"));
    EXPECT_FALSE(parse_preferences("{\"deep\":" + std::string(200000, '[') + "}"));
    EXPECT_FALSE(parse_preferences("{\"deep\":" + nested(500, "1,") + "}"));

    // Read levels: at most 127 arrays and objects, the outermost included.
    auto deepest = json::parse_record<Tree>(nested(127));
    ASSERT_TRUE(deepest);
    std::size_t levels = 1;
    for (const Tree* t = &*deepest; !t->kids.empty(); t = &t->kids.front()) levels += 2;
    EXPECT_EQ(levels, 127u);
    EXPECT_FALSE(json::parse_record<Tree>(nested(128)));
    EXPECT_FALSE(json::parse_record<Tree>(nested(5000)));
}

TEST(Preferences, FieldsDefaultsAndArrayForm) {
    struct PrefCase {
        const char* name;
        std::string json;
        std::optional<Preferences> expected;
    };
    using Pos = std::array<std::int32_t, 2>;
    const std::vector<PrefCase> cases = {
        {"empty object", "{}", Preferences{}},
        {"empty array", "[]", Preferences{}},
        {"array with locale", R"(["zh-CN"])", Preferences{"zh-CN", false, std::nullopt}},
        {"full array", R"(["fa-IR",true,[3,-4]])", Preferences{"fa-IR", true, Pos{3, -4}}},
        {"array of four", R"(["fa-IR",true,null,1])", std::nullopt},
        {"key in another case is skipped", R"({"Locale":"de-DE"})", Preferences{}},
        {"empty locale accepted", R"({"locale":""})", Preferences{"", false, std::nullopt}},
        {"unsupported locale accepted", R"({"locale":"xx"})", Preferences{"xx", false, std::nullopt}},
        {"full object in any order", R"({"position":[1,2],"island":true,"locale":"ru-RU"})",
         Preferences{"ru-RU", true, Pos{1, 2}}},
        {"position null", R"({"position":null})", Preferences{}},
        {"position extremes", R"({"position":[-2147483648,2147483647]})",
         Preferences{"en-US", false, Pos{-2147483647 - 1, 2147483647}}},
        {"position of one", R"({"position":[1]})", std::nullopt},
        {"position of none", R"({"position":[]})", std::nullopt},
        {"position of three", R"({"position":[1,2,3]})", std::nullopt},
        {"position fraction", R"({"position":[1.5,2]})", std::nullopt},
        {"position exponent", R"({"position":[1e2,2]})", std::nullopt},
        {"position out of range", R"({"position":[2147483648,0]})", std::nullopt},
        {"position of strings", R"({"position":["1","2"]})", std::nullopt},
        {"position as object", R"({"position":{"x":1,"y":2}})", std::nullopt},
        {"island as number", R"({"island":1})", std::nullopt},
        {"island as string", R"({"island":"true"})", std::nullopt},
        {"island null", R"({"island":null})", std::nullopt},
        {"locale null", R"({"locale":null})", std::nullopt},
        {"locale number", R"({"locale":1})", std::nullopt},
        {"escaped key matches", R"({"loc\u0061le":"ja-JP"})", Preferences{"ja-JP", false, std::nullopt}},
    };
    for (const auto& c : cases) {
        auto r = parse_preferences(c.json);
        ASSERT_EQ(r.has_value(), c.expected.has_value()) << c.name;
        if (r) {
            EXPECT_EQ(*r, *c.expected) << c.name;
        }
    }
}

TEST(JsonWriter, CompactDeclaredOrderAndEscapes) {
    Preferences p{"a\"\\/\b\f\n\r\t\x01\x1f\x7f\xE6\x97\xA5", true, std::array<std::int32_t, 2>{-1, 2}};
    auto bytes = json::write_record(p);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes,
              "{\"locale\":\"a\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xE6\x97\xA5\",\"island\":true,"
              "\"position\":[-1,2]}");
    auto back = parse_preferences(*bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, p);

    EXPECT_EQ(*json::write_record(Preferences{}), R"({"locale":"en-US","island":false,"position":null})");

    // Text that a reader would refuse is not written.
    EXPECT_FALSE(json::write_record(Preferences{"\xFF", false, std::nullopt}));
    EXPECT_FALSE(json::record_to_value(Preferences{"\xFF", false, std::nullopt}));
}

TEST(JsonWriter, ValueFormHasSortedKeys) {
    auto v = json::record_to_value(Preferences{"en-US", true, std::nullopt});
    ASSERT_TRUE(v);
    EXPECT_EQ(v->dump(), R"({"island":true,"locale":"en-US","position":null})");
}
