#include "yaml.hpp"

#include <nlohmann/json.hpp>

#include <yaml.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <optional>
#include <stdexcept>
#include <unordered_map>

namespace quorvel::yaml {

namespace {

using Type = Value::Type;

constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";
// Below this size a linear scan beats hashing; above it the index keeps the
// repeated-key check of large mappings linear overall.
constexpr std::size_t kIndexThreshold = 16;

const std::string& empty_string() {
    static const std::string s;
    return s;
}

[[noreturn]] void wrong_type(const char* wanted) {
    throw std::logic_error(std::string("yaml value is not ") + wanted);
}

bool is_container(Type t) { return t == Type::Sequence || t == Type::Mapping; }

bool same_float(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// ---------------------------------------------------------------------------
// Scalar typing, following the proxy core's reader: a first-character hint,
// a table of words, then integer and float syntax after removing "_".

struct Typed {
    Type type = Type::String;
    bool b = false;
    std::int64_t i = 0;
    double f = 0.0;
    bool big_int = false;   // an integer literal outside the int64 range
};

int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

enum class Num { Ok, Range, Syntax };

// Unsigned digits in `base`, none allowed to be missing.
Num parse_digits(std::string_view s, int base, std::uint64_t& out) {
    if (s.empty()) return Num::Syntax;
    std::uint64_t n = 0;
    for (char c : s) {
        int d = digit_value(c);
        if (d >= base) return Num::Syntax;
        if (n > (std::numeric_limits<std::uint64_t>::max() - static_cast<std::uint64_t>(d)) /
                    static_cast<std::uint64_t>(base)) {
            return Num::Range;
        }
        n = n * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
    }
    out = n;
    return Num::Ok;
}

// An unsigned integer with the automatic base: 0b, 0o, 0x prefixes, a leading
// 0 for octal, else decimal. No sign.
Num parse_uint_auto(std::string_view s, std::uint64_t& out) {
    if (s.empty()) return Num::Syntax;
    int base = 10;
    if (s[0] == '0') {
        char p = s.size() >= 3 ? lower(s[1]) : '\0';
        if (p == 'b' || p == 'o' || p == 'x') {
            base = p == 'b' ? 2 : p == 'o' ? 8 : 16;
            s.remove_prefix(2);
        } else {
            base = 8;
            s.remove_prefix(1);
            if (s.empty()) {
                out = 0;
                return Num::Ok;
            }
        }
    }
    return parse_digits(s, base, out);
}

Num apply_sign(bool neg, std::uint64_t u, std::int64_t& out) {
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!neg) {
        if (u > max) return Num::Range;
        out = static_cast<std::int64_t>(u);
    } else {
        if (u > max + 1) return Num::Range;
        out = u == max + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(u);
    }
    return Num::Ok;
}

Num parse_int_auto(std::string_view s, std::int64_t& out) {
    bool neg = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    std::uint64_t u = 0;
    Num r = parse_uint_auto(s, u);
    if (r != Num::Ok) return r;
    return apply_sign(neg, u, out);
}

// A signed integer in a fixed base (sign allowed after the base prefix).
Num parse_int_base(std::string_view s, int base, std::int64_t& out) {
    bool neg = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    std::uint64_t u = 0;
    Num r = parse_digits(s, base, u);
    if (r != Num::Ok) return r;
    return apply_sign(neg, u, out);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool float_syntax(std::string_view s) {
    std::size_t i = 0, n = s.size();
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    if (i < n && s[i] == '.') {
        ++i;
        std::size_t d = i;
        while (i < n && is_digit(s[i])) ++i;
        if (i == d) return false;
    } else {
        std::size_t d = i;
        while (i < n && is_digit(s[i])) ++i;
        if (i == d) return false;
        if (i < n && s[i] == '.') {
            ++i;
            while (i < n && is_digit(s[i])) ++i;
        }
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t d = i;
        while (i < n && is_digit(s[i])) ++i;
        if (i == d) return false;
    }
    return i == n;
}

// Converts text that passed float_syntax; false when it overflows a double
// (such a text stays a string, as for the core's reader). Locale-independent.
bool to_double(std::string_view s, double& out) {
    std::string_view t = s;
    if (!t.empty() && t[0] == '+') t.remove_prefix(1);
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out, std::chars_format::general);
    if (ec == std::errc() && p == t.data() + t.size()) return true;
    if (ec != std::errc::result_out_of_range) return false;
    // Tell overflow from underflow; the C locale keeps '.' the decimal point.
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (c_locale == static_cast<locale_t>(nullptr)) return false;
    std::string z(s);
    double v = strtod_l(z.c_str(), nullptr, c_locale);
    if (std::isinf(v)) return false;
    out = v;
    return true;
}

std::string strip_underscores(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c != '_') out.push_back(c);
    }
    return out;
}

// Underscores only between digits (a base prefix counts as a digit).
bool underscores_ok(std::string_view s) {
    char saw = '^';
    std::size_t i = 0;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
    bool hex = false;
    if (s.size() >= 2 && s[0] == '0' &&
        (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
        i = 2;
        saw = '0';
        hex = lower(s[1]) == 'x';
    }
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (is_digit(c) || (hex && lower(c) >= 'a' && lower(c) <= 'f')) {
            saw = '0';
            continue;
        }
        if (c == '_') {
            if (saw != '0') return false;
            saw = '_';
            continue;
        }
        if (saw == '_') return false;
        saw = '!';
    }
    return saw != '_';
}

void set_float(Typed& t, double f) {
    t.type = Type::Float;
    t.f = f;
}

void set_int(Typed& t, std::int64_t i) {
    t.type = Type::Int;
    t.i = i;
}

// Types an untagged plain scalar.
Typed resolve_plain(std::string_view s) {
    Typed t;
    if (s.empty()) {
        t.type = Type::Null;
        return t;
    }
    char c = s[0];
    switch (c) {
    case 'y': case 'Y': case 'n': case 'N': case 't': case 'T':
    case 'f': case 'F': case 'o': case 'O': case '~':
        if (s == "true" || s == "True" || s == "TRUE") {
            t.type = Type::Bool;
            t.b = true;
        } else if (s == "false" || s == "False" || s == "FALSE") {
            t.type = Type::Bool;
        } else if (s == "~" || s == "null" || s == "Null" || s == "NULL") {
            t.type = Type::Null;
        }
        return t;
    case '.': {
        if (s == ".nan" || s == ".NaN" || s == ".NAN") {
            set_float(t, std::numeric_limits<double>::quiet_NaN());
        } else if (s == ".inf" || s == ".Inf" || s == ".INF") {
            set_float(t, std::numeric_limits<double>::infinity());
        } else {
            std::string plain;
            std::string_view v = s;
            if (s.find('_') != std::string_view::npos) {
                if (!underscores_ok(s)) return t;
                plain = strip_underscores(s);
                v = plain;
            }
            double f = 0;
            if (float_syntax(v) && to_double(v, f)) set_float(t, f);
        }
        return t;
    }
    case '+': case '-':
        if (s.size() == 5 && s[1] == '.') {
            std::string_view w = s.substr(2);
            if (w == "inf" || w == "Inf" || w == "INF") {
                set_float(t, c == '-' ? -std::numeric_limits<double>::infinity()
                                      : std::numeric_limits<double>::infinity());
                return t;
            }
        }
        [[fallthrough]];
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': {
        std::string stripped;
        std::string_view plain = s;
        if (s.find('_') != std::string_view::npos) {
            stripped = strip_underscores(s);
            plain = stripped;
        }
        std::int64_t i = 0;
        if (parse_int_auto(plain, i) == Num::Ok) {
            set_int(t, i);
            return t;
        }
        std::uint64_t u = 0;
        if (parse_uint_auto(plain, u) == Num::Ok) {
            set_float(t, static_cast<double>(u));
            t.big_int = true;
            return t;
        }
        double f = 0;
        if (float_syntax(plain) && to_double(plain, f)) {
            set_float(t, f);
            // Digits only (an optional sign): an integer too large for int64.
            std::string_view d = plain;
            if (d[0] == '+' || d[0] == '-') d.remove_prefix(1);
            t.big_int = std::all_of(d.begin(), d.end(), is_digit);
            return t;
        }
        // Base prefixes followed by a sign, which the automatic base refuses.
        auto prefixed = [&](std::string_view rest, int base, bool negate) {
            std::int64_t v = 0;
            if (parse_int_base(rest, base, v) != Num::Ok) return false;
            set_int(t, negate ? static_cast<std::int64_t>(0ULL - static_cast<std::uint64_t>(v)) : v);
            return true;
        };
        if (plain.starts_with("0b")) {
            if (prefixed(plain.substr(2), 2, false)) return t;
        } else if (plain.starts_with("-0b")) {
            if (prefixed(plain.substr(3), 2, true)) return t;
        }
        if (plain.starts_with("0o")) {
            if (prefixed(plain.substr(2), 8, false)) return t;
        } else if (plain.starts_with("-0o")) {
            if (prefixed(plain.substr(3), 8, true)) return t;
        }
        return t;
    }
    default:
        return t;
    }
}

// ---------------------------------------------------------------------------
// What the writer must quote.

bool number_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.' ||
           c == ':' || c == '+' || c == '-' || c == ' ';
}

// What the first byte of a string says about quoting it.
enum class Lead : unsigned char { Safe, Word, Numeric, Indicator, Blank };

