/*
 * Checks the YAML library by sending text through parse into a Value, then inspecting that value,
 * writing it with emit or converting it to and from JSON. Many tests close the loop by parsing the
 * written text again and comparing values, since a wrong type or lost tag shows up there. Refusals
 * are tested along with successes, often by a word in the error message, so that a text is known
 * to fail for the intended reason. The last tests compare two writers, emit and
 * emit_through_events, on fixed and random documents. No state is shared between tests, and random
 * ones use fixed seeds so that a failure repeats.
 */
#include <cmath>

#include <nlohmann/json.hpp>
#include <limits>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "yaml.hpp"

using namespace quorvel;
using yaml::Value;
using Type = yaml::Value::Type;

namespace {

// Parses text that must be valid. A failure is recorded without ending the test, because gtest's
// fatal assertions cannot be used in a function that returns a value; the caller then gets a null
// Value.
Value parse_ok(std::string_view text) {
    auto v = yaml::parse(text);
    EXPECT_TRUE(v) << "text: " << text << "\nerror: " << (v ? "" : v.error());
    return v ? std::move(*v) : Value();
}

// Writes a value that must be writable. On failure the error is recorded and an empty string
// returned, so a following text comparison fails too.
std::string emit_ok(const Value& v) {
    auto e = yaml::emit(v);
    EXPECT_TRUE(e) << (e ? "" : e.error());
    return e ? *e : std::string();
}

// Wraps a value in a mapping with one entry, which puts a scalar where a document usually has it:
// after a key and a colon.
Value single(std::string key, Value v) {
    yaml::Mapping m;
    m.insert(std::move(key), std::move(v));
    return Value(std::move(m));
}

// Lists the keys in stored order as text, which is how the order rules of insert, remove and
// from_json become visible. Keys that are not strings appear by their text as well.
std::vector<std::string> keys_of(const Value& v) {
    std::vector<std::string> out;
    for (const auto& [k, _] : v.map().entries()) out.push_back(k.scalar_text());
    return out;
}

}  // namespace

// How plain, quoted and tagged scalars are typed, the way the proxy core reads
// them. `expect` is the value as JSON.
TEST(YamlScalars, TypedLikeTheCoreReads) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        Type type;
        nlohmann::ordered_json expect;
    };
    // Only the listed spellings of null and the booleans count, so "nULL" and "yes" stay strings.
    // Underscores in numbers are dropped. A decimal one past the int64 maximum becomes a float,
    // but a hexadecimal number that is too large stays a string, as does a float that overflows;
    // one that underflows becomes 0. Quotes make a string unless a core tag says otherwise: '42'
    // is text, while !!int '7' is the integer 7.
    const Case cases[] = {
        {"", Type::Null, nullptr},
        {"~", Type::Null, nullptr},
        {"null", Type::Null, nullptr},
        {"Null", Type::Null, nullptr},
        {"NULL", Type::Null, nullptr},
        {"nULL", Type::String, "nULL"},
        {"true", Type::Bool, true},
        {"True", Type::Bool, true},
        {"TRUE", Type::Bool, true},
        {"false", Type::Bool, false},
        {"False", Type::Bool, false},
        {"FALSE", Type::Bool, false},
        {"tRUE", Type::String, "tRUE"},
        {"yes", Type::String, "yes"},
        {"no", Type::String, "no"},
        {"on", Type::String, "on"},
        {"off", Type::String, "off"},
        {"y", Type::String, "y"},
        {"0", Type::Int, 0},
        {"-0", Type::Int, 0},
        {"42", Type::Int, 42},
        {"+42", Type::Int, 42},
        {"-42", Type::Int, -42},
        {"1_000", Type::Int, 1000},
        {"0x1F", Type::Int, 31},
        {"0X1f", Type::Int, 31},
        {"-0x10", Type::Int, -16},
        {"0o17", Type::Int, 15},
        {"0b101", Type::Int, 5},
        {"-0b101", Type::Int, -5},
        {"012", Type::Int, 10},     // a leading zero is octal for the core
        {"08", Type::Float, 8.0},   // not octal, so read as a decimal float
        {"9223372036854775807", Type::Int, std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", Type::Int, std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", Type::Float, 9223372036854775808ULL},
        {"1.5", Type::Float, 1.5},
        {".5", Type::Float, 0.5},
        {"1.", Type::Float, 1.0},
        {"-.5", Type::Float, -0.5},
        {"1e3", Type::Float, 1000.0},
        {"1_000.5", Type::Float, 1000.5},
        {"6.02E+23", Type::Float, 6.02e23},
        {"1e-400", Type::Float, 0.0},
        {".inf", Type::Float, inf},
        {".Inf", Type::Float, inf},
        {"+.INF", Type::Float, inf},
        {"-.inf", Type::Float, -inf},
        {"1e400", Type::String, "1e400"},   // overflows a double
        {"0x", Type::String, "0x"},
        {"0x1FFFFFFFFFFFFFFFF", Type::String, "0x1FFFFFFFFFFFFFFFF"},
        {"1:20", Type::String, "1:20"},
        {"2001-12-14", Type::String, "2001-12-14"},
        {"1.2.3.4", Type::String, "1.2.3.4"},
        {"+", Type::String, "+"},
        {"<<", Type::String, "<<"},
        {"'42'", Type::String, "42"},
        {"\"true\"", Type::String, "true"},
        {"''", Type::String, ""},
        {"!!str 42", Type::String, "42"},
        {"!!str", Type::String, ""},
        {"!!float 5", Type::Float, 5.0},
        {"!!int '7'", Type::Int, 7},
        {"!!bool \"true\"", Type::Bool, true},
        {"!!null ''", Type::Null, nullptr},
        {"!custom 6", Type::String, "6"},
        {"! 7", Type::String, "7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The scalar is placed behind a key because an empty text alone would be no document at
        // all, whereas an empty value is null.
        Value doc = parse_ok(std::string("v: ") + c.text);
        const Value* v = doc.get("v");
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->type(), c.type);
        EXPECT_EQ(yaml::to_json(*v), c.expect);
    }

    // NaN is unequal to itself, so it cannot be compared through the table and needs its own
    // check.
    Value nan = parse_ok("v: .NaN");
    ASSERT_TRUE(nan.get("v")->is_float());
    EXPECT_TRUE(std::isnan(nan.get("v")->as_float()));
    // A literal beyond int64 keeps its digits.
    EXPECT_EQ(parse_ok("v: 18446744073709551616").get("v")->scalar_text(), "18446744073709551616");
    // The source spelling is kept beside the value: this scalar is the integer 31 but still gives
    // back "0x1F".
    EXPECT_EQ(parse_ok("v: 0x1F").get("v")->scalar_text(), "0x1F");
}

