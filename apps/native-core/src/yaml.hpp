#pragma once
// YAML value model over libyaml's event parser and emitter.
//
// Rules the rest of the client relies on:
//  - a text holds exactly one document (none or several is an error);
//  - mappings keep insertion order and refuse a repeated key; removing a key
//    moves the mapping's last entry into its place, inserting appends;
//  - anchors and aliases are resolved while reading, under an expansion budget,
//    and nesting is limited, so hostile input fails as an invalid document;
//  - merge keys ("<<") are not applied: they stay ordinary keys;
//  - tags are kept and written back;
//  - the writer quotes every string another reader could take for a number,
//    boolean or null, so "123", "true", "null" or "0x1F" come back as text.
//
// Plain scalars are typed the way the proxy core's own reader types them:
//  - null: empty, ~, null, Null, NULL;
//  - booleans: true, True, TRUE, false, False, FALSE (yes/no/on/off are text);
//  - integers: decimal, 0x, 0o, 0b and a leading 0 (octal), signed, with "_"
//    ignored; an integer outside the signed 64-bit range becomes a float whose
//    text is kept, so writing the value gives back its digits unchanged;
//  - floats: 1.5, 1e3, .5, .inf, -.inf, .nan (and case variants);
//  - anything else, and every quoted or block scalar, is a string.
// A tag !!str makes a scalar a string; !!int, !!float, !!bool and !!null make
// it that type (a text that is none fails the read); any other tag leaves a
// scalar a string. Mapping keys must be scalars; they are compared by type
// and value (1 and 0x1 are the same key, 1 and "1" are not).
//
// No operation recurses over the depth of a value: copying, comparing,
// converting, writing and destroying are all iterative, so a deep value made
// in code cannot overflow the stack either.

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common.hpp"

namespace quorvel::yaml {

class Value;
struct Access;

// Insertion-ordered mapping with unique keys. Keys are usually plain strings,
// but any scalar key is kept (compared by its resolved value). Large mappings
// keep a hash index, so lookups and the repeated-key check stay constant time.
class Mapping {
public:
    using Entry = std::pair<Value, Value>;

    Mapping();
    Mapping(const Mapping&);
    Mapping(Mapping&&) noexcept;
    Mapping& operator=(const Mapping&);
    Mapping& operator=(Mapping&&) noexcept;
    ~Mapping();

    std::size_t size() const;
    bool empty() const;
    void reserve(std::size_t n);

    // Lookup by a string key (a key whose scalar is the string `key`).
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    bool contains(std::string_view key) const;
    // Lookup by any scalar key, compared by type and value.
    const Value* find_key(const Value& key) const;
    Value* find_key(const Value& key);

    // Appends a new key; false (and no change) when the key exists already or
    // is not a scalar.
    bool insert(Value key, Value value);
    bool insert(std::string key, Value value);
    bool insert(const char* key, Value value);
    // Replaces the value of an existing key in place, or appends a new key.
    void set(std::string key, Value value);
    // Removes a key: the last entry moves into its place. False when absent.
    bool remove(std::string_view key);
    bool remove_key(const Value& key);

    const std::vector<Entry>& entries() const;
    // Mutable access to values in order. Keys must not be changed and entries
    // must not be added or removed through it.
    std::vector<Entry>& entries_mut();

    bool operator==(const Mapping&) const;

private:
    struct Index;
    std::vector<Entry> entries_;
    std::unique_ptr<Index> index_;
    friend class Value;
    friend struct Access;
};

class Value {
public:
    enum class Type { Null, Bool, Int, Float, String, Sequence, Mapping };

    Value() noexcept;              // null
    Value(std::nullptr_t) noexcept;  // null
    Value(bool b);
    Value(int v);
    Value(std::int64_t v);
    // Other integer types; an unsigned value above the signed 64-bit range
    // becomes a float that keeps its digits (as when read from a text).
    template <typename T>
        requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, int> &&
                 !std::is_same_v<T, std::int64_t> && !std::is_same_v<T, char> &&
                 !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> &&
                 !std::is_same_v<T, char32_t> && !std::is_same_v<T, wchar_t>)
    Value(T v) : Value(from_integer(std::is_signed_v<T>, static_cast<std::int64_t>(v),
                                    static_cast<std::uint64_t>(v))) {}
    Value(double v);
    Value(std::string s);
    Value(std::string_view s);
    Value(const char* s);
    Value(std::vector<Value> items);
    Value(yaml::Mapping map);

