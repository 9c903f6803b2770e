#pragma once
// The strict reader (and the compact writer) of the client's own JSON records:
// its files, the settings text from the web UI, the core's traffic lines and
// the service's small answers. General JSON parsers are too lenient here: a
// record must refuse repeated keys, a byte-order mark, -0 for an integer, a
// fraction for an integer, and text after the value, and must never guess a
// default from null.
//
// A record type is made readable (and writable) by specialising
// `json::Record<T>`:
//
//     template <> struct json::Record<Rates> {
//         static constexpr json::UnknownKeys unknown_keys = json::UnknownKeys::Skip;
//         static constexpr auto fields() {
//             return std::tuple{json::required("up", &Rates::up),
//                               json::required("down", &Rates::down),
//                               json::defaulted("upTotal", &Rates::up_total),
//                               json::defaulted("downTotal", &Rates::down_total)};
//         }
//         // optional: where the missing fields take their values from
//         static Rates defaults() { return Rates{}; }
//     };
//
// and then `json::parse_record<Rates>(bytes)`. Fields are
// read from an object keyed by name or from an array in declared order; the
// same declaration writes the record compactly in that order.
//
// Field types: std::string, bool, unsigned and signed integers (not char),
// std::optional<T> (null is none), std::vector<T>, std::array<T, N> (exactly N
// elements), and other records.

#include <array>
#include <bitset>
#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common.hpp"
#include "utf8.hpp"

namespace quorvel {
namespace json {

// What went wrong and where (1-based line and byte column). No caller shows
// it to the user; each puts its own fixed text in its place.
struct JsonError {
    std::string what;
    std::size_t line = 0;
    std::size_t column = 0;
    std::string message() const;
};

template <typename T>
using JsonResult = std::expected<T, JsonError>;

// Whether a key that names no field is skipped (after a syntax check of its
// value) or makes the record invalid.
enum class UnknownKeys { Skip, Refuse };

template <typename T>
struct Record;  // specialised per record type

template <typename T, typename M>
struct Field {
    const char* name;
    M T::*member;
    bool required;
};

// A field the record cannot do without: missing means invalid.
template <typename T, typename M>
constexpr Field<T, M> required(const char* name, M T::*member) {
    return {name, member, true};
}

// A field that keeps its value from the record's defaults when missing.
template <typename T, typename M>
constexpr Field<T, M> defaulted(const char* name, M T::*member) {
    return {name, member, false};
}

// The cursor over one document and its primitive readers. Every reader
// returns false after recording the first error; nothing is read after that.
class Reader {
public:
    // Nesting allowance: each array or object entered takes one level, and
    // entering when none is left is refused, so at most 127 levels are read.
    static constexpr int kNestingAllowance = 128;

    // Every string must hold valid UTF-8, whether the document came as bytes
    // (a file, an answer body, a stream line) or as text: a std::string
    // promises nothing, and an accepted record must be one that can be stored
    // and read back.
    explicit Reader(std::string_view input) : input_(input) {}

    void skip_whitespace();
    bool at_end() const { return pos_ >= input_.size(); }
    int peek() const { return at_end() ? -1 : static_cast<unsigned char>(input_[pos_]); }
    bool consume(char c);
    bool fail(std::string what);

    bool enter();
    void leave() { ++allowance_; }

    bool read_string(std::string& out);
    bool read_bool(bool& out);
    bool read_null();
    // A JSON integer (no fraction, no exponent, no leading zero); -0 is
    // refused. `magnitude` is the absolute value.
    bool read_integer(bool& negative, std::uint64_t& magnitude);
    // Checks one value of any type for syntax and drops it. Its depth is not
    // limited and costs no stack: unknown keys may hold anything well formed.
    bool skip_value();

    const JsonError& error() const { return error_; }

private:
    bool scan_string(std::string* out);
    bool read_hex4(std::uint32_t& unit);
    bool scan_literal(std::string_view word);
    bool scan_number();
    bool scan_key_and_colon();