constexpr std::array<Lead, 256> make_leads() {
    std::array<Lead, 256> t{};
    for (char c : std::string_view("yYnNtTfFoO~=<")) t[static_cast<unsigned char>(c)] = Lead::Word;
    for (char c : std::string_view("0123456789+.")) t[static_cast<unsigned char>(c)] = Lead::Numeric;
    for (char c : std::string_view("?:,[]{}#&*!|>'\"%@`")) t[static_cast<unsigned char>(c)] = Lead::Indicator;
    // '-' opens a number or a sequence entry.
    t[static_cast<unsigned char>('-')] = Lead::Numeric;
    for (char c : std::string_view(" \t\r\n")) t[static_cast<unsigned char>(c)] = Lead::Blank;
    return t;
}
constexpr std::array<Lead, 256> kLeads = make_leads();

// YAML 1.1 booleans and null, the merge and value keys.
bool typed_word(std::string_view s) {
    switch (s.size()) {
    case 1: return s == "y" || s == "Y" || s == "n" || s == "N" || s == "~" || s == "=";
    case 2: return s == "no" || s == "No" || s == "NO" || s == "on" || s == "On" || s == "ON" || s == "<<";
    case 3: return s == "yes" || s == "Yes" || s == "YES" || s == "off" || s == "Off" || s == "OFF";
    case 4:
        return s == "true" || s == "True" || s == "TRUE" || s == "null" || s == "Null" || s == "NULL";
    case 5: return s == "false" || s == "False" || s == "FALSE";
    default: return false;
    }
}

// True for a string that some reader (the core's, YAML 1.1 or 1.2) could take
// for something other than a string if written plain, or that starts or ends
// in a way plain style cannot hold. libyaml itself quotes what plain style
// cannot hold elsewhere in the text (": ", " #", control characters).
bool must_quote(std::string_view s) {
    if (s.empty()) return true;
    auto c = static_cast<unsigned char>(s[0]);
    auto last = static_cast<unsigned char>(s.back());
    if (kLeads[last] == Lead::Blank) return true;
    switch (kLeads[c]) {
    case Lead::Safe: return false;
    case Lead::Blank:
    case Lead::Indicator: return true;
    case Lead::Word: return typed_word(s) || resolve_plain(s).type != Type::String;
    case Lead::Numeric: break;
    }
    if (resolve_plain(s).type != Type::String) return true;
    // Anything that starts like a number (YAML 1.1 sexagesimal "1:20", "1_000",
    // "0b1", dates and times included): digits, letters and . _ : + - only.
    std::size_t i = (c == '+' || c == '-') ? 1 : 0;
    if (i < s.size() && (is_digit(s[i]) || (s[i] == '.' && i + 1 < s.size() && is_digit(s[i + 1])))) {
        if (std::all_of(s.begin(), s.end(), number_char)) return true;
    }
    // A sequence entry, a document marker or a lone sign.
    return c == '-' || c == '+' || c == '.';
}

// ---------------------------------------------------------------------------
// Key identity and hashing.

std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

std::uint64_t string_hash(std::string_view s) { return std::hash<std::string_view>{}(s); }

std::string_view canonical_float(double f, char (&buf)[40]) {
    if (std::isnan(f)) return ".nan";
    if (std::isinf(f)) return f > 0 ? ".inf" : "-.inf";
    auto [p, ec] = std::to_chars(buf, buf + 32, f);
    (void)ec;
    std::string_view v(buf, static_cast<std::size_t>(p - buf));
    if (v.find_first_of(".e") == std::string_view::npos) {
        *p++ = '.';
        *p++ = '0';
        v = std::string_view(buf, static_cast<std::size_t>(p - buf));
    }
    return v;
}

std::string canonical_int(std::int64_t i) {
    char buf[24];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, i);
    (void)ec;
    return std::string(buf, p);
}

}  // namespace

// ---------------------------------------------------------------------------

namespace {

// A stack of values whose elements never move while it grows: fixed chunks,
// kept for the whole read. Big sequences (thousands of proxies, rules) wait
// here until they close without being copied at every doubling.
class Scratch {
public:
    static constexpr std::size_t kChunk = 2048;

    Scratch() = default;
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() {
        truncate(0);
        for (Value* c : chunks_) ::operator delete(c);
    }

    std::size_t size() const { return size_; }
    Value& operator[](std::size_t i) { return chunks_[i / kChunk][i % kChunk]; }
    const Value& operator[](std::size_t i) const { return chunks_[i / kChunk][i % kChunk]; }

    void push_back(Value&& v) {
        if (size_ == chunks_.size() * kChunk) {
            chunks_.reserve(chunks_.size() + 1);
            chunks_.push_back(static_cast<Value*>(::operator new(sizeof(Value) * kChunk)));
        }
        new (&(*this)[size_]) Value(std::move(v));
        ++size_;
    }

    void truncate(std::size_t n) {
        while (size_ > n) {
            --size_;
            (*this)[size_].~Value();
        }
    }

private:
    std::vector<Value*> chunks_;
    std::size_t size_ = 0;
};

}  // namespace

struct Mapping::Index {
    // Open addressing with linear probing: low half position + 1 (0 = empty),
    // high half the low 32 bits of the key's hash.
    std::vector<std::uint64_t> slots;
    std::size_t count = 0;
};

struct Access {
    using Index = Mapping::Index;

    static const std::string& text(const Value& v) { return v.text_; }

    static std::uint64_t key_hash(const Value& k) {
        switch (k.type_) {
        case Type::String: return string_hash(k.text_);
        case Type::Int: return mix(static_cast<std::uint64_t>(k.u_.int_) ^ 0x1111);
        case Type::Float: {
            double f = k.u_.float_;
            if (std::isnan(f)) return 0x7ff8000000000001ULL;
            if (f == 0) f = 0;  // -0 and 0 are one key
            return mix(std::bit_cast<std::uint64_t>(f) ^ 0x2222);
        }
        case Type::Bool: return k.bool_ ? 0x3333 : 0x4444;
        case Type::Null: return 0x5555;
        default: return 0x6666;
        }
    }

    static bool same_key(const Value& a, const Value& b) {
        if (a.type_ != b.type_) return false;
        switch (a.type_) {
        case Type::String: {
            // Most keys differ in length or first byte.
            const std::string& x = a.text_;
            const std::string& y = b.text_;
            return x.size() == y.size() && (x.empty() || (x[0] == y[0] && std::memcmp(x.data(), y.data(), x.size()) == 0));
        }
        case Type::Int: return a.u_.int_ == b.u_.int_;
        case Type::Float: return same_float(a.u_.float_, b.u_.float_);
        case Type::Bool: return a.bool_ == b.bool_;
        case Type::Null: return true;
        default: return false;
        }
    }

    static bool is_string_key(const Value& k, std::string_view s) {
        return k.type_ == Type::String && k.text_ == s;
    }

    // --- the index

    static bool index_valid(const Mapping& m) { return m.index_ && m.index_->count == m.entries_.size(); }

    static void index_put(Index& ix, std::uint64_t h, std::size_t pos) {
        std::size_t mask = ix.slots.size() - 1;
        auto tag = static_cast<std::uint32_t>(h);
        std::size_t i = tag & mask;
        while (ix.slots[i] != 0) i = (i + 1) & mask;
        ix.slots[i] = (static_cast<std::uint64_t>(tag) << 32) | (pos + 1);
        ++ix.count;
    }

    // Adds key number `pos` (all keys before it are indexed already), making
    // or growing the table as needed; `key_at(p)` gives key number p.
    template <typename KeyAt>
    static void index_add(std::unique_ptr<Index>& ix, std::size_t pos, std::uint64_t h, KeyAt&& key_at) {
        if (!ix || (pos + 1) * 2 > ix->slots.size()) {
            std::size_t cap = 32;
            while (cap < (pos + 1) * 2) cap *= 2;
            auto fresh = std::make_unique<Index>();
            fresh->slots.assign(cap, 0);
            for (std::size_t p = 0; p < pos; ++p) index_put(*fresh, key_hash(key_at(p)), p);
            ix = std::move(fresh);
        }
        index_put(*ix, h, pos);
    }

    // The slot holding `pos`, found through the key's hash.
    static std::size_t index_slot(const Index& ix, std::uint64_t h, std::size_t pos) {
        std::size_t mask = ix.slots.size() - 1;
        auto tag = static_cast<std::uint32_t>(h);
        std::size_t i = tag & mask;
        while (ix.slots[i] != 0) {
            if ((ix.slots[i] & 0xffffffffULL) == pos + 1) return i;
            i = (i + 1) & mask;
        }
        return static_cast<std::size_t>(-1);
    }

    static void index_erase_slot(Index& ix, std::size_t i) {
        std::size_t mask = ix.slots.size() - 1;
        ix.slots[i] = 0;
        --ix.count;
        std::size_t j = i;
        for (;;) {
            j = (j + 1) & mask;
            if (ix.slots[j] == 0) break;
            std::size_t home = static_cast<std::uint32_t>(ix.slots[j] >> 32) & mask;
            bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
            if (stays) continue;
            ix.slots[i] = ix.slots[j];
            ix.slots[j] = 0;
            i = j;
        }
    }

