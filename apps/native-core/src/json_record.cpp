#include "json_record.hpp"

#include "utf8.hpp"

namespace quorvel {
namespace json {

namespace {

bool is_whitespace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Length of the well-formed UTF-8 character at the start of `s`, or 0.
std::size_t utf8_sequence(std::string_view s) {
    auto step = utf8_step(s, 0);
    return step.valid ? step.length : 0;
}

}  // namespace

std::string JsonError::message() const {
    return what + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

void Reader::skip_whitespace() {
    while (pos_ < input_.size() && is_whitespace(static_cast<unsigned char>(input_[pos_]))) ++pos_;
}

bool Reader::consume(char c) {
    if (failed_ || at_end() || input_[pos_] != c) return false;
    ++pos_;
    return true;
}

bool Reader::fail(std::string what) {
    if (failed_) return false;
    failed_ = true;
    std::size_t line = 1, column = 1;
    std::size_t end = std::min(pos_, input_.size());
    for (std::size_t i = 0; i < end; ++i) {
        if (input_[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    error_ = JsonError{std::move(what), line, column};
    return false;
}

bool Reader::enter() {
    if (--allowance_ == 0) {
        ++allowance_;
        return fail("nesting too deep");
    }
    return true;
}

bool Reader::read_hex4(std::uint32_t& unit) {
    if (input_.size() - pos_ < 4) return fail("incomplete \\u escape");
    unit = 0;
    for (int i = 0; i < 4; ++i) {
        char c = input_[pos_++];
        unit <<= 4;
        if (c >= '0' && c <= '9') {
            unit |= static_cast<std::uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            unit |= static_cast<std::uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            unit |= static_cast<std::uint32_t>(c - 'A' + 10);
        } else {
            --pos_;
            return fail("bad hexadecimal digit in \\u escape");
        }
    }
    return true;
}

// Reads a string at '"'. With `out` null the string is only checked.
bool Reader::scan_string(std::string* out) {
    if (!consume('"')) return fail("expected a string");
    if (out) out->clear();
    for (;;) {
        // Copy the plain run in one piece; long strings (a whole runtime
        // configuration) are mostly plain.
        std::size_t start = pos_;
        while (pos_ < input_.size()) {
            unsigned char c = static_cast<unsigned char>(input_[pos_]);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
            ++pos_;
        }
        if (out) out->append(input_.substr(start, pos_ - start));
        if (at_end()) return fail("unterminated string");
        unsigned char c = static_cast<unsigned char>(input_[pos_]);
        if (c == '"') {
            ++pos_;
            return true;
        }
        if (c < 0x20) return fail("control character in string");
        if (c >= 0x80) {
            std::size_t n = utf8_sequence(input_.substr(pos_));
            if (n == 0) return fail("string is not valid UTF-8");
            if (out) out->append(input_.substr(pos_, n));
            pos_ += n;
            continue;
        }
        // An escape.
        ++pos_;
        if (at_end()) return fail("unterminated string");
        char e = input_[pos_++];
        char plain = 0;
        switch (e) {
            case '"': plain = '"'; break;
            case '\\': plain = '\\'; break;
            case '/': plain = '/'; break;
            case 'b': plain = '\b'; break;
            case 'f': plain = '\f'; break;
            case 'n': plain = '\n'; break;
            case 'r': plain = '\r'; break;
            case 't': plain = '\t'; break;
            case 'u': {
                std::uint32_t unit = 0;
                if (!read_hex4(unit)) return false;
                std::uint32_t cp = unit;
                if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("unpaired surrogate escape");
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    if (input_.size() - pos_ < 2 || input_[pos_] != '\\' || input_[pos_ + 1] != 'u') {
                        return fail("unpaired surrogate escape");
                    }
                    pos_ += 2;
                    std::uint32_t low = 0;
                    if (!read_hex4(low)) return false;
                    if (low < 0xDC00 || low > 0xDFFF) return fail("unpaired surrogate escape");
                    cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                }
                if (out) append_utf8(*out, cp);
                continue;
            }
            default:
                --pos_;
                return fail("unknown escape");
        }
        if (out) *out += plain;
    }
}

bool Reader::read_string(std::string& out) { return !failed_ && scan_string(&out); }

bool Reader::scan_literal(std::string_view word) {
    if (input_.substr(pos_, word.size()) != word) return fail("unknown literal");
    pos_ += word.size();
    return true;
}

bool Reader::read_bool(bool& out) {
    if (failed_) return false;
    if (peek() == 't') {
        out = true;
        return scan_literal("true");
    }
    if (peek() == 'f') {
        out = false;
        return scan_literal("false");
    }
    return fail("expected true or false");
}

bool Reader::read_null() {
    if (failed_) return false;
    if (peek() != 'n') return fail("expected null");
    return scan_literal("null");
}

bool Reader::read_integer(bool& negative, std::uint64_t& magnitude) {
    if (failed_) return false;
    negative = consume('-');
    if (!is_digit(peek())) return fail("expected an integer");
    magnitude = 0;
    bool overflow = false;
    if (peek() == '0') {
        ++pos_;
    } else {
        while (is_digit(peek())) {
            auto digit = static_cast<std::uint64_t>(peek() - '0');
            if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
            magnitude = magnitude * 10 + digit;
            ++pos_;
        }
    }
    int next = peek();
    if (next == '.' || next == 'e' || next == 'E') return fail("expected an integer, not a fraction or exponent");
    if (is_digit(next)) return fail("leading zero");
    if (overflow) return fail("integer out of range");
    if (negative && magnitude == 0) return fail("-0 is not an integer");
    return true;
}

bool Reader::scan_number() {
    consume('-');
    if (peek() == '0') {
        ++pos_;
    } else if (is_digit(peek())) {
        while (is_digit(peek())) ++pos_;
    } else {
        return fail("bad number");
    }
    if (consume('.')) {
        if (!is_digit(peek())) return fail("bad number");
        while (is_digit(peek())) ++pos_;
    }
    if (peek() == 'e' || peek() == 'E') {
        ++pos_;
        if (peek() == '+' || peek() == '-') ++pos_;
        if (!is_digit(peek())) return fail("bad number");
        while (is_digit(peek())) ++pos_;
    }
    if (is_digit(peek())) return fail("leading zero");
    return true;
}

bool Reader::scan_key_and_colon() {
    skip_whitespace();
    if (peek() != '"') return fail("expected a key");
    if (!scan_string(nullptr)) return false;
    skip_whitespace();
    if (!consume(':')) return fail("expected ':'");
    return true;
}

bool Reader::skip_value() {
    if (failed_) return false;
    // Open containers, innermost last: '{' or '['. A vector rather than
    // recursion, so that no depth can exhaust the stack.
    std::vector<char> open;
    for (;;) {
        // A value is expected here.
        skip_whitespace();
        bool done = false;
        switch (peek()) {
            case '{':
                ++pos_;
                skip_whitespace();
                if (consume('}')) {
                    done = true;
                } else {
                    open.push_back('{');
                    if (!scan_key_and_colon()) return false;
                }
                break;
            case '[':
                ++pos_;
                skip_whitespace();
                if (consume(']')) {
                    done = true;
                } else {
                    open.push_back('[');
                }
                break;
            case '"':
                if (!scan_string(nullptr)) return false;
                done = true;
                break;
            case 't':
                if (!scan_literal("true")) return false;
                done = true;
                break;
            case 'f':
                if (!scan_literal("false")) return false;
                done = true;
                break;
            case 'n':
                if (!scan_literal("null")) return false;
                done = true;
                break;
            default:
                if (peek() != '-' && !is_digit(peek())) return fail("expected a value");
                if (!scan_number()) return false;
                done = true;
                break;
        }
        if (!done) continue;
        // A value ended: close containers until one wants another member.
        for (;;) {
            if (open.empty()) return true;
            skip_whitespace();
            if (consume(',')) {
                if (open.back() == '{' && !scan_key_and_colon()) return false;
                break;
            }
            if (consume(open.back() == '{' ? '}' : ']')) {
                open.pop_back();
                continue;
            }
            return fail(open.back() == '{' ? "expected ',' or '}'" : "expected ',' or ']'");
        }
    }
}

bool append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            std::size_t n = utf8_sequence(text.substr(i));
            if (n == 0) return false;
            out.append(text.substr(i, n));
            i += n;
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    out += '"';
    return true;
}

std::optional<nlohmann::json> parse_bounded_value(std::string_view bytes) {
    bool too_deep = false;
    auto depth_check = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        if ((event == nlohmann::json::parse_event_t::object_start ||
             event == nlohmann::json::parse_event_t::array_start) &&
            depth >= Reader::kNestingAllowance - 1) {
            too_deep = true;
        }
        return !too_deep;
    };
    nlohmann::json value = nlohmann::json::parse(bytes, depth_check, false);
    if (too_deep || value.is_discarded()) return std::nullopt;
    return value;
}

}  // namespace json

json::JsonResult<Preferences> parse_preferences(std::string_view bytes) {
    return json::parse_record<Preferences>(bytes);
}

}  // namespace quorvel