    std::string_view input_;
    std::size_t pos_ = 0;
    int allowance_ = kNestingAllowance;
    bool failed_ = false;
    JsonError error_;
};

// ---- reading values ---------------------------------------------------------

template <typename T>
concept RecordType = requires { Record<T>::fields(); };

template <typename T>
concept IntegerType = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                      !std::same_as<T, char8_t> && !std::same_as<T, char16_t> &&
                      !std::same_as<T, char32_t> && !std::same_as<T, wchar_t>;

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};
template <typename T>
struct IsArray : std::false_type {};
template <typename T, std::size_t N>
struct IsArray<std::array<T, N>> : std::true_type {};

template <typename T>
bool read_value(Reader& r, T& out);

template <typename T>
T record_defaults() {
    if constexpr (requires { Record<T>::defaults(); }) {
        return Record<T>::defaults();
    } else {
        return T{};
    }
}

namespace detail {

// Index of the field named `key`, or -1.
template <typename Fields>
int find_field(const Fields& fields, std::string_view key) {
    int found = -1;
    int index = 0;
    std::apply([&](const auto&... field) { ((found < 0 && key == field.name ? found = index : 0, ++index), ...); },
               fields);
    return found;
}

template <typename T, typename Fields>
bool read_field(Reader& r, T& out, const Fields& fields, std::size_t index) {
    bool ok = false;
    std::size_t at = 0;
    std::apply([&](const auto&... field) { ((at++ == index ? ok = read_value(r, out.*(field.member)) : false), ...); },
               fields);
    return ok;
}

template <typename Fields, std::size_t N>
bool missing_required(const Fields& fields, const std::bitset<N>& seen) {
    bool missing = false;
    std::size_t at = 0;
    std::apply([&](const auto&... field) { ((missing = missing || (!seen[at] && field.required), ++at), ...); },
               fields);
    return missing;
}

// Elements of a list or fixed array: "[" value ("," value)* "]", or "[]".
template <typename Each>
bool read_elements(Reader& r, Each&& each) {
    if (!r.enter()) return false;
    r.consume('[');
    r.skip_whitespace();
    if (r.consume(']')) {
        r.leave();
        return true;
    }
    for (;;) {
        r.skip_whitespace();
        if (!each()) return false;
        r.skip_whitespace();
        if (r.consume(',')) continue;
        if (r.consume(']')) break;
        return r.fail("expected ',' or ']'");
    }
    r.leave();
    return true;
}

template <typename T>
bool read_record(Reader& r, T& out) {
    using Spec = Record<T>;
    constexpr auto fields = Spec::fields();
    constexpr std::size_t count = std::tuple_size_v<std::remove_const_t<decltype(fields)>>;
    out = record_defaults<T>();
    std::bitset<count> seen;

    if (r.peek() == '{') {
        if (!r.enter()) return false;
        r.consume('{');
        r.skip_whitespace();
        if (!r.consume('}')) {
            std::string key;
            for (;;) {
                r.skip_whitespace();
                if (r.peek() != '"') return r.fail("expected a key");
                if (!r.read_string(key)) return false;
                r.skip_whitespace();
                if (!r.consume(':')) return r.fail("expected ':'");
                r.skip_whitespace();
                int index = find_field(fields, key);
                if (index < 0) {
                    if (Spec::unknown_keys == UnknownKeys::Refuse) return r.fail("unknown key \"" + key + "\"");
                    if (!r.skip_value()) return false;
                } else {
                    if (seen[static_cast<std::size_t>(index)]) return r.fail("repeated key \"" + key + "\"");
                    seen[static_cast<std::size_t>(index)] = true;
                    if (!read_field(r, out, fields, static_cast<std::size_t>(index))) return false;
                }
                r.skip_whitespace();
                if (r.consume(',')) continue;
                if (r.consume('}')) break;
                return r.fail("expected ',' or '}'");
            }
        }
        r.leave();
    } else if (r.peek() == '[') {
        std::size_t next = 0;
        bool ok = read_elements(r, [&] {
            if (next >= count) return r.fail("too many elements for the record");
            seen[next] = true;
            return read_field(r, out, fields, next++);
        });
        if (!ok) return false;
    } else {
        return r.fail("expected an object or an array");
    }
    if (missing_required(fields, seen)) return r.fail("a required field is missing");
    return true;
}

}  // namespace detail

template <typename T>
bool read_value(Reader& r, T& out) {
    if constexpr (std::same_as<T, std::string>) {
        if (r.peek() != '"') return r.fail("expected a string");
        return r.read_string(out);
    } else if constexpr (std::same_as<T, bool>) {
        return r.read_bool(out);
    } else if constexpr (IntegerType<T>) {
        bool negative = false;
        std::uint64_t magnitude = 0;
        if (!r.read_integer(negative, magnitude)) return false;
        if constexpr (std::is_unsigned_v<T>) {
            if (negative || magnitude > std::numeric_limits<T>::max()) return r.fail("integer out of range");
            out = static_cast<T>(magnitude);
        } else {
            using U = std::make_unsigned_t<T>;
            constexpr std::uint64_t max = static_cast<U>(std::numeric_limits<T>::max());
            if (negative) {
                if (magnitude > max + 1) return r.fail("integer out of range");
                out = static_cast<T>(-static_cast<T>(magnitude - 1) - 1);
            } else {
                if (magnitude > max) return r.fail("integer out of range");
                out = static_cast<T>(magnitude);
            }
        }
        return true;
    } else if constexpr (IsOptional<T>::value) {
        if (r.peek() == 'n') {
            if (!r.read_null()) return false;
            out.reset();
            return true;
        }
        typename T::value_type inner{};
        if (!read_value(r, inner)) return false;
        out = std::move(inner);
        return true;
    } else if constexpr (IsVector<T>::value) {
        if (r.peek() != '[') return r.fail("expected an array");
        out.clear();
        return detail::read_elements(r, [&] {
            out.emplace_back();
            return read_value(r, out.back());
        });
    } else if constexpr (IsArray<T>::value) {
        if (r.peek() != '[') return r.fail("expected an array");
        std::size_t next = 0;
        bool ok = detail::read_elements(r, [&] {
            if (next >= out.size()) return r.fail("too many elements");
            return read_value(r, out[next++]);
        });
        if (ok && next != out.size()) return r.fail("too few elements");
        return ok;
    } else if constexpr (RecordType<T>) {
        return detail::read_record(r, out);
    } else {
        static_assert(sizeof(T) == 0, "no JSON reading for this field type");
    }
}

// Reads one whole document: white space, exactly one record, white space.
template <typename T>
JsonResult<T> parse_record(std::string_view input) {
    Reader r(input);
    r.skip_whitespace();
    if (r.at_end()) {
        r.fail("empty document");
        return std::unexpected(r.error());
    }
    T out = record_defaults<T>();
    if (!read_value(r, out)) return std::unexpected(r.error());
    r.skip_whitespace();
    if (!r.at_end()) {
        r.fail("text after the value");
        return std::unexpected(r.error());
    }
    return out;
}

// ---- writing ------------------------------------------------------------------

// Appends `text` as a JSON string: the short escapes, \u00xx (lower-case) for
// the other control characters, every other character as its UTF-8 bytes.
// False when `text` is not valid UTF-8 (a reader would refuse the result).
bool append_json_string(std::string& out, std::string_view text);

template <typename T>
bool write_value(std::string& out, const T& value);

template <typename T>
bool write_value(std::string& out, const T& value) {
    if constexpr (std::same_as<T, std::string>) {
        return append_json_string(out, value);
    } else if constexpr (std::same_as<T, bool>) {
        out += value ? "true" : "false";
        return true;
    } else if constexpr (IntegerType<T>) {
        char buffer[24];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
        out.append(buffer, end);
        return ec == std::errc{};
    } else if constexpr (IsOptional<T>::value) {
        if (!value) {
            out += "null";
            return true;
        }
        return write_value(out, *value);
    } else if constexpr (IsVector<T>::value || IsArray<T>::value) {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ',';
            first = false;
            if (!write_value(out, element)) return false;
        }
        out += ']';
        return true;
    } else if constexpr (RecordType<T>) {
        bool ok = true;
        bool first = true;
        out += '{';
        std::apply(
            [&](const auto&... field) {
                ((ok = ok && (out += first ? "" : ",", first = false, append_json_string(out, field.name)) &&
                       (out += ':', write_value(out, value.*(field.member)))),
                 ...);
            },
            Record<T>::fields());
        out += '}';
        return ok;
    } else {
        static_assert(sizeof(T) == 0, "no JSON writing for this field type");
    }
}

