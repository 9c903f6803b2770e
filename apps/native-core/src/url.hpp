#pragma once
// A URL parser that follows the WHATWG URL Standard (no Debian package does),
// with application/x-www-form-urlencoded query pairs. Getters mirror the
// standard's URL object so that its behaviour can be checked against a browser
// or Node's built-in URL.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common.hpp"

namespace quorvel::url {

class Url {
public:
    // The standard's getters. protocol() ends with ":", search() starts with "?"
    // and hash() with "#" when not empty; host() includes ":port" when set.
    std::string href() const;
    std::string origin() const;       // "null" for opaque origins
    std::string protocol() const;
    const std::string& scheme() const { return scheme_; }   // without ":"
    const std::string& username() const { return username_; }
    const std::string& password() const { return password_; }
    std::string host() const;
    std::string hostname() const;     // IPv6 in brackets, as the standard serialises
    std::string port() const;         // "" when none or the scheme's default
    std::optional<std::uint16_t> port_number() const { return port_; }
    // The port in force: the explicit one or the special scheme's default.
    std::optional<std::uint16_t> effective_port() const;
    std::string pathname() const;
    std::string search() const;
    std::string hash() const;
    const std::optional<std::string>& query() const { return query_; }       // without "?"
    const std::optional<std::string>& fragment() const { return fragment_; } // without "#"
    bool has_host() const { return host_.has_value(); }
    bool is_special() const;
    bool has_opaque_path() const { return opaque_path_; }
    const std::vector<std::string>& path_segments() const { return path_; }

    // Setters needed by callers that build URLs (each keeps the URL valid).
    void set_query(std::optional<std::string> query);      // percent-encodes as the standard's query state
    void set_fragment(std::optional<std::string> fragment);

    bool operator==(const Url& other) const { return href() == other.href(); }

private:
    friend class Parser;
    void strip_trailing_spaces_from_opaque_path();
    std::string scheme_;
    std::string username_;
    std::string password_;
    std::optional<std::string> host_;   // serialised host: domain, IPv4 dotted, or [IPv6]
    std::optional<std::uint16_t> port_;
    std::vector<std::string> path_;
    bool opaque_path_ = false;
    std::string opaque_;                // the opaque path when opaque_path_
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

// Parses `input` against an optional base. The error text is a short English
// description (the standard's validation failure); callers give their own message.
Result<Url> parse(std::string_view input, const Url* base = nullptr);
// The same against a base given as text; a base that does not parse is a failure.
Result<Url> parse(std::string_view input, std::string_view base);

// 80 for http and ws, 443 for https and wss, 21 for ftp; none for other schemes.
std::optional<std::uint16_t> special_default_port(std::string_view scheme);

// application/x-www-form-urlencoded
std::vector<std::pair<std::string, std::string>> parse_form(std::string_view query);
std::string serialize_form(const std::vector<std::pair<std::string, std::string>>& pairs);

// Percent-decoding as the standard's "percent-decode" (invalid sequences stay).
std::string percent_decode(std::string_view text);

// The standard's percent-encode sets; every byte of a non-ASCII character is
// encoded in each of them. FormUrlencoded encodes a space as "%20" here;
// serialize_form writes it as "+".
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo, Component, FormUrlencoded };
std::string percent_encode(std::string_view text, EncodeSet set);

}  // namespace quorvel::url
