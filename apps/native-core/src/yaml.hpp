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

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common.hpp"

namespace quorvel::yaml {

class Value;

// Insertion-ordered mapping with unique keys. Keys are usually plain strings,
// but any scalar key is kept (compared by its resolved value and text).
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

    // Lookup by a string key (a key whose scalar is the string `key`).
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    bool contains(std::string_view key) const;

    // Appends a new key; false (and no change) when the key exists already.
    bool insert(Value key, Value value);
    bool insert(std::string key, Value value);
    // Replaces the value of an existing key in place, or appends a new key.
    void set(std::string key, Value value);
    // Removes a key: the last entry moves into its place. False when absent.
    bool remove(std::string_view key);

    const std::vector<Entry>& entries() const;
    // Mutable access to values in order (keys must not be changed through it).
    std::vector<Entry>& entries_mut();

    bool operator==(const Mapping&) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class Value {
public:
    enum class Type { Null, Bool, Int, Float, String, Sequence, Mapping };

    Value();                       // null
    Value(std::nullptr_t);         // null
    Value(bool b);
    Value(int v);
    Value(std::int64_t v);
    Value(double v);
    Value(std::string s);
    Value(std::string_view s);
    Value(const char* s);
    Value(std::vector<Value> items);
    Value(yaml::Mapping map);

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

    bool as_bool() const;            // requires is_bool()
    std::int64_t as_int() const;     // requires is_int()
    double as_float() const;         // requires is_float() or is_int()
    const std::string& as_string() const;  // requires is_string()

    // The text a scalar was read from (for a scalar made in code, its canonical
    // form). Lets the writer give back an integer like 0x1F or 1_000 as it was.
    const std::string& scalar_text() const { return text_; }

    // Tag as written ("!!str", "!custom"), empty when the node had none.
    const std::string& tag() const { return tag_; }
    void set_tag(std::string tag) { tag_ = std::move(tag); }

    const std::vector<Value>& items() const;   // requires is_sequence()
    std::vector<Value>& items();
    const yaml::Mapping& map() const;          // requires is_mapping()
    yaml::Mapping& map();

    // Convenience for mappings: nullptr when this is not a mapping or the key
    // is absent.
    const Value* get(std::string_view key) const;
    Value* get(std::string_view key);

    bool operator==(const Value&) const;

private:
    Type type_ = Type::Null;
    bool bool_ = false;
    std::int64_t int_ = 0;
    double float_ = 0.0;
    std::string text_;   // string content, or a scalar's source text
    std::string tag_;
    std::shared_ptr<std::vector<Value>> seq_;   // copy-on-write free: deep-copied on copy
    std::shared_ptr<yaml::Mapping> map_;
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

// Writes one document in block style, ending in a line break.
Result<std::string> emit(const Value& value);

// Conversions to and from the JSON value model. Mapping keys become strings;
// tags are dropped on the way to JSON.
nlohmann::ordered_json to_json(const Value& value);
Value from_json(const nlohmann::json& json);
Value from_json(const nlohmann::ordered_json& json);

}  // namespace quorvel::yaml