    template <typename Pred>
    static std::size_t index_find(const Index& ix, std::uint64_t h, Pred&& is_key) {
        std::size_t mask = ix.slots.size() - 1;
        auto tag = static_cast<std::uint32_t>(h);
        std::size_t i = tag & mask;
        while (ix.slots[i] != 0) {
            std::uint64_t s = ix.slots[i];
            if (static_cast<std::uint32_t>(s >> 32) == tag) {
                std::size_t pos = static_cast<std::size_t>(s & 0xffffffffULL) - 1;
                if (is_key(pos)) return pos;
            }
            i = (i + 1) & mask;
        }
        return static_cast<std::size_t>(-1);
    }

    // --- positions

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    static std::size_t position(const Mapping& m, std::string_view key) {
        const auto& e = m.entries_;
        if (index_valid(m)) {
            return index_find(*m.index_, string_hash(key),
                              [&](std::size_t p) { return is_string_key(e[p].first, key); });
        }
        for (std::size_t p = 0; p < e.size(); ++p) {
            if (is_string_key(e[p].first, key)) return p;
        }
        return npos;
    }

    static std::size_t position(const Mapping& m, const Value& key) {
        const auto& e = m.entries_;
        if (index_valid(m)) {
            return index_find(*m.index_, key_hash(key), [&](std::size_t p) { return same_key(e[p].first, key); });
        }
        for (std::size_t p = 0; p < e.size(); ++p) {
            if (same_key(e[p].first, key)) return p;
        }
        return npos;
    }

    // Appends an entry whose key is known to be new and scalar.
    static Value& append(Mapping& m, Value&& key, Value&& value) {
        std::size_t pos = m.entries_.size();
        if (m.index_ && m.index_->count != pos) m.index_.reset();   // changed through entries_mut()
        bool indexed = m.index_ || pos + 1 >= kIndexThreshold;
        std::uint64_t h = indexed ? key_hash(key) : 0;
        m.entries_.emplace_back(std::move(key), std::move(value));
        if (indexed) {
            index_add(m.index_, pos, h, [&m](std::size_t p) -> const Value& { return m.entries_[p].first; });
        }
        return m.entries_.back().second;
    }

    // Containers from the parser's scratch stack.
    static Value make_sequence(Scratch& scratch, std::size_t start, std::size_t n) {
        Value v;
        v.type_ = Type::Sequence;
        v.u_.seq_ = new std::vector<Value>();
        auto& items = *v.u_.seq_;
        items.reserve(n);
        for (std::size_t i = start; i < start + n; ++i) items.push_back(std::move(scratch[i]));
        return v;
    }

    static Value make_mapping(Scratch& scratch, std::size_t start, std::size_t n, std::unique_ptr<Index> index) {
        Value v;
        v.type_ = Type::Mapping;
        v.u_.map_ = new Mapping();
        auto& e = v.u_.map_->entries_;
        e.reserve(n / 2);
        for (std::size_t i = start; i + 1 < start + n; i += 2) {
            e.emplace_back(std::move(scratch[i]), std::move(scratch[i + 1]));
        }
        if (index && index->count == e.size()) v.u_.map_->index_ = std::move(index);
        return v;
    }

    static void remove_at(Mapping& m, std::size_t pos) {
        auto& e = m.entries_;
        std::size_t last = e.size() - 1;
        if (index_valid(m)) {
            Index& ix = *m.index_;
            index_erase_slot(ix, index_slot(ix, key_hash(e[pos].first), pos));
            if (pos != last) {
                std::size_t s = index_slot(ix, key_hash(e[last].first), last);
                ix.slots[s] = (ix.slots[s] & 0xffffffff00000000ULL) | (pos + 1);
            }
        } else {
            m.index_.reset();
        }
        if (pos != last) e[pos] = std::move(e[last]);
        e.pop_back();
    }

    // --- construction

    static Value scalar(Type t) {
        Value v;
        v.type_ = t;
        return v;
    }

    static Value from_typed(const Typed& t, std::string_view text) {
        Value v(text);
        v.type_ = t.type;
        v.bool_ = t.b;
        if (t.type == Type::Int) v.u_.int_ = t.i;
        if (t.type == Type::Float) v.u_.float_ = t.f;
        return v;
    }

    static Value string(std::string_view text, bool merge_key) {
        Value v(text);
        v.merge_key_ = merge_key;
        return v;
    }

    static void set_float_from_int(Value& v) {
        v.u_.float_ = static_cast<double>(v.u_.int_);
        v.type_ = Type::Float;
    }

    static void set_tag_raw(Value& v, std::string tag) {
        if (tag.empty()) {
            v.tag_.reset();
        } else {
            v.tag_ = std::make_unique<std::string>(std::move(tag));
        }
    }

    static bool merge_key(const Value& v) { return v.merge_key_; }

    // Scalar fields and tag; for a container, an empty one of the same kind.
    static Value shallow(const Value& v) {
        Value c;
        c.type_ = v.type_;
        c.bool_ = v.bool_;
        c.merge_key_ = v.merge_key_;
        if (v.type_ == Type::Sequence) {
            c.u_.seq_ = new std::vector<Value>();
        } else if (v.type_ == Type::Mapping) {
            c.u_.map_ = new Mapping();
        } else {
            c.u_ = v.u_;
            c.text_ = v.text_;
        }
        if (v.tag_) c.tag_ = std::make_unique<std::string>(*v.tag_);
        return c;
    }

    using CopyWork = std::vector<std::pair<const Value*, Value*>>;

    static void copy_entries(const Mapping& src, Mapping& dst, CopyWork& work) {
        dst.entries_.reserve(src.entries_.size());
        for (const auto& [k, v] : src.entries_) {
            dst.entries_.emplace_back(shallow(k), shallow(v));
            auto& back = dst.entries_.back();
            if (is_container(k.type_)) work.emplace_back(&k, &back.first);
            if (is_container(v.type_)) work.emplace_back(&v, &back.second);
        }
        if (index_valid(src)) dst.index_ = std::make_unique<Index>(*src.index_);
    }

    // Fills the empty containers of `work` from their sources, depth first
    // with an explicit stack.
    static void copy_children(CopyWork& work) {
        while (!work.empty()) {
            auto [s, d] = work.back();
            work.pop_back();
            if (s->type_ == Type::Sequence) {
                const auto& src = *s->u_.seq_;
                auto& dst = *d->u_.seq_;
                dst.reserve(src.size());
                for (const auto& c : src) {
                    dst.push_back(shallow(c));
                    if (is_container(c.type_)) work.emplace_back(&c, &dst.back());
                }
            } else {
                copy_entries(*s->u_.map_, *d->u_.map_, work);
            }
        }
    }

    static void copy_into(Value& dst, const Value& src) {
        dst = shallow(src);
        if (is_container(src.type_)) {
            CopyWork work{{&src, &dst}};
            copy_children(work);
        }
    }

    // --- equality

    static bool shallow_equal(const Value& a, const Value& b) {
        if (a.type_ != b.type_) return false;
        if (a.tag() != b.tag()) return false;
        switch (a.type_) {
        case Type::Null: return true;
        case Type::Bool: return a.bool_ == b.bool_;
        case Type::Int: return a.u_.int_ == b.u_.int_;
        case Type::Float: return same_float(a.u_.float_, b.u_.float_);
        case Type::String: return a.text_ == b.text_;
        case Type::Sequence: return a.u_.seq_->size() == b.u_.seq_->size();
        case Type::Mapping: return a.u_.map_->entries_.size() == b.u_.map_->entries_.size();
        }
        return false;
    }

    using EqWork = std::vector<std::pair<const Value*, const Value*>>;

    static bool push_equal(const Value& a, const Value& b, EqWork& work) {
        if (!shallow_equal(a, b)) return false;
        if (is_container(a.type_)) work.emplace_back(&a, &b);
        return true;
    }

    static bool push_entries(const Mapping& a, const Mapping& b, EqWork& work) {
        if (a.entries_.size() != b.entries_.size()) return false;
        for (std::size_t i = 0; i < a.entries_.size(); ++i) {
            if (!push_equal(a.entries_[i].first, b.entries_[i].first, work)) return false;
            if (!push_equal(a.entries_[i].second, b.entries_[i].second, work)) return false;
        }
        return true;
    }

    static bool run_equal(EqWork& work) {
        while (!work.empty()) {
            auto [a, b] = work.back();
            work.pop_back();
            if (a->type_ == Type::Sequence) {
                const auto& x = *a->u_.seq_;
                const auto& y = *b->u_.seq_;
                for (std::size_t i = 0; i < x.size(); ++i) {
                    if (!push_equal(x[i], y[i], work)) return false;
                }
            } else if (!push_entries(*a->u_.map_, *b->u_.map_, work)) {
                return false;
            }
        }
        return true;
    }

    // --- paths into a tree under construction (for aliases)

    static const Value* child(const Value& v, std::uint32_t index) {
        if (v.type_ == Type::Sequence) return &(*v.u_.seq_)[index];
        return &v.u_.map_->entries_[index].second;
    }

};

// ---------------------------------------------------------------------------
// Value