TEST(YamlScalars, CoreTagThatDoesNotFitFails) {
    // A core tag is a demand on the text, not a conversion. "yes" is a plain string to this
    // reader, so !!bool yes fails, and 1.5 is not cut down to fit !!int.
    for (const char* text : {"v: !!int abc", "v: !!int 1.5", "v: !!bool yes", "v: !!null x", "v: !!float abc"}) {
        SCOPED_TRACE(text);
        auto r = yaml::parse(text);
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find("line 1"), std::string::npos) << r.error();
    }
}

// Every string another reader could type differently must come out quoted,
// and read back as the same string.
TEST(YamlWriter, QuotesStringsOtherReadersWouldType) {
    // The entries cover words and numbers that some YAML readers would type, such as "yes", dates
    // and base-sixty "1:20", and characters with a meaning at the start, inside or at the end of a
    // plain scalar. The last literal is split in two because its final letter is a hex digit and
    // would otherwise join the escape before it.
    const char* dangerous[] = {
        "123", "true", "True", "null", "NULL", "0x1F", "1_000", "yes", "Yes", "NO", "no", "on", "On", "off",
        "OFF", "y", "Y", "n", "N", "~", "", ".inf", "-.Inf", ".NaN", "1e3", "3.", "012", "08", "0o17",
        "0b11", "+1", "-1", "1:20", "190:20:30.15", "2001-12-14", "2001-12-14 21:59:43.10 -5", "1e400",
        "0x1FFFFFFFFFFFFFFFF", "=", "<<", " lead", "trail ", "- item", "-", "?", "? q", ":x", "#c", "&a", "*a",
        "!t", "|", ">", "%d", "@x", "`x", "{a}", "[a]", ",", "'", "\"", "a: b", "a #b", "key:", "---",
        "...", "tab\there", "\x01", "a\xc2\x85" "b",
    };
    for (const char* s : dangerous) {
        SCOPED_TRACE(s);
        std::string out = emit_ok(single("v", Value(s)));
        ASSERT_TRUE(out.starts_with("v: ")) << out;
        // Index 3 is the first character after "v: ", which the assertion above has confirmed, so
        // this is where an opening quote must stand.
        char first = out[3];
        EXPECT_TRUE(first == '\'' || first == '"') << out;
        // Quoting alone is not enough: escapes and blanks also have to survive the way back.
        Value back = parse_ok(out);
        ASSERT_TRUE(back.get("v") && back.get("v")->is_string()) << out;
        EXPECT_EQ(back.get("v")->as_string(), s) << out;
    }
}

