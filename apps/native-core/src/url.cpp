#include "url.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <memory>

#include <unicode/uidna.h>

#include "utf8.hpp"

namespace quorvel::url {
namespace {

constexpr int kEof = -1;

bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(int c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_ascii_alnum(int c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
int hex_value(int c) {
    if (is_ascii_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

bool in_set(unsigned char c, EncodeSet set) {
    // Each set is the one before it plus a few characters; fall through on purpose.
    if (c < 0x20 || c > 0x7E) return true;
    switch (set) {
        case EncodeSet::FormUrlencoded:
            if (c == '!' || c == '\'' || c == '(' || c == ')' || c == '~') return true;
            [[fallthrough]];
        case EncodeSet::Component:
            if (c == '$' || c == '%' || c == '&' || c == '+' || c == ',') return true;
            [[fallthrough]];
        case EncodeSet::Userinfo:
            if (c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|')
                return true;
            [[fallthrough]];
        case EncodeSet::Path:
            if (c == '?' || c == '`' || c == '{' || c == '}') return true;
            [[fallthrough]];
        case EncodeSet::Query:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
        case EncodeSet::SpecialQuery:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
        case EncodeSet::Fragment:
            return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case EncodeSet::C0Control:
            return false;
    }
    return false;
}

void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (in_set(c, set)) {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    } else {
        out += static_cast<char>(c);
    }
}

bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

bool is_forbidden_host(unsigned char c) {
    switch (c) {
        case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':': case '<':
        case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
            return true;
        default:
            return false;
    }
}

bool is_forbidden_domain(unsigned char c) {
    return is_forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}
bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
    if (s.size() == 2) return true;
    char c = s[2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (to_lower(a[i]) != to_lower(b[i])) return false;
    return true;
}
bool is_single_dot(std::string_view s) { return s == "." || iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
    return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = s.find(sep, start);
        if (at == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, at - start));
        start = at + 1;
    }
}

// --- hosts --------------------------------------------------------------

// An IPv4 part: decimal, 0-prefixed octal or 0x-prefixed hexadecimal. Values
// past 2^32 saturate, which is enough to refuse them later.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
    if (input.empty()) return std::nullopt;
    int radix = 10;
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    if (input.empty()) return 0;
    std::uint64_t value = 0;
    constexpr std::uint64_t kCap = std::uint64_t{1} << 40;
    for (char ch : input) {
        int d;
        if (radix == 16) {
            if (!is_ascii_hex(ch)) return std::nullopt;
            d = hex_value(ch);
        } else {
            if (!is_ascii_digit(ch) || ch - '0' >= radix) return std::nullopt;
            d = ch - '0';
        }
        value = std::min<std::uint64_t>(value * radix + d, kCap);
    }
    return value;
}

bool ends_in_a_number(std::string_view input) {
    auto parts = split(input, '.');
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return is_ascii_digit(c); }))
        return true;
    return parse_ipv4_number(last).has_value();
}

Result<std::uint32_t> parse_ipv4(std::string_view input) {
    auto parts = split(input, '.');
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return fail("IPv4 address with too many parts");
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto n = parse_ipv4_number(part);
        if (!n) return fail("IPv4 address with a part that is not a number");
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return fail("IPv4 address part out of range");
    std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return fail("IPv4 address out of range");
    std::uint64_t ipv4 = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(ipv4);
}

std::string serialize_ipv4(std::uint32_t address) {
    std::string out;
    for (int i = 3; i >= 0; --i) {
        out += std::to_string((address >> (8 * i)) & 0xFF);
        if (i) out += '.';
    }
    return out;
}

using Ipv6 = std::array<std::uint16_t, 8>;