Value::Value() noexcept = default;
Value::Value(std::nullptr_t) noexcept {}
Value::Value(bool b) : type_(Type::Bool), bool_(b), text_(b ? "true" : "false") {}
Value::Value(int v) : Value(static_cast<std::int64_t>(v)) {}
Value::Value(std::int64_t v) : type_(Type::Int), text_(canonical_int(v)) { u_.int_ = v; }
Value::Value(double v) : type_(Type::Float) {
    u_.float_ = v;
    char buf[40];
    text_ = canonical_float(v, buf);
}
Value::Value(std::string s) : type_(Type::String), text_(std::move(s)) {}
Value::Value(std::string_view s) : type_(Type::String), text_(s) {}
Value::Value(const char* s) : type_(Type::String), text_(s) {}
Value::Value(std::vector<Value> items) : type_(Type::Sequence) {
    u_.seq_ = new std::vector<Value>(std::move(items));
}
Value::Value(yaml::Mapping map) : type_(Type::Mapping) { u_.map_ = new Mapping(std::move(map)); }

Value Value::from_integer(bool is_signed, std::int64_t s, std::uint64_t u) {
    if (is_signed || u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return Value(is_signed ? s : static_cast<std::int64_t>(u));
    }
    Value v(static_cast<double>(u));
    char buf[24];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, u);
    (void)ec;
    v.text_.assign(buf, p);
    return v;
}

Value::Value(const Value& o) { Access::copy_into(*this, o); }

Value::Value(Value&& o) noexcept
    : type_(o.type_), bool_(o.bool_), merge_key_(o.merge_key_), text_(std::move(o.text_)),
      tag_(std::move(o.tag_)), u_(o.u_) {
    o.type_ = Type::Null;
    o.u_.seq_ = nullptr;
}

Value& Value::operator=(const Value& o) {
    if (this != &o) {
        Value tmp(o);
        *this = std::move(tmp);
    }
    return *this;
}

Value& Value::operator=(Value&& o) noexcept {
    if (this != &o) {
        // Take the source first: it may live inside this value.
        Value tmp(std::move(o));
        std::swap(type_, tmp.type_);
        std::swap(bool_, tmp.bool_);
        std::swap(merge_key_, tmp.merge_key_);
        text_.swap(tmp.text_);
        tag_.swap(tmp.tag_);
        std::swap(u_, tmp.u_);
    }
    return *this;
}

// Frees a tree without recursing: each container's nested containers are
// detached onto a list before the container itself is deleted.
void Value::release() noexcept {
    if (!is_container(type_) || u_.seq_ == nullptr) return;
    struct Box {
        Type type;
        void* p;
    };
    auto detach = [](Value& c, std::vector<Box>& pending) {
        if (is_container(c.type_) && c.u_.seq_ != nullptr) {
            pending.push_back({c.type_, c.type_ == Type::Sequence ? static_cast<void*>(c.u_.seq_)
                                                                   : static_cast<void*>(c.u_.map_)});
            c.u_.seq_ = nullptr;
            c.type_ = Type::Null;
        }
    };
    std::vector<Box> pending;
    Box cur{type_, type_ == Type::Sequence ? static_cast<void*>(u_.seq_) : static_cast<void*>(u_.map_)};
    u_.seq_ = nullptr;
    type_ = Type::Null;
    for (;;) {
        if (cur.type == Type::Sequence) {
            auto* v = static_cast<std::vector<Value>*>(cur.p);
            for (auto& c : *v) detach(c, pending);
            delete v;
        } else {
            auto* m = static_cast<Mapping*>(cur.p);
            for (auto& [k, c] : m->entries_) {
                detach(k, pending);
                detach(c, pending);
            }
            delete m;
        }
        if (pending.empty()) break;
        cur = pending.back();
        pending.pop_back();
    }
}

Value Value::sequence() { return Value(std::vector<Value>{}); }
Value Value::mapping() { return Value(yaml::Mapping{}); }

bool Value::as_bool() const {
    if (type_ != Type::Bool) wrong_type("a boolean");
    return bool_;
}
std::int64_t Value::as_int() const {
    if (type_ != Type::Int) wrong_type("an integer");
    return u_.int_;
}
double Value::as_float() const {
    if (type_ == Type::Int) return static_cast<double>(u_.int_);
    if (type_ != Type::Float) wrong_type("a number");
    return u_.float_;
}
const std::string& Value::as_string() const {
    if (type_ != Type::String) wrong_type("a string");
    return text_;
}

const std::string& Value::tag() const { return tag_ ? *tag_ : empty_string(); }
void Value::set_tag(std::string tag) { Access::set_tag_raw(*this, std::move(tag)); }

const std::vector<Value>& Value::items() const {
    if (type_ != Type::Sequence) wrong_type("a sequence");
    return *u_.seq_;
}
std::vector<Value>& Value::items() {
    if (type_ != Type::Sequence) wrong_type("a sequence");
    return *u_.seq_;
}
const yaml::Mapping& Value::map() const {
    if (type_ != Type::Mapping) wrong_type("a mapping");
    return *u_.map_;
}
yaml::Mapping& Value::map() {
    if (type_ != Type::Mapping) wrong_type("a mapping");
    return *u_.map_;
}

const Value* Value::get(std::string_view key) const {
    return type_ == Type::Mapping ? u_.map_->find(key) : nullptr;
}
Value* Value::get(std::string_view key) { return type_ == Type::Mapping ? u_.map_->find(key) : nullptr; }

bool Value::operator==(const Value& o) const {
    Access::EqWork work;
    if (!Access::push_equal(*this, o, work)) return false;
    return Access::run_equal(work);
}

// ---------------------------------------------------------------------------
// Mapping

Mapping::Mapping() = default;
Mapping::Mapping(const Mapping& o) {
    Access::CopyWork work;
    Access::copy_entries(o, *this, work);
    Access::copy_children(work);
}
Mapping::Mapping(Mapping&&) noexcept = default;
Mapping& Mapping::operator=(const Mapping& o) {
    if (this != &o) {
        Mapping tmp(o);
        *this = std::move(tmp);
    }
    return *this;
}
Mapping& Mapping::operator=(Mapping&& o) noexcept {
    if (this != &o) {
        Mapping tmp(std::move(o));
        entries_.swap(tmp.entries_);
        index_.swap(tmp.index_);
    }
    return *this;
}
Mapping::~Mapping() = default;

std::size_t Mapping::size() const { return entries_.size(); }
bool Mapping::empty() const { return entries_.empty(); }
void Mapping::reserve(std::size_t n) { entries_.reserve(n); }

const Value* Mapping::find(std::string_view key) const {
    std::size_t p = Access::position(*this, key);
    return p == Access::npos ? nullptr : &entries_[p].second;
}
Value* Mapping::find(std::string_view key) {
    std::size_t p = Access::position(*this, key);
    return p == Access::npos ? nullptr : &entries_[p].second;
}
bool Mapping::contains(std::string_view key) const { return Access::position(*this, key) != Access::npos; }
const Value* Mapping::find_key(const Value& key) const {
    std::size_t p = Access::position(*this, key);
    return p == Access::npos ? nullptr : &entries_[p].second;
}
Value* Mapping::find_key(const Value& key) {
    std::size_t p = Access::position(*this, key);
    return p == Access::npos ? nullptr : &entries_[p].second;
}

bool Mapping::insert(Value key, Value value) {
    if (!key.is_scalar() || Access::position(*this, key) != Access::npos) return false;
    Access::append(*this, std::move(key), std::move(value));
    return true;
}
bool Mapping::insert(std::string key, Value value) { return insert(Value(std::move(key)), std::move(value)); }
bool Mapping::insert(const char* key, Value value) { return insert(Value(key), std::move(value)); }

void Mapping::set(std::string key, Value value) {
    std::size_t p = Access::position(*this, std::string_view(key));
    if (p != Access::npos) {
        entries_[p].second = std::move(value);
    } else {
        Access::append(*this, Value(std::move(key)), std::move(value));
    }
}

bool Mapping::remove(std::string_view key) {
    std::size_t p = Access::position(*this, key);
    if (p == Access::npos) return false;
    Access::remove_at(*this, p);
    return true;
}
bool Mapping::remove_key(const Value& key) {
    std::size_t p = Access::position(*this, key);
    if (p == Access::npos) return false;
    Access::remove_at(*this, p);
    return true;
}

const std::vector<Mapping::Entry>& Mapping::entries() const { return entries_; }
std::vector<Mapping::Entry>& Mapping::entries_mut() { return entries_; }

bool Mapping::operator==(const Mapping& o) const {
    Access::EqWork work;
    if (!Access::push_entries(*this, o, work)) return false;
    return Access::run_equal(work);
}

// ---------------------------------------------------------------------------
// Reading