TEST(YamlWriter, PlainWhereSafeUnescapedUtf8AndDeterministic) {
    struct Case {
        Value value;
        const char* line;
    };
    // A plain scalar may hold ':' and '#' as long as no blank follows the colon or precedes the
    // hash, so the URL needs no quotes. The float 2.0 keeps its ".0"; written as "2" it would be
    // read back as an integer.
    const Case cases[] = {
        {Value("hello"), "v: hello\n"},
        {Value("example.com"), "v: example.com\n"},
        {Value("a-b_c d"), "v: a-b_c d\n"},
        {Value("香港 01"), "v: 香港 01\n"},
        {Value("https://a.example/p?q=1#f"), "v: https://a.example/p?q=1#f\n"},
        {Value(31), "v: 31\n"},
        {Value(-2.5), "v: -2.5\n"},
        {Value(2.0), "v: 2.0\n"},
        {Value(true), "v: true\n"},
        {Value(), "v: null\n"},
        {Value(std::numeric_limits<double>::infinity()), "v: .inf\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(emit_ok(single("v", c.value)), c.line);
    }
    // Integers, floats and booleans read from a text are written as they were.
    Value doc = parse_ok("a: 0x1F\nb: 1_000\nc: 1e3\nd: True\ne: ~\nf: 012\n");
    EXPECT_EQ(emit_ok(doc), "a: 0x1F\nb: 1_000\nc: 1e3\nd: True\ne: ~\nf: 012\n");
    // A copied Value must carry the source spellings too, otherwise the copy would print 31 for
    // 0x1F.
    EXPECT_EQ(emit_ok(doc), emit_ok(Value(doc)));
}

TEST(YamlWriter, RoundTripKeepsEveryKindOfValue) {
    // One document collects the hard cases of each kind, so a single round trip covers them and
    // their mix.
    yaml::Mapping m;
    m.insert("null", Value());
    m.insert("bools", Value(std::vector<Value>{Value(true), Value(false)}));
    m.insert("ints", Value(std::vector<Value>{Value(0), Value(-1), Value(std::numeric_limits<std::int64_t>::max()),
                                              Value(std::numeric_limits<std::int64_t>::min()),
                                              Value(std::numeric_limits<std::uint64_t>::max())}));
    // The list holds a signed zero, the smallest and largest magnitudes of a double, and the
    // special values. As the whole document is compared later, Value equality has to treat one NaN
    // as equal to another.
    m.insert("floats",
             Value(std::vector<Value>{Value(0.1), Value(-0.0), Value(1e-300), Value(5e-324), Value(1e21),
                                      Value(std::numeric_limits<double>::max()),
                                      Value(std::numeric_limits<double>::quiet_NaN()),
                                      Value(-std::numeric_limits<double>::infinity()), Value(100.0)}));
    std::vector<Value> strings;
    // These strings stress line breaks and blanks: leading, trailing and doubled breaks, indented
    // first lines, carriage returns, and characters that some readers treat as breaks or drop.
    for (const char* s : {"123", "true", "null", "0x1F", "yes", "~", "", "a\nb", "a\n", "a\n\n", "\n", "\n\nlead",
                          "  indented\nx", "x\n  y\n", "tab\tin\nline", "trail \nx", "a\n\n\nb", "cr\r\nlf",
                          "\xe2\x80\xa8sep", "bom\xef\xbb\xbf", "\x7f", "🙂", "'\"\\", "<<"}) {
        strings.emplace_back(s);
    }
    // The length is given explicitly because a C string would end at the zero byte and lose the
    // final letter.
    strings.emplace_back(std::string("nul\0x", 5));
    m.insert("strings", Value(std::move(strings)));
    // The first three keys have the same digits but are an integer, a string and a float, so they
    // must remain three entries. The key of 200 bytes and the one with a line break cannot be
    // written as simple one-line keys.
    yaml::Mapping keys;
    keys.insert(Value(1), Value("int"));
    keys.insert(Value("1"), Value("string"));
    keys.insert(Value(1.0), Value("float"));
    keys.insert(Value(true), Value("bool"));
    keys.insert(Value(), Value("null"));
    keys.insert(Value(""), Value("empty"));
    keys.insert(Value(std::string(200, 'k')), Value("long key"));
    keys.insert(Value("multi\nline"), Value("key"));
    m.insert("keys", Value(std::move(keys)));
    // Tags are tried on a sequence, a mapping and strings, in short, full and core form. The
    // tagged "42" has to stay a string.
    Value tagged_seq = Value(std::vector<Value>{Value("x")});
    tagged_seq.set_tag("!list");
    Value tagged_map = Value::mapping();
    tagged_map.map().insert("k", Value(1));
    tagged_map.set_tag("tag:example.com,2000:thing");
    Value tagged_str("42");
    tagged_str.set_tag("!!str");
    Value local("v");
    local.set_tag("!local");
    m.insert("tags", Value(std::vector<Value>{tagged_seq, tagged_map, tagged_str, local}));
    m.insert("empty", Value(std::vector<Value>{Value::sequence(), Value::mapping()}));
    Value doc(std::move(m));

    std::string out = emit_ok(doc);
    Value back = parse_ok(out);
    EXPECT_EQ(back, doc) << out;
    // Writing the value that was read back must give the same bytes, so a document does not drift
    // when it is loaded and saved repeatedly.
    EXPECT_EQ(emit_ok(back), out);
    // Looking up the integer 1 must not land on the string "1" or the float 1.0.
    EXPECT_EQ(back.get("keys")->map().find_key(Value(1))->as_string(), "int");
    EXPECT_EQ(back.get("tags")->items()[1].tag(), "tag:example.com,2000:thing");
}

TEST(YamlMappings, RepeatedKeyRefused) {
    std::string many;
    // Forty keys, k0 to k39, make the mapping large enough to leave the small-size path for
    // finding keys.
    for (int i = 0; i < 40; ++i) many += "k" + std::to_string(i) + ": " + std::to_string(i) + "\n";
    // Keys are compared by type and value, not by spelling: 1 and 0x1 are the same integer, ~ and
    // null the same null, .5 and 0.5 the same float. A second "<<" counts as a repeat, and nested
    // mappings are held to the same rule.
    const char* refused[] = {
        "a: 1\na: 2", "1: a\n0x1: b", "~: a\nnull: b", "true: a\nTrue: b", "'a': 1\na: 2",
        "<<: {a: 1}\n<<: {b: 2}", "x: {a: 1, b: 2, a: 3}", ".5: a\n0.5: b",
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        auto r = yaml::parse(text);
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find("repeated"), std::string::npos) << r.error();
    }
    // Past the size at which the index takes over.
    EXPECT_FALSE(yaml::parse(many + "k3: again\n"));
    // Entry k39 is the last one stored and k40 the first unused name, so this pair tests both
    // sides of the end of the mapping.
    EXPECT_FALSE(yaml::parse(many + "k39: again\n"));
    EXPECT_TRUE(yaml::parse(many + "k40: new\n"));

    // Different types are different keys.
    Value ok = parse_ok("1: int\n'1': string\n1.0: float\ntrue: bool\n'true': string2\n");
    EXPECT_EQ(ok.map().size(), 5u);
    // Lookup by text finds string keys only; other key types need find_key with a typed Value.
    EXPECT_EQ(ok.get("1")->as_string(), "string");
    EXPECT_EQ(ok.map().find_key(Value(1))->as_string(), "int");
}