Result<Ipv6> parse_ipv6(std::string_view input) {
    Ipv6 address{};
    int piece = 0;
    int compress = -1;
    std::size_t p = 0;
    auto c = [&]() -> int { return p < input.size() ? static_cast<unsigned char>(input[p]) : kEof; };
    auto invalid = [] { return fail("invalid IPv6 address"); };
    if (c() == ':') {
        if (p + 1 >= input.size() || input[p + 1] != ':') return invalid();
        p += 2;
        ++piece;
        compress = piece;
    }
    while (c() != kEof) {
        if (piece == 8) return invalid();
        if (c() == ':') {
            if (compress != -1) return invalid();
            ++p;
            ++piece;
            compress = piece;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        while (length < 4 && is_ascii_hex(c())) {
            value = value * 16 + hex_value(c());
            ++p;
            ++length;
        }
        if (c() == '.') {
            if (length == 0) return invalid();
            p -= length;
            if (piece > 6) return invalid();
            int numbers_seen = 0;
            while (c() != kEof) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (c() == '.' && numbers_seen < 4) ++p;
                    else return invalid();
                }
                if (!is_ascii_digit(c())) return invalid();
                while (is_ascii_digit(c())) {
                    int number = c() - '0';
                    if (ipv4_piece == -1) ipv4_piece = number;
                    else if (ipv4_piece == 0) return invalid();
                    else ipv4_piece = ipv4_piece * 10 + number;
                    if (ipv4_piece > 255) return invalid();
                    ++p;
                }
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return invalid();
            break;
        } else if (c() == ':') {
            ++p;
            if (c() == kEof) return invalid();
        } else if (c() != kEof) {
            return invalid();
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    if (compress != -1) {
        int swaps = piece - compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return invalid();
    }
    return address;
}

std::string serialize_ipv6(const Ipv6& address) {
    // The first longest run of two or more zero pieces becomes "::".
    int compress = -1, best = 1;
    for (int i = 0; i < 8;) {
        if (address[i] != 0) { ++i; continue; }
        int j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > best) { best = j - i; compress = i; }
        i = j;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 8; ++i) {
        if (i == compress) {
            out += i == 0 ? "::" : ":";
            i += best - 1;
            continue;
        }
        unsigned v = address[i];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            unsigned d = (v >> shift) & 0xF;
            if (d || started || shift == 0) {
                out += kHex[d];
                started = true;
            }
        }
        if (i != 7) out += ':';
    }
    return out;
}

// UTS #46 with the URL Standard's choices: non-transitional, CheckBidi and
// CheckJoiners on, STD3 rules, hyphen checks and DNS lengths off.
Result<std::string> domain_to_ascii(std::string_view domain) {
    bool ascii = std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        std::string lowered(domain);
        for (char& c : lowered) c = to_lower(c);
        bool punycode = false;
        for (auto label : split(lowered, '.'))
            if (label.starts_with("xn--")) punycode = true;
        // Plain ASCII maps to its lower case and is valid as it stands; only
        // labels that claim to be Punycode need the full check.
        if (!punycode) {
            if (lowered.empty()) return fail("empty host");
            return lowered;
        }
    }
    struct Closer {
        void operator()(UIDNA* p) const { uidna_close(p); }
    };
    static const std::unique_ptr<UIDNA, Closer> idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* p = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                       UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                   &status);
        return std::unique_ptr<UIDNA, Closer>(U_SUCCESS(status) ? p : nullptr);
    }();
    if (!idna) return fail("international domain names are not available");
    if (domain.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 4))
        return fail("host too long");
    std::string out(domain.size() * 4 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        int32_t n = uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                           static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            out.assign(static_cast<std::size_t>(n) + 1, '\0');
            continue;
        }
        if (U_FAILURE(status)) return fail("invalid international domain name");
        constexpr uint32_t kAllowed = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                      UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                      UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
        if (info.errors & ~kAllowed) return fail("invalid international domain name");
        out.resize(static_cast<std::size_t>(n));
        if (out.empty()) return fail("empty host");
        return out;
    }
    return fail("invalid international domain name");
}

Result<std::string> parse_opaque_host(std::string_view input) {
    for (char c : input)
        if (is_forbidden_host(static_cast<unsigned char>(c))) return fail("forbidden character in host");
    std::string out;
    for (char c : input) append_encoded(out, static_cast<unsigned char>(c), EncodeSet::C0Control);
    return out;
}

// Gives the serialised host.
Result<std::string> parse_host(std::string_view input, bool is_opaque) {
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') return fail("unclosed IPv6 address");
        auto v6 = parse_ipv6(input.substr(1, input.size() - 2));
        if (!v6) return fail(v6.error());
        return "[" + serialize_ipv6(*v6) + "]";
    }
    if (is_opaque) return parse_opaque_host(input);
    std::string domain = percent_decode(input);
    if (!is_valid_utf8(domain)) return fail("host is not valid UTF-8");
    auto ascii = domain_to_ascii(domain);
    if (!ascii) return ascii;
    for (char c : *ascii)
        if (is_forbidden_domain(static_cast<unsigned char>(c))) return fail("forbidden character in host");
    if (ends_in_a_number(*ascii)) {
        auto v4 = parse_ipv4(*ascii);
        if (!v4) return fail(v4.error());
        return serialize_ipv4(*v4);
    }
    return ascii;
}

}  // namespace