namespace {

std::string short_tag(const char* tag) {
    std::string_view t(tag);
    if (t.starts_with(kCoreTagPrefix)) return "!!" + std::string(t.substr(kCoreTagPrefix.size()));
    return std::string(t);
}

std::string full_tag(const std::string& tag) {
    if (tag.starts_with("!!")) return std::string(kCoreTagPrefix) + tag.substr(2);
    return tag;
}

// libyaml writes a tag under the "!" or "!!" handle whenever one fits, and
// leaves ',', '[' and ']' of the rest unescaped, though its reader (as the
// YAML grammar) ends a tag there: such a tag would come back as another value
// or as no document at all, so it is not written.
bool shorthand_reads_back(std::string_view tag) {
    std::string_view rest;
    if (tag.size() > 1 && tag.starts_with('!')) {
        rest = tag.substr(1);
    } else if (tag.size() > kCoreTagPrefix.size() && tag.starts_with(kCoreTagPrefix)) {
        rest = tag.substr(kCoreTagPrefix.size());
    }
    return rest.find_first_of(",[]") == std::string_view::npos;
}

std::string at(const yaml_mark_t& mark, std::string_view what) {
    return "line " + std::to_string(mark.line + 1) + ", column " + std::to_string(mark.column + 1) + ": " +
           std::string(what);
}

std::string parser_error(const yaml_parser_t& p) {
    std::string problem = p.problem ? p.problem : "cannot read the text";
    switch (p.error) {
    case YAML_MEMORY_ERROR: return "out of memory while reading YAML";
    case YAML_READER_ERROR: return "byte " + std::to_string(p.problem_offset) + ": " + problem;
    default:
        if (p.context) problem = std::string(p.context) + ": " + problem;
        return at(p.problem_mark, problem);
    }
}

// Builds the tree straight from the events. Children of the open containers
// wait on one scratch stack; a container is made, at its exact size, when it
// closes. Nothing recurses, and each node is moved at most twice.
class Parser {
public:
    explicit Parser(const ParseLimits& limits) : limits_(limits) {
        ok_ = yaml_parser_initialize(&parser_) != 0;
        frames_.reserve(16);
    }
    ~Parser() {
        if (have_event_) yaml_event_delete(&event_);
        if (ok_) yaml_parser_delete(&parser_);
    }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    Result<Value> run(std::string_view text) {
        if (!ok_) return fail("out of memory while reading YAML");
        yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
        yaml_parser_set_encoding(&parser_, YAML_UTF8_ENCODING);

        if (auto r = next(); !r) return std::unexpected(r.error());
        if (event_.type != YAML_STREAM_START_EVENT) return fail("the text is not a YAML stream");
        if (auto r = next(); !r) return std::unexpected(r.error());
        if (event_.type == YAML_STREAM_END_EVENT) return fail("the text holds no YAML document");
        if (event_.type != YAML_DOCUMENT_START_EVENT) return fail("the text is not a YAML document");

        if (auto r = document(); !r) return std::unexpected(r.error());

        if (auto r = next(); !r) return std::unexpected(r.error());
        if (event_.type == YAML_DOCUMENT_START_EVENT) {
            return fail(at(event_.start_mark, "the text holds more than one YAML document"));
        }
        if (event_.type != YAML_STREAM_END_EVENT) return fail(at(event_.start_mark, "unexpected content"));
        return std::move(root_);
    }

private:
    struct Frame {
        bool is_map = false;
        std::size_t start = 0;        // first scratch slot of the children
        std::uint32_t ordinal = 0;    // place in the parent (entry number in a mapping)
        std::size_t first_node = 0;
        std::size_t height = 0;       // of the tallest child
        std::string tag;
        std::string anchor;
        std::unique_ptr<Access::Index> index;   // keys of a large mapping
    };

    struct Anchor {
        bool scalar = true;
        Value value;                       // a scalar's copy
        std::vector<std::uint32_t> path;   // a container's place in the tree
        std::size_t nodes = 1;
        std::size_t height = 0;
    };

    Status next() {
        if (have_event_) {
            yaml_event_delete(&event_);
            have_event_ = false;
        }
        if (!yaml_parser_parse(&parser_, &event_)) return fail(parser_error(parser_));
        have_event_ = true;
        return {};
    }

    // The scalar of the current event; an error leaves `error` set.
    Value scalar(std::string& error) {
        const auto& s = event_.data.scalar;
        std::string_view text(reinterpret_cast<const char*>(s.value), s.length);
        if (s.tag == nullptr) {
            if (s.style != YAML_PLAIN_SCALAR_STYLE) return Access::string(text, false);
            Typed t = resolve_plain(text);
            return t.type == Type::String ? Access::string(text, text == "<<") : Access::from_typed(t, text);
        }
        std::string tag = short_tag(reinterpret_cast<const char*>(s.tag));
        Value out;
        if (tag == "!!int" || tag == "!!float" || tag == "!!bool" || tag == "!!null") {
            Typed t = resolve_plain(text);
            bool fits = (tag == "!!int" && (t.type == Type::Int || t.big_int)) ||
                        (tag == "!!float" && (t.type == Type::Float || t.type == Type::Int)) ||
                        (tag == "!!bool" && t.type == Type::Bool) || (tag == "!!null" && t.type == Type::Null);
            if (!fits) {
                error = at(event_.start_mark, "\"" + std::string(text) + "\" cannot be read as " + tag);
                return out;
            }
            out = Access::from_typed(t, text);
            if (tag == "!!float" && t.type == Type::Int) Access::set_float_from_int(out);
        } else {
            out = Access::string(text, false);
        }
        Access::set_tag_raw(out, std::move(tag));
        return out;
    }

    bool expecting_key() const {
        const Frame& f = frames_.back();
        return f.is_map && (scratch_.size() - f.start) % 2 == 0;
    }

    // Puts a finished value into the open container, or makes it the root.
    Status place(Value&& v) {
        if (frames_.empty()) {
            root_ = std::move(v);
            return {};
        }
        Frame& f = frames_.back();
        if (expecting_key()) {
            if (!v.is_scalar()) return fail(at(event_.start_mark, "a mapping key must be a scalar"));
            std::size_t count = (scratch_.size() - f.start) / 2;
            const std::size_t start = f.start;
            auto key_at = [this, start](std::size_t p) -> const Value& { return scratch_[start + 2 * p]; };
            bool repeated = false;
            std::uint64_t h = 0;
            if (f.index) {
                h = Access::key_hash(v);
                repeated = Access::index_find(*f.index, h, [&](std::size_t p) {
                               return Access::same_key(key_at(p), v);
                           }) != Access::npos;
            } else {
                for (std::size_t p = 0; p < count && !repeated; ++p) repeated = Access::same_key(key_at(p), v);
                if (count + 1 >= kIndexThreshold) h = Access::key_hash(v);
            }
            if (repeated) return fail(at(event_.start_mark, "repeated mapping key \"" + Access::text(v) + "\""));
            scratch_.push_back(std::move(v));
            if (f.index || count + 1 >= kIndexThreshold) Access::index_add(f.index, count, h, key_at);
            return {};
        }
        scratch_.push_back(std::move(v));
        return {};
    }

    void note_height(std::size_t h) {
        if (!frames_.empty()) frames_.back().height = std::max(frames_.back().height, h);
    }

    Status start_container(bool is_map, const yaml_char_t* tag, const yaml_char_t* anchor) {
        if (frames_.size() >= limits_.max_depth) return fail(at(event_.start_mark, "the text is nested too deeply"));
        std::uint32_t ordinal = 0;
        if (!frames_.empty()) {
            if (expecting_key()) return fail(at(event_.start_mark, "a mapping key must be a scalar"));
            const Frame& parent = frames_.back();
            std::size_t n = scratch_.size() - parent.start;
            ordinal = static_cast<std::uint32_t>(parent.is_map ? n / 2 : n);
        }
        Frame f;
        f.is_map = is_map;
        f.start = scratch_.size();
        f.ordinal = ordinal;
        f.first_node = nodes_++;
        if (tag) f.tag = short_tag(reinterpret_cast<const char*>(tag));
        if (anchor) f.anchor = reinterpret_cast<const char*>(anchor);
        frames_.push_back(std::move(f));
        return {};
    }

    Status end_container() {
        Frame& f = frames_.back();
        std::size_t n = scratch_.size() - f.start;
        Value v = f.is_map ? Access::make_mapping(scratch_, f.start, n, std::move(f.index))
                           : Access::make_sequence(scratch_, f.start, n);
        scratch_.truncate(f.start);
        if (!f.tag.empty()) Access::set_tag_raw(v, std::move(f.tag));
        std::size_t height = f.height + 1;
        if (!f.anchor.empty()) {
            Anchor a;
            a.scalar = false;
            a.nodes = nodes_ - f.first_node;
            a.height = height;
            a.path.reserve(frames_.size());
            for (std::size_t i = 1; i < frames_.size(); ++i) a.path.push_back(frames_[i].ordinal);
            anchors_.insert_or_assign(std::move(f.anchor), std::move(a));
        }
        frames_.pop_back();
        note_height(height);
        return place(std::move(v));
    }

    // The node at `path`: down the open containers while the path follows
    // them, then through finished ones.
    const Value* find_path(const std::vector<std::uint32_t>& path) const {
        std::size_t open = 0;
        const Value* node = nullptr;
        for (std::uint32_t p : path) {
            if (node == nullptr) {
                if (open + 1 < frames_.size() && frames_[open + 1].ordinal == p) {
                    ++open;
                    continue;
                }
                const Frame& f = frames_[open];
                std::size_t slot = f.start + (f.is_map ? 2 * static_cast<std::size_t>(p) + 1 : p);
                if (slot >= scratch_.size()) return nullptr;
                node = &scratch_[slot];
            } else {
                node = Access::child(*node, p);
            }
        }
        return node;
    }

    Status alias() {
        const char* name = reinterpret_cast<const char*>(event_.data.alias.anchor);
        auto it = anchors_.find(name);
        if (it == anchors_.end()) {
            return fail(at(event_.start_mark, "alias to an unknown anchor \"" + std::string(name) + "\""));
        }
        const Anchor& a = it->second;
        aliased_ += a.nodes;
        if (aliased_ > limits_.max_alias_expansion) {
            return fail(at(event_.start_mark, "aliases expand to too many nodes"));
        }
        if (frames_.size() + a.height > limits_.max_depth) {
            return fail(at(event_.start_mark, "the text is nested too deeply"));
        }
        Value copy;
        if (a.scalar) {
            copy = a.value;
        } else {
            const Value* n = find_path(a.path);
            if (n == nullptr) return fail(at(event_.start_mark, "alias to an unfinished node"));
            copy = *n;
        }
        nodes_ += a.nodes;
        note_height(a.height);
        return place(std::move(copy));
    }