// The record as compact JSON: no white space, no final line break, keys in
// declared order. Fails only on a text that is not valid UTF-8.
template <typename T>
Result<std::string> write_record(const T& value) {
    std::string out;
    if (!write_value(out, value)) return fail("text is not valid UTF-8");
    return out;
}

// The record as a JSON value for replies to the web UI (keys come out sorted).
template <typename T>
bool to_value(nlohmann::json& out, const T& value) {
    if constexpr (std::same_as<T, std::string>) {
        if (!is_valid_utf8(value)) return false;
        out = value;
        return true;
    } else if constexpr (std::same_as<T, bool> || IntegerType<T>) {
        out = value;
        return true;
    } else if constexpr (IsOptional<T>::value) {
        if (!value) {
            out = nullptr;
            return true;
        }
        return to_value(out, *value);
    } else if constexpr (IsVector<T>::value || IsArray<T>::value) {
        out = nlohmann::json::array();
        for (const auto& element : value) {
            nlohmann::json item;
            if (!to_value(item, element)) return false;
            out.push_back(std::move(item));
        }
        return true;
    } else if constexpr (RecordType<T>) {
        out = nlohmann::json::object();
        bool ok = true;
        std::apply([&](const auto&... field) { ((ok = ok && to_value(out[field.name], value.*(field.member))), ...); },
                   Record<T>::fields());
        return ok;
    } else {
        static_assert(sizeof(T) == 0, "no JSON value for this field type");
    }
}