    Value(const Value&);
    Value(Value&&) noexcept;
    Value& operator=(const Value&);
    Value& operator=(Value&&) noexcept;
    ~Value() {
        if (type_ == Type::Sequence || type_ == Type::Mapping) release();
    }

    static Value sequence();
    static Value mapping();

    Type type() const { return type_; }
    bool is_null() const { return type_ == Type::Null; }
    bool is_bool() const { return type_ == Type::Bool; }
    bool is_int() const { return type_ == Type::Int; }
    bool is_float() const { return type_ == Type::Float; }
    bool is_string() const { return type_ == Type::String; }
    bool is_sequence() const { return type_ == Type::Sequence; }
    bool is_mapping() const { return type_ == Type::Mapping; }
    bool is_scalar() const { return type_ != Type::Sequence && type_ != Type::Mapping; }

    // Accessors throw std::logic_error when the value is of another type.
    bool as_bool() const;            // requires is_bool()
    std::int64_t as_int() const;     // requires is_int()
    double as_float() const;         // requires is_float() or is_int()
    const std::string& as_string() const;  // requires is_string()

    // The text a scalar was read from (for a scalar made in code, its canonical
    // form; empty for a null made in code). Lets the writer give back an
    // integer like 0x1F or 1_000 as it was. Empty for sequences and mappings.
    const std::string& scalar_text() const { return text_; }

    // Tag as written ("!!str", "!custom"), empty when the node had none. Tags
    // of the YAML core schema are kept in their short "!!" form.
    const std::string& tag() const;
    void set_tag(std::string tag);

    const std::vector<Value>& items() const;   // requires is_sequence()
    std::vector<Value>& items();
    const yaml::Mapping& map() const;          // requires is_mapping()
    yaml::Mapping& map();

    // Convenience for mappings: nullptr when this is not a mapping or the key
    // is absent.
    const Value* get(std::string_view key) const;
    Value* get(std::string_view key);

    // Same type, tag and value; mappings compare in order. Floats compare by
    // value, with NaN equal to NaN. The source text of a scalar is not compared.
    bool operator==(const Value&) const;

private:
    static Value from_integer(bool is_signed, std::int64_t s, std::uint64_t u);
    void release() noexcept;

    Type type_ = Type::Null;
    bool bool_ = false;
    bool merge_key_ = false;   // a plain "<<", written back plain
    std::string text_;   // string content, or a scalar's source text
    std::unique_ptr<std::string> tag_;
    union {
        std::int64_t int_;
        double float_;
        std::vector<Value>* seq_;   // owned; deep-copied on copy
        yaml::Mapping* map_;        // owned; deep-copied on copy
    } u_{};
    friend class Mapping;
    friend struct Access;
};

struct ParseLimits {
    std::size_t max_depth = 256;             // nesting of sequences and mappings
    std::size_t max_alias_expansion = 1'000'000;  // nodes produced by aliases in all
};

// Reads exactly one document. The error is a short English description with the
// position; callers put their own fixed message in its place.
Result<Value> parse(std::string_view text, const ParseLimits& limits = {});

// Writes one document in block style, ending in a line break, UTF-8 unescaped.
// Integers, floats and booleans read from a text keep their spelling. Parts
// nested deeper than ParseLimits{}.max_depth are written in flow style, so the
// text stays linear in size. Fails on text or a tag that is not valid UTF-8.
Result<std::string> emit(const Value& value);

namespace detail {
// The same document written through libyaml's event emitter alone. emit()
// writes the usual shapes of document directly and must give this text byte
// for byte; tests hold the two against each other.
Result<std::string> emit_through_events(const Value& value);

// How many texts this thread has read with parse() and written with emit():
// lets tests see how often a path goes between text and tree.
struct Tally {
    std::size_t parses = 0;
    std::size_t emits = 0;
};
Tally& tally();
}  // namespace detail

// Conversions to and from the JSON value model. Mapping keys become strings
// (a key that is not a string is written in its canonical text; when two keys
// give the same text, the later value wins); tags are dropped on the way to
// JSON. A float that is NaN or infinite stays a JSON number value, which
// nlohmann writes as null.
nlohmann::ordered_json to_json(const Value& value);
Value from_json(const nlohmann::json& json);
Value from_json(const nlohmann::ordered_json& json);

}  // namespace quorvel::yaml