    Status document() {
        for (;;) {
            if (auto r = next(); !r) return r;
            Status r;
            switch (event_.type) {
            case YAML_SCALAR_EVENT: {
                std::string error;
                Value v = scalar(error);
                if (!error.empty()) return fail(std::move(error));
                ++nodes_;
                if (const yaml_char_t* anchor = event_.data.scalar.anchor) {
                    Anchor a;
                    a.value = v;
                    anchors_.insert_or_assign(std::string(reinterpret_cast<const char*>(anchor)), std::move(a));
                }
                r = place(std::move(v));
                break;
            }
            case YAML_SEQUENCE_START_EVENT:
                r = start_container(false, event_.data.sequence_start.tag, event_.data.sequence_start.anchor);
                break;
            case YAML_MAPPING_START_EVENT:
                r = start_container(true, event_.data.mapping_start.tag, event_.data.mapping_start.anchor);
                break;
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT: r = end_container(); break;
            case YAML_ALIAS_EVENT: r = alias(); break;
            case YAML_DOCUMENT_END_EVENT: return {};
            default: return fail(at(event_.start_mark, "unexpected YAML event"));
            }
            if (!r) return r;
        }
    }

    ParseLimits limits_;
    yaml_parser_t parser_{};
    yaml_event_t event_{};
    bool ok_ = false;
    bool have_event_ = false;
    Value root_;
    std::vector<Frame> frames_;
    Scratch scratch_;
    std::unordered_map<std::string, Anchor> anchors_;
    std::size_t nodes_ = 0;
    std::size_t aliased_ = 0;
};

}  // namespace

namespace detail {
Tally& tally() {
    thread_local Tally counts;
    return counts;
}
}  // namespace detail

Result<Value> parse(std::string_view text, const ParseLimits& limits) {
    ++detail::tally().parses;
    Parser p(limits);
    return p.run(text);
}

// ---------------------------------------------------------------------------
// Writing

namespace {

int append_output(void* data, unsigned char* buffer, size_t size) {
    static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
    return 1;
}

constexpr std::size_t kBlockDepth = ParseLimits{}.max_depth;

// The text a scalar is written as and the style asked of the emitter: the
// source spelling where it reads back as the same value, quotes where another
// reader would type the string. `buf` holds the text when it is made here.
std::pair<std::string_view, yaml_scalar_style_t> scalar_spelling(const Value& v, bool tagged, char (&buf)[40]) {
    std::string_view text;
    yaml_scalar_style_t style = YAML_PLAIN_SCALAR_STYLE;
    const std::string& source = v.scalar_text();
    auto source_reads_back = [&] {
        Typed t = resolve_plain(source);
        if (t.type != v.type()) return false;
        switch (t.type) {
        case Type::Bool: return t.b == v.as_bool();
        case Type::Int: return t.i == v.as_int();
        case Type::Float: return same_float(t.f, v.as_float());
        default: return true;
        }
    };
    switch (v.type()) {
    case Type::Null:
        text = (source == "~" || source == "null" || source == "Null" || source == "NULL") ? std::string_view(source)
                                                                                           : std::string_view("null");
        break;
    case Type::Bool: text = source_reads_back() ? std::string_view(source) : (v.as_bool() ? "true" : "false"); break;
    case Type::Int:
        if (source_reads_back()) {
            text = source;
        } else {
            auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v.as_int());
            (void)ec;
            text = std::string_view(buf, static_cast<std::size_t>(p - buf));
        }
        break;
    case Type::Float: text = source_reads_back() ? std::string_view(source) : canonical_float(v.as_float(), buf); break;
    case Type::String:
        text = v.as_string();
        if (Access::merge_key(v) && text == "<<" && !tagged) {
            style = YAML_PLAIN_SCALAR_STYLE;
        } else if (text.find('\n') != std::string_view::npos) {
            style = YAML_LITERAL_SCALAR_STYLE;
        } else if (must_quote(text)) {
            style = YAML_SINGLE_QUOTED_SCALAR_STYLE;
        }
        break;
    default: break;
    }
    return {text, style};
}

class Emitter {
public:
    Emitter() { ok_ = yaml_emitter_initialize(&emitter_) != 0; }
    ~Emitter() {
        if (ok_) yaml_emitter_delete(&emitter_);
    }
    Emitter(const Emitter&) = delete;
    Emitter& operator=(const Emitter&) = delete;

    Result<std::string> run(const Value& root) {
        if (!ok_) return fail("out of memory while writing YAML");
        out_.reserve(64 * 1024);
        yaml_emitter_set_output(&emitter_, append_output, &out_);
        yaml_emitter_set_unicode(&emitter_, 1);
        yaml_emitter_set_width(&emitter_, -1);
        yaml_emitter_set_indent(&emitter_, 2);
        yaml_emitter_set_break(&emitter_, YAML_LN_BREAK);

        yaml_event_t ev;
        yaml_stream_start_event_initialize(&ev, YAML_UTF8_ENCODING);
        if (auto r = emit(ev); !r) return std::unexpected(r.error());
        yaml_document_start_event_initialize(&ev, nullptr, nullptr, nullptr, 1);
        if (auto r = emit(ev); !r) return std::unexpected(r.error());
        if (auto r = tree(root); !r) return std::unexpected(r.error());
        yaml_document_end_event_initialize(&ev, 1);
        if (auto r = emit(ev); !r) return std::unexpected(r.error());
        yaml_stream_end_event_initialize(&ev);
        if (auto r = emit(ev); !r) return std::unexpected(r.error());
        if (!yaml_emitter_flush(&emitter_)) return fail(problem());
        return std::move(out_);
    }

private:
    std::string problem() const {
        return emitter_.problem ? std::string("cannot write YAML: ") + emitter_.problem : "cannot write YAML";
    }

    Status emit(yaml_event_t& ev) {
        if (!yaml_emitter_emit(&emitter_, &ev)) return fail(problem());
        return {};
    }

    // The tag libyaml is to write, or nullptr for none.
    Status tag_of(const Value& v, std::string& tag_text, yaml_char_t*& tag) {
        tag = nullptr;
        if (v.tag().empty()) return {};
        tag_text = full_tag(v.tag());
        if (!shorthand_reads_back(tag_text)) return fail("cannot write YAML: a tag cannot be written to read back");
        tag = reinterpret_cast<yaml_char_t*>(tag_text.data());
        return {};
    }

    Status scalar(const Value& v) {
        std::string tag_text;
        yaml_char_t* tag = nullptr;
        if (auto made = tag_of(v, tag_text, tag); !made) return made;
        int implicit = tag ? 0 : 1;
        char buf[40];
        auto [text, style] = scalar_spelling(v, tag != nullptr, buf);
        if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
            return fail("cannot write YAML: a text is too long");
        }
        yaml_event_t ev;
        if (!yaml_scalar_event_initialize(&ev, nullptr, tag,
                                          reinterpret_cast<yaml_char_t*>(const_cast<char*>(text.data())),
                                          static_cast<int>(text.size()), implicit, implicit, style)) {
            return fail("cannot write YAML: a text or tag is not valid UTF-8");
        }
        return emit(ev);
    }

    Status start(const Value& v) {
        std::string tag_text;
        yaml_char_t* tag = nullptr;
        if (auto made = tag_of(v, tag_text, tag); !made) return made;
        // Block indentation grows with depth, so a value nested deeper than
        // any reader accepts by default is written in flow style there, which
        // keeps the text linear in size.
        bool flow = stack_.size() >= kBlockDepth;
        yaml_event_t ev;
        int ok = v.is_sequence()
                     ? yaml_sequence_start_event_initialize(&ev, nullptr, tag, tag ? 0 : 1,
                                                            flow ? YAML_FLOW_SEQUENCE_STYLE : YAML_BLOCK_SEQUENCE_STYLE)
                     : yaml_mapping_start_event_initialize(&ev, nullptr, tag, tag ? 0 : 1,
                                                           flow ? YAML_FLOW_MAPPING_STYLE : YAML_BLOCK_MAPPING_STYLE);
        if (!ok) return fail("cannot write YAML: a tag is not valid UTF-8");
        return emit(ev);
    }

    Status end(const Value& v) {
        yaml_event_t ev;
        if (v.is_sequence()) {
            yaml_sequence_end_event_initialize(&ev);
        } else {
            yaml_mapping_end_event_initialize(&ev);
        }
        return emit(ev);
    }

    Status node(const Value& v) {
        if (v.is_scalar()) return scalar(v);
        if (auto r = start(v); !r) return r;
        stack_.push_back({&v, 0});
        return {};
    }

    // Depth first with an explicit stack; a mapping's step counts keys and
    // values alike.
    Status tree(const Value& root) {
        if (auto r = node(root); !r) return r;
        while (!stack_.empty()) {
            auto& top = stack_.back();
            const Value& v = *top.value;
            std::size_t step = top.step++;
            if (v.is_sequence()) {
                const auto& items = v.items();
                if (step < items.size()) {
                    if (auto r = node(items[step]); !r) return r;
                    continue;
                }
            } else {
                const auto& entries = v.map().entries();
                if (step < entries.size() * 2) {
                    const auto& e = entries[step / 2];
                    if (auto r = node(step % 2 == 0 ? e.first : e.second); !r) return r;
                    continue;
                }
            }
            stack_.pop_back();
            if (auto r = end(v); !r) return r;
        }
        return {};
    }

    struct Step {
        const Value* value;
        std::size_t step;
    };

    yaml_emitter_t emitter_{};
    bool ok_ = false;
    std::string out_;
    std::vector<Step> stack_;
};