std::optional<std::uint16_t> special_default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// --- the state machine ---------------------------------------------------

namespace {

enum class State {
    SchemeStart, Scheme, NoScheme, SpecialRelativeOrAuthority, PathOrAuthority, Relative, RelativeSlash,
    SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, Authority, Host, Port, File, FileSlash, FileHost,
    PathStart, Path, OpaquePath, Query, Fragment,
};

}  // namespace

class Parser {
public:
    Parser(std::string input, const Url* base) : input_(std::move(input)), base_(base) {}

    Result<Url> run() {
        State state = State::SchemeStart;
        const std::ptrdiff_t size = static_cast<std::ptrdiff_t>(input_.size());
        for (p_ = 0;; ++p_) {
            const int c = p_ < size ? static_cast<unsigned char>(input_[p_]) : kEof;
            auto step = step_state(state, c);
            if (!step) return fail(step.error());
            if (p_ >= size) break;
        }
        return std::move(url_);
    }

private:
    std::string_view remaining() const {
        std::size_t at = static_cast<std::size_t>(p_ + 1);
        return at <= input_.size() ? std::string_view(input_).substr(at) : std::string_view();
    }
    bool special() const { return is_special_scheme(url_.scheme_); }

    void shorten_path() {
        auto& path = url_.path_;
        if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
        if (!path.empty()) path.pop_back();
    }

    // "?" opens the query and "#" the fragment, each starting empty.
    bool open_query_or_fragment(State& state, int c) {
        if (c == '?') {
            url_.query_ = "";
            state = State::Query;
            return true;
        }
        if (c == '#') {
            url_.fragment_ = "";
            state = State::Fragment;
            return true;
        }
        return false;
    }