TEST(YamlMappings, HundredThousandKeysReadAndLookedUp) {
    std::string text;
    text.reserve(2'000'000);
    // A longest line such as "key99999: 99999" takes 16 bytes with its feed, so the text stays
    // under 1.6 million bytes and fits the reserved space. Comparing each new key with all earlier
    // ones would take about five billion comparisons, which is why this size matters.
    for (int i = 0; i < 100'000; ++i) text += "key" + std::to_string(i) + ": " + std::to_string(i) + "\n";
    Value v = parse_ok(text);
    ASSERT_EQ(v.map().size(), 100'000u);
    EXPECT_EQ(v.get("key99999")->as_int(), 99999);
    EXPECT_EQ(v.get("key0")->as_int(), 0);
    EXPECT_EQ(v.get("key100000"), nullptr);
    auto repeated = yaml::parse(text + "key12345: 1\n");
    ASSERT_FALSE(repeated);
    EXPECT_NE(repeated.error().find("line 100001"), std::string::npos) << repeated.error();
    // The JSON model gets every key in order.
    auto j = yaml::to_json(v);
    ASSERT_EQ(j.size(), 100'000u);
    EXPECT_EQ(j.begin().key(), "key0");
    // Integers from JSON must equal integers read from text, and the order of the keys must
    // survive both conversions.
    EXPECT_EQ(yaml::from_json(j), v);
}

TEST(YamlMappings, RemoveSwapsLastIntoPlaceInsertAppends) {
    Value v = parse_ok("a: 1\nb: 2\nc: 3\nd: 4\n");
    // This is a reference into `v`, so changes made through it show up in keys_of(v) and in the
    // written text.
    auto& m = v.map();
    EXPECT_TRUE(m.remove("b"));
    // The last entry, d, has moved into the slot that b left, giving a, d, c. Code that relies on
    // key order must allow for this after a removal.
    EXPECT_EQ(keys_of(v), (std::vector<std::string>{"a", "d", "c"}));
    EXPECT_FALSE(m.remove("b"));
    EXPECT_TRUE(m.remove("c"));   // the last entry: nothing moves
    EXPECT_EQ(keys_of(v), (std::vector<std::string>{"a", "d"}));
    EXPECT_TRUE(m.insert("b", Value(9)));
    // Inserting an existing key returns false and keeps the old value, as the next check shows. To
    // overwrite, use set, which keeps the entry's place or appends a new one.
    EXPECT_FALSE(m.insert("a", Value(0)));
    EXPECT_EQ(m.find("a")->as_int(), 1);
    m.set("a", Value("replaced"));
    m.set("z", Value(true));
    EXPECT_EQ(keys_of(v), (std::vector<std::string>{"a", "d", "b", "z"}));
    EXPECT_EQ(emit_ok(v), "a: replaced\nd: 4\nb: 9\nz: true\n");
    EXPECT_FALSE(m.insert(Value::sequence(), Value(1)));   // keys are scalars

    // The same rules on a large mapping, checked against a plain model.
    yaml::Mapping big;
    // `order` mirrors the expected entry order and `model` the expected values.
    std::vector<std::string> order;
    std::unordered_map<std::string, int> model;
    for (int i = 0; i < 2000; ++i) {
        std::string k = "n" + std::to_string(i);
        ASSERT_TRUE(big.insert(k, Value(i)));
        order.push_back(k);
        model[k] = i;
    }
    // The standard defines this generator's output exactly, so a fixed seed gives the same
    // sequence of removals on any platform.
    std::mt19937 rng(7);
    for (int round = 0; round < 1500; ++round) {
        std::size_t pos = rng() % order.size();
        std::string k = order[pos];
        ASSERT_TRUE(big.remove(k));
        // Repeats the mapping's own rule on the model: the last entry fills the gap. If the
        // removed key is itself the last, this assigns it to itself and the pop drops it.
        order[pos] = order.back();
        order.pop_back();
        model.erase(k);
        // Mixing insertions with removals makes freed positions come into use again. Of 1500
        // rounds 500 insert, so 2000 - 1500 + 500 = 1000 entries remain.
        if (round % 3 == 0) {
            std::string fresh = "m" + std::to_string(round);
            ASSERT_TRUE(big.insert(fresh, Value(-round)));
            order.push_back(fresh);
            model[fresh] = -round;
        }
    }
    ASSERT_EQ(big.size(), order.size());
    // Both the position and the lookup are checked for each key. If a removal moved an entry
    // without updating the index, the order would still be right but find would miss it or return
    // another value.
    for (std::size_t i = 0; i < order.size(); ++i) {
        ASSERT_EQ(big.entries()[i].first.as_string(), order[i]);
        ASSERT_NE(big.find(order[i]), nullptr) << order[i];
        ASSERT_EQ(big.find(order[i])->as_int(), model[order[i]]);
    }
    EXPECT_EQ(big.find("n0") != nullptr, model.contains("n0"));
}

TEST(YamlDocuments, ExactlyOneDocument) {
    // A text with no document is refused just like one with two, and a new start after the "..."
    // end marker counts as a second document.
    for (const char* text : {"", "# only a comment\n", "\n\n", "a: 1\n---\nb: 2\n", "--- a\n--- b\n", "a: 1\n...\n---\n"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(yaml::parse(text));
    }
    EXPECT_EQ(parse_ok("---\na: 1\n...\n").get("a")->as_int(), 1);
    // An explicit start marker makes a document even with nothing after it, and its value is null.
    // This differs from the empty text refused above.
    EXPECT_TRUE(parse_ok("---\n").is_null());
    EXPECT_EQ(parse_ok("[1, 2]").items().size(), 2u);
}

TEST(YamlDocuments, SyntaxErrorsCarryThePosition) {
    auto r = yaml::parse("a: 1\nb: [1, 2\n");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("line "), std::string::npos) << r.error();
    // The second key is indented deeper than the first although the first already has a scalar
    // value, so it belongs to no mapping.
    EXPECT_FALSE(yaml::parse("a: 1\n b: 2\n"));
    EXPECT_FALSE(yaml::parse("? [a]\n: 1\n"));   // keys must be scalars
}

TEST(YamlDocuments, InvalidUtf8Refused) {
    // The texts hold a stray byte, a sequence cut short, an overlong form, a surrogate, a code
    // point beyond U+10FFFF, a zero byte and UTF-16. The last two need explicit lengths, since a C
    // string would stop at their first zero.
    for (std::string text : {std::string("a: \xff\n"), std::string("a: \xc3\n"), std::string("a: \xc0\xaf\n"),
                             std::string("a: \xed\xa0\x80\n"), std::string("a: \xf4\x90\x80\x80\n"),
                             std::string("a: x\0y\n", 7), std::string("\xff\xfe" "a\0:\0", 6)}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(yaml::parse(text));
    }
    // The writer applies the same rule to values, keys and tags, because text with such bytes
    // could not be read back.
    EXPECT_FALSE(yaml::emit(single("v", Value("\xff"))));
    EXPECT_FALSE(yaml::emit(single("\xc3", Value("x"))));
    Value bad_tag("x");
    bad_tag.set_tag("!\xff");
    EXPECT_FALSE(yaml::emit(bad_tag));
}

TEST(YamlAliases, ResolvedWhileReading) {
    // An anchor may be defined again, and an alias takes the latest definition before it: `copy`
    // gets the mapping, `after` gets 2. In the last line the blank before the colon is needed, as
    // the colon could otherwise be read as part of the alias name.
    Value v = parse_ok(
        "base: &b {type: ss, port: 1}\n"
        "list: &l [1, *b]\n"
        "copy: *b\n"
        "again: *l\n"
        "s: &s text\n"
        "s2: *s\n"
        "redef: &b 2\n"
        "after: *b\n"
        "*s : as key\n");
    EXPECT_EQ(*v.get("copy"), *v.get("base"));
    EXPECT_EQ(*v.get("again"), *v.get("list"));
    // An anchored node may itself contain aliases, which are already resolved by the time it is
    // copied.
    EXPECT_EQ(v.get("again")->items()[1], *v.get("base"));
    EXPECT_EQ(v.get("s2")->as_string(), "text");
    EXPECT_EQ(v.get("after")->as_int(), 2);
    EXPECT_EQ(v.get("text")->as_string(), "as key");
    // A copy, not a link.
    v.get("copy")->map().set("port", Value(2));
    EXPECT_EQ(v.get("base")->get("port")->as_int(), 1);
    // Written out without anchors.
    EXPECT_EQ(emit_ok(v).find('&'), std::string::npos);

    // Refused are an unknown anchor, an alias inside the very node it names, which would never
    // end, and an alias that would put a mapping in the place of a key.
    for (const char* text : {"a: *nope\n", "a: &x [1, *x]\n", "a: &m {b: 1}\n*m : 2\n"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(yaml::parse(text));
    }
}

TEST(YamlAliases, ExpansionBudget) {
    // Nine aliases per level: 9^9 strings if expanded.
    std::string bomb = "a: &a [lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
    std::string prev = "a";
    // Each line from b to j is a sequence of nine aliases to the line before it, so a text of a
    // few hundred bytes stands for an enormous tree.
    for (char n = 'b'; n <= 'j'; ++n) {
        bomb += std::string(1, n) + ": &" + n + " [";
        for (int i = 0; i < 9; ++i) bomb += (i ? ", *" : "*") + prev;
        bomb += "]\n";
        prev = std::string(1, n);
    }
    auto r = yaml::parse(bomb);
    ASSERT_FALSE(r);
    // The message has to mention aliases, which shows that the budget stopped the parse and not
    // some other limit.
    EXPECT_NE(r.error().find("alias"), std::string::npos) << r.error();

    std::string small = "a: &a [1, 2]\nb: [*a, *a]\n";   // each alias brings 3 nodes
    // The budget is inclusive and counts nodes, not aliases: a sequence with two items is 3 nodes,
    // so two aliases cost 6. That passes with a budget of 6 and fails with 5.
    EXPECT_TRUE(yaml::parse(small, {.max_alias_expansion = 6}));
    EXPECT_FALSE(yaml::parse(small, {.max_alias_expansion = 5}));
}

TEST(YamlDepth, DeepNestingRefused) {
    struct Case {
        std::string name, text;
    };
    // The flow texts never close their brackets, so the depth check has to act while reading,
    // before the missing end is noticed. In the alias case neither part exceeds the limit alone,
    // but 100 levels around an anchored node of 200 do, so the depth of a copied node must be
    // added to that of its place.
    const Case cases[] = {
        {"flow sequences", std::string(100'000, '[')},
        {"flow mappings", [] {
             std::string s;
             for (int i = 0; i < 100'000; ++i) s += "{a: ";
             return s;
         }()},
        {"block sequences", [] {
             std::string s;
             for (int i = 0; i < 100'000; ++i) s += "- ";
             return s + "x\n";
         }()},
        {"aliases", [] {
             std::string s = "a: &a " + std::string(200, '[') + std::string(200, ']') + "\nb: ";
             return s + std::string(100, '[') + "*a" + std::string(100, ']') + "\n";
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = yaml::parse(c.text);
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find("nested too deeply"), std::string::npos) << r.error();
    }
    // The default limit is inclusive: 256 nested sequences are read and 257 are refused unless the
    // option is raised to match.
    std::string at_limit = std::string(256, '[') + std::string(256, ']');
    EXPECT_TRUE(yaml::parse(at_limit));
    EXPECT_FALSE(yaml::parse("[" + at_limit + "]"));
    EXPECT_TRUE(yaml::parse("[" + at_limit + "]", {.max_depth = 257}));
}

// A value nested far deeper than any text may be is still copied, compared,
// converted, written and freed without running out of stack.
TEST(YamlDepth, DeepValueMadeInCodeIsSafe) {
    Value deep("leaf");
    // Even steps wrap the value in a mapping and odd steps in a sequence. The last step, 299999,
    // is odd, so the outermost level is a sequence; the item access further down depends on that.
    for (int i = 0; i < 300'000; ++i) {
        if (i % 2) {
            std::vector<Value> one;
            one.push_back(std::move(deep));
            deep = Value(std::move(one));
        } else {
            yaml::Mapping m;
            m.insert("k", std::move(deep));
            deep = Value(std::move(m));
        }
    }
    Value copy = deep;
    EXPECT_EQ(copy, deep);
    // Changes the copy just below its top. The original must keep its own content, so the two now
    // differ.
    copy.items()[0].map().set("k", Value(1));
    EXPECT_FALSE(copy == deep);
    Value back = yaml::from_json(yaml::to_json(deep));
    EXPECT_EQ(back, deep);
    auto out = yaml::emit(deep);
    ASSERT_TRUE(out);
    EXPECT_FALSE(yaml::parse(*out));   // too deep to read back under the limit
    // Assigning a part of a value over the whole.
    copy = std::move(copy.items()[0]);
    // The part lived inside the value it replaced, so it has to be taken out before the old tree
    // is freed. It is the mapping from the second level, whose entry was set to 1 above.
    EXPECT_TRUE(copy.is_mapping());
}

TEST(YamlMergeKeys, KeptAsPlainKeysAndWrittenBack) {
    Value v = parse_ok(
        "base: &b {type: ss}\n"
        "node:\n"
        "  <<: *b\n"
        "  name: a\n"
        "quoted:\n"
        "  '<<': x\n");
    const Value* node = v.get("node");
    ASSERT_NE(node, nullptr);
    // The anchored mapping sits below "<<" as an ordinary value, so its keys are not visible on
    // the node. Code that wants merged settings has to look under "<<" itself.
    EXPECT_EQ(node->get("type"), nullptr);   // not merged
    ASSERT_NE(node->get("<<"), nullptr);
    EXPECT_EQ(node->get("<<")->get("type")->as_string(), "ss");
    EXPECT_EQ(keys_of(*node), (std::vector<std::string>{"<<", "name"}));
    std::string out = emit_ok(v);
    // A plain "<<" is written plain and a quoted one stays quoted, because other readers would
    // merge the first but not the second. The alias is written out as a full block.
    EXPECT_NE(out.find("\n  <<:\n    type: ss\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n  '<<': x\n"), std::string::npos) << out;
    EXPECT_EQ(parse_ok(out), v);
    // A "<<" made in code is a text: quoted.
    EXPECT_EQ(emit_ok(single("<<", Value(1))), "'<<': 1\n");
}

TEST(YamlTags, KeptAndWrittenBack) {
    const char* text =
        "a: !!str 12\n"
        "b: !custom {k: v}\n"
        "c: !seqtag [1]\n"
        "d: !<tag:example.com,2000:x> v\n"
        "e: !!binary aGVsbG8=\n"
        "f: !!float 1\n";
    Value v = parse_ok(text);
    // Core tags keep their short "!!" form, local tags their "!" form, and a verbatim tag is
    // stored without its angle brackets.
    EXPECT_EQ(v.get("a")->tag(), "!!str");
    EXPECT_EQ(v.get("b")->tag(), "!custom");
    EXPECT_TRUE(v.get("b")->is_mapping());
    EXPECT_EQ(v.get("c")->tag(), "!seqtag");
    EXPECT_EQ(v.get("d")->tag(), "tag:example.com,2000:x");
    EXPECT_EQ(v.get("e")->tag(), "!!binary");
    // The content of a !!binary scalar stays as its encoded text and is not decoded.
    EXPECT_EQ(v.get("e")->as_string(), "aGVsbG8=");
    EXPECT_EQ(v.get("f")->as_float(), 1.0);
    std::string out = emit_ok(v);
    for (const char* piece : {"!!str", "!custom", "!seqtag", "tag:example.com,2000:x", "!!binary", "!!float"}) {
        EXPECT_NE(out.find(piece), std::string::npos) << piece << "\n" << out;
    }
    EXPECT_EQ(parse_ok(out), v);
    EXPECT_FALSE(parse_ok("a: !x 1") == parse_ok("a: '1'"));   // the tag is part of the value

    // A handle declared by a directive is replaced with its prefix, so the stored tag no longer
    // depends on that directive.
    Value directive = parse_ok("%TAG !e! tag:example.com,2000:\n---\na: !e!thing v\n");
    EXPECT_EQ(directive.get("a")->tag(), "tag:example.com,2000:thing");
}

// The reader decodes a tag's escapes; a tag holding ',', '[' or ']' after a
// "!" or "!!" handle has no spelling that reads back, so the writer refuses it
// rather than write a text that is another value or no YAML; every other
// character is escaped and comes back.
TEST(YamlTags, OnlyTagsThatReadBackAreWritten) {
    // The flag says whether the tag can be written. The escapes decode first: %5B gives '[' and
    // %2C gives ',', which a tag after a handle cannot hold. A full tag with the same characters
    // is writable, while the verbatim one starting with "!" is not.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"a: !%5b 1\n", false},
        {"!%5B\n", false},
        {"a: !x%2Cy {k: v}\n", false},
        {"a: !!str%5D x\n", false},
        {"a: !<![> [1]\n", false},
        {"a: !<tag:example.com,2000:a[b,c]> v\n", true},  // written in the verbatim form
        {"a: !x%7By%7D 1\n", true},
        {"a: !x%21y%23 1\n", true},
        {"a: !x%20y 1\n", true},
        {"a: !%C3%A9 1\n", true},
    };
    for (const auto& [text, writable] : cases) {
        Value v = parse_ok(text);
        auto out = yaml::emit(v);
        // Both writers must reach the same verdict, since a refusal by only one would make the
        // result depend on which of them handled the document.
        auto events = yaml::detail::emit_through_events(v);
        EXPECT_EQ(out.has_value(), writable) << text << (out ? *out : out.error());
        EXPECT_EQ(events.has_value(), writable) << text;
        if (out) {
            EXPECT_EQ(parse_ok(*out), v) << text << *out;
        }
    }
}

TEST(YamlJson, ConversionsBothWays) {
    Value v = parse_ok(
        "name: a\n"
        "port: 443\n"
        "ratio: 0.5\n"
        "tls: true\n"
        "none: ~\n"
        "tagged: !x [1, 2]\n"
        "1: int key\n"
        "true: bool key\n"
        "~: null key\n"
        "nested: {z: 1, a: [x, {b: c}]}\n");
    // JSON has only string keys and no tags, so 1, true and null become the texts "1", "true" and
    // "null", and the tag on the sequence is dropped.
    auto j = yaml::to_json(v);
    EXPECT_EQ(j.dump(),
              R"({"name":"a","port":443,"ratio":0.5,"tls":true,"none":null,"tagged":[1,2],"1":"int key",)"
              R"("true":"bool key","null":"null key","nested":{"z":1,"a":["x",{"b":"c"}]}})");

    // Two keys with the same text: the later value wins.
    EXPECT_EQ(yaml::to_json(parse_ok("1: a\n'1': b\n")).dump(), R"({"1":"b"})");
    // The number is beyond int64 but still arrives in JSON with all its digits instead of being
    // rounded as a double.
    EXPECT_EQ(yaml::to_json(parse_ok("v: 18446744073709551615")).dump(), R"({"v":18446744073709551615})");

    // With ordered_json the source order of the keys reaches the Value and comes back unchanged.
    auto ordered = nlohmann::ordered_json::parse(R"({"z": 1, "a": [true, null, 1.5, "s", {"k": -2}], "u": 18446744073709551615})");
    Value from_ordered = yaml::from_json(ordered);
    EXPECT_EQ(keys_of(from_ordered), (std::vector<std::string>{"z", "a", "u"}));
    EXPECT_EQ(yaml::to_json(from_ordered), ordered);
    EXPECT_EQ(from_ordered.get("a")->items()[4].get("k")->as_int(), -2);

    // The default nlohmann::json type sorts its keys, so the order is already lost before
    // conversion and "a" comes first.
    auto sorted = nlohmann::json::parse(R"({"z": 1, "a": "x"})");
    EXPECT_EQ(keys_of(yaml::from_json(sorted)), (std::vector<std::string>{"a", "z"}));

    // JSON to YAML text and back keeps strings that look like other types.
    auto tricky = nlohmann::ordered_json::parse(R"({"s": ["123", "true", "null", "0x1F", "", "1e3"]})");
    // Read from the inside out: JSON to Value, Value to text, text to Value, Value to JSON. Each
    // string must be quoted in the text, or "123" would return as a number.
    EXPECT_EQ(yaml::to_json(parse_ok(emit_ok(yaml::from_json(tricky)))), tricky);
}

TEST(YamlValue, WrongTypeAccessThrows) {
    Value s("x");
    // An accessor for the wrong type throws, whereas get on something that is not a mapping
    // returns a null pointer, so callers can probe for a key without checking the type first.
    EXPECT_THROW((void)s.as_int(), std::logic_error);
    EXPECT_THROW((void)s.items(), std::logic_error);
    EXPECT_THROW((void)s.map(), std::logic_error);
    EXPECT_EQ(s.get("k"), nullptr);
    EXPECT_EQ(Value(3).as_float(), 3.0);
    EXPECT_EQ(Value(7u).as_int(), 7);
    // 2^63 is one more than the int64 maximum, so an unsigned value of this size is held as a
    // float.
    EXPECT_EQ(Value(std::size_t{1} << 63).type(), Type::Float);
}

// The writer lays out the usual documents itself; its text must be the event
// emitter's byte for byte, including where it gives up and leaves a document
// to the emitter (tags, line breaks, long keys, bad UTF-8, deep parts).
namespace {

// Takes emit_through_events as the reference and requires the same success, the same bytes and, on
// refusal, the same error message. The label identifies the document in a failure.
void expect_same_as_events(const Value& v, const std::string& label) {
    auto direct = yaml::emit(v);
    auto events = yaml::detail::emit_through_events(v);
    ASSERT_EQ(direct.has_value(), events.has_value()) << label;
    if (direct) {
        EXPECT_EQ(*direct, *events) << label;
    } else {
        EXPECT_EQ(direct.error(), events.error()) << label;
    }
}

// Fragments that meet the emitter's rules: indicators at the start, inside and
// at the end, blanks, quotes, escapes, characters outside its printable set.
const std::string_view kFragments[] = {
    "a", "Z9", "-", "- ", "--", "---", "...", ".", "?", "? ", ":", ": ", ":x", "#", " #", "a#", ",", "[", "]",
    "{", "}", "&", "*", "!", "|", ">", "'", "\"", "%", "@", "`", "\\", " ", "  ", "\t", "~", "<<", "=",
    "0", "12", "0x1F", "1e3", ".inf", "true", "no", "null", "香港", "é", "\xc2\xa0", "\xc2\x80", "\xef\xbb\xbf",
    "\xef\xbf\xbe", "\xef\xbf\xbd", "\xed\xa0\x80", "\xed\x9f\xbf", "🇭🇰", "🙂", "\x7f", "\x1b",
    std::string_view("\0", 1), "https://a.example/p?q=1#f", "DOMAIN-SUFFIX,site.example,节点",
};
// Line breaks and broken UTF-8, which the emitter writes (or refuses) itself.
const std::string_view kRareFragments[] = {
    "\n", "\r", "\r\n", "\xc2\x85", "\xe2\x80\xa8", "\xe2\x80\xa9", "\x80", "\xc0\xaf", "\xf8\x88\x80\x80\x80",
};

// Joins zero to four fragments, so characters harmless alone meet in awkward neighbourhoods, such
// as a colon before a blank or a hash after one.
std::string random_text(std::mt19937& rng) {
    std::string s;
    int parts = static_cast<int>(rng() % 5);
    for (int i = 0; i < parts; ++i) {
        // Rare fragments are kept to about one in 300: a single one can hand the whole document to
        // the event emitter, and then the direct layout would hardly be tested.
        if (rng() % 300 == 0) {
            s += kRareFragments[rng() % std::size(kRareFragments)];
        } else {
            s += kFragments[rng() % std::size(kFragments)];
        }
    }
    return s;
}

// Six of the ten draws give text, where the quoting rules are hardest.
Value random_scalar(std::mt19937& rng) {
    switch (rng() % 10) {
    case 0: return Value();
    case 1: return Value(rng() % 2 == 0);
    case 2: return Value(static_cast<int>(rng() % 2000) - 1000);
    // Eighths are exact in binary, so these floats have short decimal forms.
    case 3: return Value(static_cast<double>(rng() % 1000) / 8.0);
    default: {
        Value s(random_text(rng));
        if (rng() % 400 == 0) s.set_tag(rng() % 2 ? "!!str" : "!local");
        return s;
    }
    }
}

Value random_value(std::mt19937& rng, int depth) {
    // Scalar documents are the emitter's; most documents here are not.
    unsigned pick = depth == 0 ? 5 + rng() % 5 : rng() % 10;
    // At the top level the pick is 5 to 9, so the root is always a container. Below that half the
    // draws are scalars, and from depth 5 on all are, which ends the recursion.
    if (depth > 4 || pick < 5) return random_scalar(rng);
    std::size_t n = rng() % 5;
    // Picks 5 and 6 make a sequence and 7 to 9 a mapping, each with zero to four children, so
    // empty containers occur as well.
    if (pick < 7) {
        std::vector<Value> items;
        for (std::size_t i = 0; i < n; ++i) items.push_back(random_value(rng, depth + 1));
        Value seq(std::move(items));
        if (rng() % 200 == 0) seq.set_tag("!list");
        return seq;
    }
    yaml::Mapping m;
    for (std::size_t i = 0; i < n; ++i) {
        // The long keys have 127 to 130 bytes and so fall on both sides of the simple key limit of
        // 128. The key is drawn in its own statement because C++ does not fix the order in which
        // arguments are evaluated, and the random sequence must not depend on it.
        Value key = rng() % 100 == 0 ? Value(std::string(127 + rng() % 4, 'k')) : random_scalar(rng);
        // A key drawn twice is refused by insert and simply dropped, so the mapping may end up
        // with fewer entries than `n`.
        m.insert(std::move(key), random_value(rng, depth + 1));
    }
    return Value(std::move(m));
}

}  // namespace

TEST(YamlWriter, DirectLayoutMatchesTheEventEmitter) {
    // Documents read from a text, which keep their source spellings.
    const char* texts[] = {
        "a: 1\nb: [x, {c: d}, [], {}]\ne: {}\nf: []\n",
        "- - - a\n  - b\n- k: v\n  l:\n  - 1\n  - - 2\n- []\n- {}\n",
        "[]", "{}", "plain", "'quoted'", "- |\n  block\n", "k: !!str 12\n",
        "a: 0x1F\nb: 1_000\nc: 1e3\nd: True\ne: ~\nf: 012\ng: .NaN\nh: -.inf\n",
        "<<: {a: 1}\nb: '<<'\n", "? a\n: b\n",
        "\"\\t\": \"\\x01\\u00a0\\U0001F600\\ufeff\\\\\\\"\"\n",
    };
    for (const char* text : texts) {
        auto v = yaml::parse(text);
        // Fatal, because the value is dereferenced next.
        ASSERT_TRUE(v) << text;
        expect_same_as_events(*v, text);
    }
    // Keys at the simple key length limit and past it.
    for (std::size_t n : {127u, 128u, 129u}) expect_same_as_events(single(std::string(n, 'k'), Value(1)), "key");
    // The trailing blank forces quotes, and the length is past the key limit, which must not
    // affect a value.
    expect_same_as_events(single("k", Value(std::string(128, 'v') + " ")), "long value");

    // A deep value: block layout up to the depth limit, flow below it.
    Value deep(std::vector<Value>{Value("leaf"), Value::sequence()});
    // With the starting sequence this gives 301 nested containers, more than the 256 levels the
    // reader accepts by default.
    for (int i = 0; i < 300; ++i) deep = i % 2 ? Value(std::vector<Value>{std::move(deep)}) : single("k", std::move(deep));
    expect_same_as_events(deep, "deep");

    // The fixed seed makes document number `i` the same in each run, so the number in the label is
    // enough to find a failing one again.
    std::mt19937 rng(20240611);
    for (int i = 0; i < 20000; ++i) {
        Value v = random_value(rng, 0);
        expect_same_as_events(v, "random document " + std::to_string(i));
        // Stops at the first mismatch; otherwise one broken rule could fill the log with thousands
        // of similar failures.
        if (::testing::Test::HasFailure()) break;
    }
}