// Writes the common shape of document without the event emitter: block
// mappings and sequences of untagged scalars, the way libyaml lays them out
// with the settings above (indent 2, no line width, UTF-8 unescaped). It
// follows libyaml's own layout and style rules step by step (indentation,
// indicators, when a plain scalar must be quoted and when single quotes must
// become double ones), so its text is the emitter's byte for byte. Anything
// outside that shape (tags, line breaks in a text, long keys, text that is not
// valid UTF-8, flow parts of very deep values, a scalar document) gives up, and
// the emitter writes the whole document instead.
class DirectWriter {
public:
    std::optional<std::string> run(const Value& root) {
        if (root.is_scalar()) return std::nullopt;
        out_.reserve(64 * 1024);
        if (!node(root, false)) return std::nullopt;
        while (!stack_.empty()) {
            Step& top = stack_.back();
            const Value& v = *top.value;
            std::size_t step = top.step++;
            if (v.is_sequence()) {
                const auto& items = v.items();
                if (step < items.size()) {
                    write_indent();
                    write_indicator("-", true, false, true);
                    if (!node(items[step], false)) return std::nullopt;
                    continue;
                }
            } else {
                const auto& entries = v.map().entries();
                if (step < entries.size()) {
                    const auto& [key, value] = entries[step];
                    write_indent();
                    if (!key.is_scalar() || !scalar(key, true)) return std::nullopt;
                    write_indicator(":", false, false, false);
                    if (!node(value, true)) return std::nullopt;
                    continue;
                }
            }
            indent_ = indents_.back();
            indents_.pop_back();
            stack_.pop_back();
        }
        write_indent();   // the document's end
        return std::move(out_);
    }

private:
    struct Step {
        const Value* value;
        std::size_t step;
    };

    // libyaml's printable set (its 4-byte characters are not in it).
    static bool printable(const unsigned char* p) {
        unsigned char c = p[0];
        if (c == 0x0A || (c >= 0x20 && c <= 0x7E)) return true;
        if (c == 0xC2) return p[1] >= 0xA0;
        if (c > 0xC2 && c < 0xED) return true;
        if (c == 0xED) return p[1] < 0xA0;
        if (c == 0xEE) return true;
        if (c == 0xEF) return !(p[1] == 0xBB && p[2] == 0xBF) && !(p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF));
        return false;
    }

    static std::size_t width(unsigned char c) {
        return (c & 0x80) == 0x00 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    }

    // The emitter's UTF-8 check on a scalar: well-formed sequences of up to
    // four bytes, none overlong.
    static bool valid_utf8(std::string_view s) {
        const auto* p = reinterpret_cast<const unsigned char*>(s.data());
        const auto* end = p + s.size();
        while (p < end) {
            if (end - p >= 8) {
                std::uint64_t w;
                std::memcpy(&w, p, 8);
                if ((w & 0x8080808080808080ULL) == 0) {
                    p += 8;
                    continue;
                }
            }
            unsigned char c = *p;
            std::size_t n = width(c);
            if (n == 0 || static_cast<std::size_t>(end - p) < n) return false;
            std::uint32_t value = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
            for (std::size_t k = 1; k < n; ++k) {
                if ((p[k] & 0xC0) != 0x80) return false;
                value = (value << 6) + (p[k] & 0x3F);
            }
            if (!(n == 1 || (n == 2 && value >= 0x80) || (n == 3 && value >= 0x800) || (n == 4 && value >= 0x10000))) {
                return false;
            }
            p += n;
        }
        return true;
    }

    enum class Style { Plain, Single, Double };

    // Printable ASCII other than the blanks, ':' and '#'.
    static constexpr std::array<bool, 256> kQuietByte = [] {
        std::array<bool, 256> t{};
        for (int c = 0x21; c <= 0x7E; ++c) t[static_cast<std::size_t>(c)] = c != ':' && c != '#';
        return t;
    }();

    // What libyaml makes of a one-line scalar: whether plain style holds it,
    // and whether it has characters only double quotes can escape. False for
    // a text with a line break, which this writer leaves to the emitter.
    static bool analyze(std::string_view s, bool& plain_ok, bool& special) {
        const auto* p = reinterpret_cast<const unsigned char*>(s.data());
        const std::size_t n = s.size();
        special = false;
        plain_ok = true;
        if (n == 0) return true;
        bool indicators = s.starts_with("---") || s.starts_with("...");
        bool preceded_by_space = true;
        for (std::size_t i = 0; i < n;) {
            // Past the first character, most bytes are printable ASCII that
            // no rule looks at.
            if (i > 0 && kQuietByte[p[i]]) {
                do {
                    ++i;
                } while (i < n && kQuietByte[p[i]]);
                preceded_by_space = false;
                continue;
            }
            unsigned char c = p[i];
            std::size_t w = width(c);
            std::size_t next = i + w;
            auto blankz = [&](std::size_t at) {
                if (at >= n) return true;
                unsigned char d = p[at];
                return d == ' ' || d == '\t' || d == '\r' || d == '\n' || d == '\0' ||
                       (d == 0xC2 && at + 1 < n && p[at + 1] == 0x85) ||
                       (d == 0xE2 && at + 2 < n && p[at + 1] == 0x80 && (p[at + 2] == 0xA8 || p[at + 2] == 0xA9));
            };
            if (c == '\n' || c == '\r' || (c == 0xC2 && p[i + 1] == 0x85) ||
                (c == 0xE2 && p[i + 1] == 0x80 && (p[i + 2] == 0xA8 || p[i + 2] == 0xA9))) {
                return false;
            }
            if (c < 0x80) {
                if (i == 0) {
                    switch (c) {
                    case '#': case ',': case '[': case ']': case '{': case '}': case '&': case '*':
                    case '!': case '|': case '>': case '\'': case '"': case '%': case '@': case '`':
                        indicators = true;
                        break;
                    case '?': case ':': case '-':
                        if (blankz(next)) indicators = true;
                        break;
                    default: break;
                    }
                } else if ((c == ':' && blankz(next)) || (c == '#' && preceded_by_space)) {
                    indicators = true;
                }
            }
            // The emitter reads up to two bytes past a lead byte; a string's
            // buffer ends in a NUL, so a cut-off sequence reads as unprintable.
            unsigned char look[3] = {c, i + 1 < n ? p[i + 1] : static_cast<unsigned char>(0),
                                     i + 2 < n ? p[i + 2] : static_cast<unsigned char>(0)};
            if (!printable(look)) special = true;
            preceded_by_space = c == ' ' || c == '\t' || c == '\0';
            i = next;
        }
        plain_ok = !(indicators || p[0] == ' ' || p[n - 1] == ' ');
        return true;
    }

    void write_indent() {
        std::size_t indent = indent_ >= 0 ? static_cast<std::size_t>(indent_) : 0;
        if (!indention_ || column_ > indent || (column_ == indent && !whitespace_)) {
            out_ += '\n';
            column_ = 0;
        }
        if (column_ < indent) {
            out_.append(indent - column_, ' ');
            column_ = indent;
        }
        whitespace_ = true;
        indention_ = true;
    }

    void write_indicator(std::string_view text, bool need_whitespace, bool is_whitespace, bool is_indention) {
        if (need_whitespace && !whitespace_) {
            out_ += ' ';
            ++column_;
        }
        out_ += text;
        column_ += text.size();
        whitespace_ = is_whitespace;
        indention_ = indention_ && is_indention;
    }

    void increase_indent(bool indentless) {
        indents_.push_back(indent_);
        if (indent_ < 0) {
            indent_ = 0;
        } else if (!indentless) {
            indent_ += 2;
        }
    }

    bool node(const Value& v, bool mapping_context) {
        if (!v.tag().empty()) return false;
        if (v.is_scalar()) return scalar(v, false);
        if (stack_.size() >= kBlockDepth) return false;
        bool empty = v.is_sequence() ? v.items().empty() : v.map().empty();
        if (empty) {
            write_indicator(v.is_sequence() ? "[" : "{", true, true, false);
            write_indicator(v.is_sequence() ? "]" : "}", false, false, false);
            return true;
        }
        increase_indent(v.is_sequence() && mapping_context && !indention_);
        stack_.push_back({&v, 0});
        return true;
    }

    bool scalar(const Value& v, bool simple_key) {
        if (!v.tag().empty()) return false;
        char buf[40];
        auto [text, requested] = scalar_spelling(v, false, buf);
        if (requested == YAML_LITERAL_SCALAR_STYLE) return false;
        if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
        if (simple_key && text.size() > 128) return false;
        if (!valid_utf8(text)) return false;
        bool plain_ok = true;
        bool special = false;
        if (!analyze(text, plain_ok, special)) return false;
        Style style = requested == YAML_PLAIN_SCALAR_STYLE ? Style::Plain : Style::Single;
        if (style == Style::Plain && text.empty()) return false;
        if (style == Style::Plain && (!plain_ok || special)) style = Style::Single;
        if (style == Style::Single && special) style = Style::Double;
        switch (style) {
        case Style::Plain:
            if (!whitespace_) out_ += ' ';
            out_ += text;
            break;
        case Style::Single:
            write_indicator("'", true, false, false);
            for (std::size_t from = 0;;) {
                std::size_t q = text.find('\'', from);
                if (q == std::string_view::npos) {
                    out_.append(text.substr(from));
                    break;
                }
                out_.append(text.substr(from, q + 1 - from));
                out_ += '\'';
                from = q + 1;
            }
            write_indicator("'", false, false, false);
            break;
        case Style::Double:
            write_indicator("\"", true, false, false);
            write_escaped(text);
            write_indicator("\"", false, false, false);
            break;
        }
        // Past a scalar the next indentation always starts a new line, so the
        // column need not count characters.
        column_ += text.size() + 1;
        whitespace_ = false;
        indention_ = false;
        return true;
    }

    void write_escaped(std::string_view text) {
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        const std::size_t n = text.size();
        for (std::size_t i = 0; i < n;) {
            unsigned char c = p[i];
            std::size_t w = width(c);
            unsigned char look[3] = {c, i + 1 < n ? p[i + 1] : static_cast<unsigned char>(0),
                                     i + 2 < n ? p[i + 2] : static_cast<unsigned char>(0)};
            bool bom = c == 0xEF && look[1] == 0xBB && look[2] == 0xBF;
            if (printable(look) && !bom && c != '"' && c != '\\') {
                out_.append(text.substr(i, w));
                i += w;
                continue;
            }
            std::uint32_t value = w == 1 ? c : w == 2 ? (c & 0x1F) : w == 3 ? (c & 0x0F) : (c & 0x07);
            for (std::size_t k = 1; k < w; ++k) value = (value << 6) + (p[i + k] & 0x3F);
            i += w;
            out_ += '\\';
            switch (value) {
            case 0x00: out_ += '0'; break;
            case 0x07: out_ += 'a'; break;
            case 0x08: out_ += 'b'; break;
            case 0x09: out_ += 't'; break;
            case 0x0A: out_ += 'n'; break;
            case 0x0B: out_ += 'v'; break;
            case 0x0C: out_ += 'f'; break;
            case 0x0D: out_ += 'r'; break;
            case 0x1B: out_ += 'e'; break;
            case 0x22: out_ += '"'; break;
            case 0x5C: out_ += '\\'; break;
            case 0x85: out_ += 'N'; break;
            case 0xA0: out_ += '_'; break;
            case 0x2028: out_ += 'L'; break;
            case 0x2029: out_ += 'P'; break;
            default: {
                int digits = value <= 0xFF ? 2 : value <= 0xFFFF ? 4 : 8;
                out_ += value <= 0xFF ? 'x' : value <= 0xFFFF ? 'u' : 'U';
                for (int k = (digits - 1) * 4; k >= 0; k -= 4) {
                    unsigned d = (value >> k) & 0x0F;
                    out_ += static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10);
                }
            }
            }
        }
    }

    std::string out_;
    std::vector<Step> stack_;
    std::vector<int> indents_;
    int indent_ = -1;
    std::size_t column_ = 0;
    bool whitespace_ = true;
    bool indention_ = true;
};

}  // namespace