template <typename T>
Result<nlohmann::json> record_to_value(const T& value) {
    nlohmann::json out;
    if (!to_value(out, value)) return fail("text is not valid UTF-8");
    return out;
}

// A document from outside read into the JSON value model under the record
// reader's nesting bound (127 levels at most); none when it does not read.
// Unlike the record reader it keeps the value model's own rules otherwise.
std::optional<nlohmann::json> parse_bounded_value(std::string_view bytes);

}  // namespace json

// ---- the desktop preferences (windows-desktop.json) -----------------------------

struct Preferences {
    std::string locale = "en-US";  // tray menu and speed island language
    bool island = false;           // the speed island is turned on
    std::optional<std::array<std::int32_t, 2>> position;  // saved window position [x, y]
    bool operator==(const Preferences&) const = default;
};

template <>
struct json::Record<Preferences> {
    static constexpr UnknownKeys unknown_keys = UnknownKeys::Skip;
    static constexpr auto fields() {
        return std::tuple{defaulted("locale", &Preferences::locale), defaulted("island", &Preferences::island),
                          defaulted("position", &Preferences::position)};
    }
};

// Reads the bytes of windows-desktop.json. On failure the shell uses
// Preferences{} (what a record without keys gives).
json::JsonResult<Preferences> parse_preferences(std::string_view bytes);

}  // namespace quorvel
