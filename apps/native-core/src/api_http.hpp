#pragma once
// The waiting HTTP client of the service API transport: one for direct
// requests and policy fetches, one per worker core whose only proxy is that
// core's password-protected mixed port. Requests go out exactly as the caller
// built them: libcurl adds no header of its own, follows no redirect and
// never takes a proxy from the environment.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common.hpp"

namespace quorvel {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method;  // sent as given; "HEAD" asks for no body
    std::string url;
    HeaderList headers;  // in order; names and values as given
    // Absent: no body; present and empty: an empty body. Not copied: it must
    // outlive the exchange.
    std::optional<std::string_view> body;
    std::optional<std::chrono::milliseconds> timeout;  // replaces the client's own
    std::size_t body_cap = 0;  // the answer's body is read up to this many bytes
};

struct HttpResponse {
    std::uint16_t status = 0;
    HeaderList headers;  // of the final answer: lower-case names, values trimmed
    std::string body;    // at most body_cap bytes
};

// How an exchange ended when it gave no whole answer.
enum class HttpFailure {
    Unusable,     // the request could not be built (a bad header, no handle)
    NoAnswer,     // connecting, TLS, sending or waiting for the head failed
    Timeout,      // the time-out ran out before the head arrived
    BodyFailed,   // the head arrived, reading the body failed
    BodyTooLong,  // the body went past body_cap
};

struct HttpError {
    HttpFailure kind;
    std::uint16_t status = 0;  // the head's status when it arrived
};

struct HttpClientOptions {
    // "http://127.0.0.1:<port>" for a worker's client; none: no proxy at all.
    std::optional<std::string> proxy;
    std::string proxy_user;
    std::string proxy_password;  // never logged
    std::chrono::milliseconds timeout{20000};
};

// Safe to share between threads: each exchange takes an easy handle of its
// own from a small pool, so kept-alive connections are reused.
class HttpClient {
public:
    // Fails when libcurl cannot be set up.
    static Result<std::shared_ptr<HttpClient>> create(HttpClientOptions options);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    std::expected<HttpResponse, HttpError> send(const HttpRequest& request) const;

    const HttpClientOptions& options() const { return options_; }

private:
    explicit HttpClient(HttpClientOptions options) : options_(std::move(options)) {}
    void* take_handle() const;
    void give_back(void* handle) const;

    HttpClientOptions options_;
    mutable std::mutex pool_mutex_;
    mutable std::vector<void*> pool_;
};

// What tests of the transport set before they run: trust in their own
// certificate authority, the loopback address behind a service name, shorter
// time-outs. The shipped client never sets them.
struct TransportTestOptions {
    std::string extra_ca_file;             // replaces the system's trust store when set
    std::vector<std::string> connect_to;   // libcurl CONNECT_TO entries, direct clients only
    std::optional<std::chrono::milliseconds> request_timeout;
    std::optional<std::chrono::milliseconds> policy_timeout;
    std::optional<std::chrono::milliseconds> health_timeout;
};
void set_transport_test_options(TransportTestOptions options);
TransportTestOptions transport_test_options();

// A header name is an HTTP token; a value holds no CR, LF or NUL.
bool is_http_token(std::string_view name);
bool has_line_break_or_nul(std::string_view text);
// ASCII letters lower-cased, every other byte kept: header names.
std::string lower_ascii(std::string_view text);

}  // namespace quorvel