namespace detail {
Result<std::string> emit_through_events(const Value& value) {
    Emitter e;
    return e.run(value);
}
}  // namespace detail

Result<std::string> emit(const Value& value) {
    ++detail::tally().emits;
    if (auto text = DirectWriter().run(value)) return std::move(*text);
    return detail::emit_through_events(value);
}

// ---------------------------------------------------------------------------
// JSON

namespace {

std::string key_text(const Value& k) {
    switch (k.type()) {
    case Type::String: return k.as_string();
    case Type::Null: return "null";
    case Type::Bool: return k.as_bool() ? "true" : "false";
    case Type::Int: return canonical_int(k.as_int());
    case Type::Float: {
        char buf[40];
        return std::string(canonical_float(k.as_float(), buf));
    }
    default: return {};
    }
}

// A float that holds an integer beyond int64, whose digits fit uint64.
bool big_unsigned(const Value& v, std::uint64_t& out) {
    const std::string& t = v.scalar_text();
    std::string_view d = t;
    if (!d.empty() && d[0] == '+') d.remove_prefix(1);
    if (d.empty() || !std::all_of(d.begin(), d.end(), is_digit)) return false;
    auto [p, ec] = std::from_chars(d.data(), d.data() + d.size(), out);
    return ec == std::errc() && p == d.data() + d.size() &&
           out > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}

template <typename J>
Value json_to_value(const J& root) {
    Value out;
    std::vector<std::pair<const J*, Value*>> work{{&root, &out}};
    while (!work.empty()) {
        auto [s, d] = work.back();
        work.pop_back();
        switch (s->type()) {
        case nlohmann::json::value_t::null:
        case nlohmann::json::value_t::discarded: *d = Value(); break;
        case nlohmann::json::value_t::boolean: *d = Value(s->template get<bool>()); break;
        case nlohmann::json::value_t::number_integer: *d = Value(s->template get<std::int64_t>()); break;
        case nlohmann::json::value_t::number_unsigned: *d = Value(s->template get<std::uint64_t>()); break;
        case nlohmann::json::value_t::number_float: *d = Value(s->template get<double>()); break;
        case nlohmann::json::value_t::string: *d = Value(s->template get_ref<const std::string&>()); break;
        case nlohmann::json::value_t::binary: {
            std::vector<Value> bytes;
            for (auto b : s->get_binary()) bytes.emplace_back(static_cast<int>(b));
            *d = Value(std::move(bytes));
            break;
        }
        case nlohmann::json::value_t::array: {
            std::vector<Value> items(s->size());
            *d = Value(std::move(items));
            auto& dst = d->items();
            std::size_t i = 0;
            for (const auto& c : *s) work.emplace_back(&c, &dst[i++]);
            break;
        }
        case nlohmann::json::value_t::object: {
            *d = Value::mapping();
            auto& m = d->map();
            m.reserve(s->size());
            // Keys first, so that the places handed out below stay put; a
            // repeated key (possible only in a hand-built ordered object)
            // takes the later value.
            std::vector<const J*> sources;
            sources.reserve(s->size());
            for (auto it = s->begin(); it != s->end(); ++it) {
                Value key(it.key());
                if (std::size_t p = Access::position(m, key); p != Access::npos) {
                    sources[p] = &it.value();
                } else {
                    Access::append(m, std::move(key), Value());
                    sources.push_back(&it.value());
                }
            }
            auto& entries = m.entries_mut();
            for (std::size_t i = 0; i < entries.size(); ++i) work.emplace_back(sources[i], &entries[i].second);
            break;
        }
        }
    }
    return out;
}

}  // namespace

nlohmann::ordered_json to_json(const Value& value) {
    using J = nlohmann::ordered_json;
    using Container = J::object_t::Container;
    J out;
    std::vector<std::pair<const Value*, J*>> work{{&value, &out}};
    while (!work.empty()) {
        auto [s, d] = work.back();
        work.pop_back();
        switch (s->type()) {
        case Type::Null: *d = nullptr; break;
        case Type::Bool: *d = s->as_bool(); break;
        case Type::Int: *d = s->as_int(); break;
        case Type::Float: {
            std::uint64_t u = 0;
            if (big_unsigned(*s, u)) {
                *d = u;
            } else {
                *d = s->as_float();
            }
            break;
        }
        case Type::String: *d = s->as_string(); break;
        case Type::Sequence: {
            const auto& items = s->items();
            *d = J::array();
            auto& arr = d->get_ref<J::array_t&>();
            arr.resize(items.size());
            for (std::size_t i = 0; i < items.size(); ++i) work.emplace_back(&items[i], &arr[i]);
            break;
        }
        case Type::Mapping: {
            const auto& entries = s->map().entries();
            *d = J::object();
            // The ordered object searches linearly on insert; the mapping's
            // keys are unique already, so entries are appended directly.
            auto& obj = static_cast<Container&>(d->get_ref<J::object_t&>());
            obj.reserve(entries.size());
            bool all_strings = std::all_of(entries.begin(), entries.end(),
                                           [](const auto& e) { return e.first.is_string(); });
            if (all_strings) {
                for (const auto& e : entries) obj.emplace_back(e.first.as_string(), nullptr);
                for (std::size_t i = 0; i < entries.size(); ++i) work.emplace_back(&entries[i].second, &obj[i].second);
            } else {
                std::unordered_map<std::string, std::size_t> seen;
                std::vector<const Value*> sources;
                for (const auto& e : entries) {
                    std::string k = key_text(e.first);
                    auto [it, fresh] = seen.try_emplace(k, obj.size());
                    if (fresh) {
                        obj.emplace_back(std::move(k), nullptr);
                        sources.push_back(&e.second);
                    } else {
                        sources[it->second] = &e.second;
                    }
                }
                for (std::size_t i = 0; i < obj.size(); ++i) work.emplace_back(sources[i], &obj[i].second);
            }
            break;
        }
        }
    }
    return out;
}

Value from_json(const nlohmann::json& json) { return json_to_value(json); }
Value from_json(const nlohmann::ordered_json& json) { return json_to_value(json); }

}  // namespace quorvel::yaml