    Status step_state(State& state, int c) {
        switch (state) {
            case State::SchemeStart:
                if (is_ascii_alpha(c)) {
                    buffer_ += to_lower(static_cast<char>(c));
                    state = State::Scheme;
                } else {
                    state = State::NoScheme;
                    --p_;
                }
                return {};

            case State::Scheme:
                if (is_ascii_alnum(c) || c == '+' || c == '-' || c == '.') {
                    buffer_ += to_lower(static_cast<char>(c));
                } else if (c == ':') {
                    url_.scheme_ = std::move(buffer_);
                    buffer_.clear();
                    if (url_.scheme_ == "file") {
                        state = State::File;
                    } else if (special() && base_ && base_->scheme_ == url_.scheme_) {
                        state = State::SpecialRelativeOrAuthority;
                    } else if (special()) {
                        state = State::SpecialAuthoritySlashes;
                    } else if (remaining().starts_with('/')) {
                        state = State::PathOrAuthority;
                        ++p_;
                    } else {
                        url_.opaque_path_ = true;
                        state = State::OpaquePath;
                    }
                } else {
                    buffer_.clear();
                    state = State::NoScheme;
                    p_ = -1;
                }
                return {};

            case State::NoScheme:
                if (!base_ || (base_->opaque_path_ && c != '#')) return fail("relative URL without a base");
                if (base_->opaque_path_ && c == '#') {
                    url_.scheme_ = base_->scheme_;
                    url_.opaque_path_ = true;
                    url_.opaque_ = base_->opaque_;
                    url_.query_ = base_->query_;
                    url_.fragment_ = "";
                    state = State::Fragment;
                } else if (base_->scheme_ != "file") {
                    state = State::Relative;
                    --p_;
                } else {
                    state = State::File;
                    --p_;
                }
                return {};

            case State::SpecialRelativeOrAuthority:
                if (c == '/' && remaining().starts_with('/')) {
                    state = State::SpecialAuthorityIgnoreSlashes;
                    ++p_;
                } else {
                    state = State::Relative;
                    --p_;
                }
                return {};

            case State::PathOrAuthority:
                if (c == '/') {
                    state = State::Authority;
                } else {
                    state = State::Path;
                    --p_;
                }
                return {};

            case State::Relative:
                url_.scheme_ = base_->scheme_;
                if (c == '/' || (special() && c == '\\')) {
                    state = State::RelativeSlash;
                } else {
                    url_.username_ = base_->username_;
                    url_.password_ = base_->password_;
                    url_.host_ = base_->host_;
                    url_.port_ = base_->port_;
                    url_.path_ = base_->path_;
                    url_.query_ = base_->query_;
                    if (!open_query_or_fragment(state, c) && c != kEof) {
                        url_.query_.reset();
                        shorten_path();
                        state = State::Path;
                        --p_;
                    }
                }
                return {};

            case State::RelativeSlash:
                if (special() && (c == '/' || c == '\\')) {
                    state = State::SpecialAuthorityIgnoreSlashes;
                } else if (c == '/') {
                    state = State::Authority;
                } else {
                    url_.username_ = base_->username_;
                    url_.password_ = base_->password_;
                    url_.host_ = base_->host_;
                    url_.port_ = base_->port_;
                    state = State::Path;
                    --p_;
                }
                return {};

            case State::SpecialAuthoritySlashes:
                state = State::SpecialAuthorityIgnoreSlashes;
                if (c == '/' && remaining().starts_with('/')) ++p_;
                else --p_;
                return {};

            case State::SpecialAuthorityIgnoreSlashes:
                if (c != '/' && c != '\\') {
                    state = State::Authority;
                    --p_;
                }
                return {};

            case State::Authority:
                if (c == '@') {
                    if (at_sign_seen_) buffer_.insert(0, "%40");
                    at_sign_seen_ = true;
                    for (char ch : buffer_) {
                        if (ch == ':' && !password_token_seen_) {
                            password_token_seen_ = true;
                            continue;
                        }
                        append_encoded(password_token_seen_ ? url_.password_ : url_.username_,
                                       static_cast<unsigned char>(ch), EncodeSet::Userinfo);
                    }
                    buffer_.clear();
                } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
                    if (at_sign_seen_ && buffer_.empty()) return fail("credentials without a host");
                    p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
                    buffer_.clear();
                    state = State::Host;
                } else {
                    buffer_ += static_cast<char>(c);
                }
                return {};

            case State::Host:
                if (c == ':' && !inside_brackets_) {
                    if (buffer_.empty()) return fail("missing host");
                    auto host = parse_host(buffer_, !special());
                    if (!host) return fail(host.error());
                    url_.host_ = std::move(*host);
                    buffer_.clear();
                    state = State::Port;
                } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
                    --p_;
                    if (special() && buffer_.empty()) return fail("missing host");
                    auto host = parse_host(buffer_, !special());
                    if (!host) return fail(host.error());
                    url_.host_ = std::move(*host);
                    buffer_.clear();
                    state = State::PathStart;
                } else {
                    if (c == '[') inside_brackets_ = true;
                    if (c == ']') inside_brackets_ = false;
                    buffer_ += static_cast<char>(c);
                }
                return {};

            case State::Port:
                if (is_ascii_digit(c)) {
                    buffer_ += static_cast<char>(c);
                } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
                    if (!buffer_.empty()) {
                        std::uint32_t port = 0;
                        for (char d : buffer_) {
                            port = port * 10 + static_cast<std::uint32_t>(d - '0');
                            if (port > 65535) return fail("port out of range");
                        }
                        auto default_port = special_default_port(url_.scheme_);
                        if (default_port && *default_port == port) url_.port_.reset();
                        else url_.port_ = static_cast<std::uint16_t>(port);
                        buffer_.clear();
                    }
                    state = State::PathStart;
                    --p_;
                } else {
                    return fail("invalid port");
                }
                return {};

            case State::File:
                url_.scheme_ = "file";
                url_.host_ = "";
                if (c == '/' || c == '\\') {
                    state = State::FileSlash;
                } else if (base_ && base_->scheme_ == "file") {
                    url_.host_ = base_->host_;
                    url_.path_ = base_->path_;
                    url_.query_ = base_->query_;
                    if (!open_query_or_fragment(state, c) && c != kEof) {
                        url_.query_.reset();
                        if (!starts_with_windows_drive_letter(std::string_view(input_).substr(p_))) shorten_path();
                        else url_.path_.clear();
                        state = State::Path;
                        --p_;
                    }
                } else {
                    state = State::Path;
                    --p_;
                }
                return {};

            case State::FileSlash:
                if (c == '/' || c == '\\') {
                    state = State::FileHost;
                } else {
                    if (base_ && base_->scheme_ == "file") {
                        url_.host_ = base_->host_;
                        if (!starts_with_windows_drive_letter(std::string_view(input_).substr(p_)) &&
                            !base_->path_.empty() && is_normalized_windows_drive_letter(base_->path_[0]))
                            url_.path_.push_back(base_->path_[0]);
                    }
                    state = State::Path;
                    --p_;
                }
                return {};

            case State::FileHost:
                if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
                    --p_;
                    if (is_windows_drive_letter(buffer_)) {
                        // The drive letter stays in the buffer and becomes the first path segment.
                        state = State::Path;
                    } else if (buffer_.empty()) {
                        url_.host_ = "";
                        state = State::PathStart;
                    } else {
                        auto host = parse_host(buffer_, !special());
                        if (!host) return fail(host.error());
                        if (*host == "localhost") host->clear();
                        url_.host_ = std::move(*host);
                        buffer_.clear();
                        state = State::PathStart;
                    }
                } else {
                    buffer_ += static_cast<char>(c);
                }
                return {};

            case State::PathStart:
                if (special()) {
                    state = State::Path;
                    if (c != '/' && c != '\\') --p_;
                } else if (!open_query_or_fragment(state, c) && c != kEof) {
                    state = State::Path;
                    if (c != '/') --p_;
                }
                return {};

            case State::Path: {
                bool slash = c == '/' || (special() && c == '\\');
                if (c == kEof || slash || c == '?' || c == '#') {
                    if (is_double_dot(buffer_)) {
                        shorten_path();
                        if (!slash) url_.path_.emplace_back();
                    } else if (is_single_dot(buffer_) && !slash) {
                        url_.path_.emplace_back();
                    } else if (!is_single_dot(buffer_)) {
                        if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer_))
                            buffer_[1] = ':';
                        url_.path_.push_back(std::move(buffer_));
                    }
                    buffer_.clear();
                    open_query_or_fragment(state, c);
                } else {
                    append_encoded(buffer_, static_cast<unsigned char>(c), EncodeSet::Path);
                }
                return {};
            }

            case State::OpaquePath:
                if (!open_query_or_fragment(state, c) && c != kEof) {
                    append_encoded(url_.opaque_, static_cast<unsigned char>(c), EncodeSet::C0Control);
                }
                return {};

            case State::Query:
                if (c == '#' || c == kEof) {
                    auto set = special() ? EncodeSet::SpecialQuery : EncodeSet::Query;
                    for (char ch : buffer_) append_encoded(*url_.query_, static_cast<unsigned char>(ch), set);
                    buffer_.clear();
                    open_query_or_fragment(state, c);
                } else {
                    buffer_ += static_cast<char>(c);
                }
                return {};

            case State::Fragment:
                if (c != kEof) append_encoded(*url_.fragment_, static_cast<unsigned char>(c), EncodeSet::Fragment);
                return {};
        }
        return {};
    }

    std::string input_;
    const Url* base_;
    Url url_;
    std::string buffer_;
    std::ptrdiff_t p_ = 0;
    bool at_sign_seen_ = false;
    bool inside_brackets_ = false;
    bool password_token_seen_ = false;
};

Result<Url> parse(std::string_view input, const Url* base) {
    std::string text = utf8_lossy(input);
    // Leading and trailing C0 controls and spaces go, then every tab and line break.
    std::size_t first = 0, last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= 0x20) ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= 0x20) --last;
    std::string cleaned;
    cleaned.reserve(last - first);
    for (std::size_t i = first; i < last; ++i)
        if (text[i] != '\t' && text[i] != '\n' && text[i] != '\r') cleaned += text[i];
    return Parser(std::move(cleaned), base).run();
}

Result<Url> parse(std::string_view input, std::string_view base) {
    auto parsed_base = parse(base);
    if (!parsed_base) return fail("invalid base URL: " + parsed_base.error());
    return parse(input, &*parsed_base);
}

// --- the URL object --------------------------------------------------------

bool Url::is_special() const { return is_special_scheme(scheme_); }

std::optional<std::uint16_t> Url::effective_port() const {
    if (port_) return port_;
    return special_default_port(scheme_);
}

std::string Url::protocol() const { return scheme_ + ":"; }

std::string Url::hostname() const { return host_.value_or(""); }

std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }

std::string Url::host() const {
    if (!host_) return "";
    if (!port_) return *host_;
    return *host_ + ":" + std::to_string(*port_);
}

std::string Url::pathname() const {
    if (opaque_path_) return opaque_;
    std::string out;
    for (const auto& segment : path_) {
        out += '/';
        out += segment;
    }
    return out;
}

std::string Url::search() const {
    if (!query_ || query_->empty()) return "";
    return "?" + *query_;
}

std::string Url::hash() const {
    if (!fragment_ || fragment_->empty()) return "";
    return "#" + *fragment_;
}

std::string Url::href() const {
    std::string out = scheme_ + ":";
    if (host_) {
        out += "//";
        if (!username_.empty() || !password_.empty()) {
            out += username_;
            if (!password_.empty()) out += ":" + password_;
            out += '@';
        }
        out += host();
    } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
        // Keeps a path that begins with an empty segment from reading as a host.
        out += "/.";
    }
    out += pathname();
    if (query_) out += "?" + *query_;
    if (fragment_) out += "#" + *fragment_;
    return out;
}

std::string Url::origin() const {
    if (scheme_ == "blob") {
        auto inner = parse(pathname());
        if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
        return "null";
    }
    if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" || scheme_ == "ftp")
        return scheme_ + "://" + host();
    return "null";
}

namespace {

std::string without_tabs_and_newlines(std::string_view text) {
    std::string out;
    for (char c : utf8_lossy(text))
        if (c != '\t' && c != '\n' && c != '\r') out += c;
    return out;
}

}  // namespace

void Url::strip_trailing_spaces_from_opaque_path() {
    // An opaque path that ends in spaces must be followed by "?" or "#", or a
    // second parse of href would drop the spaces.
    if (!opaque_path_ || fragment_ || query_) return;
    while (!opaque_.empty() && opaque_.back() == ' ') opaque_.pop_back();
}

void Url::set_query(std::optional<std::string> query) {
    if (!query) {
        query_.reset();
        strip_trailing_spaces_from_opaque_path();
        return;
    }
    auto set = is_special() ? EncodeSet::SpecialQuery : EncodeSet::Query;
    std::string encoded;
    for (char c : without_tabs_and_newlines(*query)) append_encoded(encoded, static_cast<unsigned char>(c), set);
    query_ = std::move(encoded);
}

void Url::set_fragment(std::optional<std::string> fragment) {
    if (!fragment) {
        fragment_.reset();
        strip_trailing_spaces_from_opaque_path();
        return;
    }
    std::string encoded;
    for (char c : without_tabs_and_newlines(*fragment))
        append_encoded(encoded, static_cast<unsigned char>(c), EncodeSet::Fragment);
    fragment_ = std::move(encoded);
}

// --- percent-encoding and form pairs ---------------------------------------

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && is_ascii_hex(text[i + 1]) && is_ascii_hex(text[i + 2])) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string percent_encode(std::string_view text, EncodeSet set) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) append_encoded(out, static_cast<unsigned char>(c), set);
    return out;
}

std::vector<std::pair<std::string, std::string>> parse_form(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    auto decode = [](std::string_view s) {
        std::string plus_as_space(s);
        std::replace(plus_as_space.begin(), plus_as_space.end(), '+', ' ');
        return utf8_lossy(percent_decode(plus_as_space));
    };
    for (auto sequence : split(query, '&')) {
        if (sequence.empty()) continue;
        std::size_t eq = sequence.find('=');
        std::string_view name = sequence.substr(0, eq);
        std::string_view value = eq == std::string_view::npos ? std::string_view() : sequence.substr(eq + 1);
        pairs.emplace_back(decode(name), decode(value));
    }
    return pairs;
}

std::string serialize_form(const std::vector<std::pair<std::string, std::string>>& pairs) {
    auto encode = [](std::string& out, std::string_view s) {
        for (char c : utf8_lossy(s)) {
            if (c == ' ') out += '+';
            else append_encoded(out, static_cast<unsigned char>(c), EncodeSet::FormUrlencoded);
        }
    };
    std::string out;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const auto& [name, value] = pairs[i];
        if (i) out += '&';
        encode(out, name);
        out += '=';
        encode(out, value);
    }
    return out;
}

}  // namespace quorvel::url
