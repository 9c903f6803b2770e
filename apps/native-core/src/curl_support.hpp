#pragma once
// What every libcurl user of the client shares: one global initialisation,
// easy handles made under the same rules, and one reader of answer heads.
//
// The rules: a proxy is used only where the caller names one, so the proxy
// variables of the environment never apply (neither a proxy nor a NO_PROXY
// list); libcurl never installs signal handlers or uses alarms, since the
// handles run on worker threads; and every socket is opened close-on-exec, so
// that a core started meanwhile inherits none.

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel {

// Initialises libcurl once per process; false when that failed.
bool curl_ready();

// A CURLOPT_OPENSOCKETFUNCTION that opens the socket so that no child
// process (the core) inherits it.
curl_socket_t open_cloexec_socket(void* user, curlsocktype purpose, curl_sockaddr* address);

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

// The proxy a handle goes through: none, or an HTTP proxy such as
// "http://127.0.0.1:<port>" (a CONNECT answer of the proxy never shows among
// the answer's headers).
using CurlProxy = std::optional<std::string_view>;

// Sets the shared rules on a handle that is new or was just reset. False when
// libcurl refused one of them.
bool apply_curl_rules(CURL* easy, CurlProxy proxy = std::nullopt);

// A new handle under the shared rules; null when libcurl is not available or
// refused one of them.
EasyHandle make_easy_handle(CurlProxy proxy = std::nullopt);

// Clears every option of a reused handle (its connection cache stays) and sets
// the shared rules again.
bool reset_easy_handle(CURL* easy, CurlProxy proxy = std::nullopt);

// "Authorization: Bearer <secret>" as one header list; null when it cannot be
// made. The secret travels only in this header, never in a URL or a log.
curl_slist* bearer_header(curl_slist* list, std::string_view secret);

// Reads the header lines libcurl hands to a CURLOPT_HEADERFUNCTION, one at a
// time. With interim (1xx) answers and followed redirects several heads pass
// by; each status line starts a new one, so what is held is always the head
// being read, and at the end the final answer's.
class ResponseHead {
public:
    enum class Line { Status, Field, End, Other };

    Line take(std::string_view line);

    // The status of the head being read; 0 before its status line or when
    // that line held no three-digit code.
    long status() const { return status_; }
    // Its closing empty line has arrived.
    bool complete() const { return complete_; }
    // Its fields in order: names lower-cased, values without surrounding
    // blanks. Folded continuation lines and lines without a name are left out.
    const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }
    std::vector<std::pair<std::string, std::string>>& fields() { return fields_; }
    // The value of the last field named `name` (lower case), if any.
    const std::string* field(std::string_view name) const;

private:
    long status_ = 0;
    bool complete_ = false;
    std::vector<std::pair<std::string, std::string>> fields_;
};

}  // namespace quorvel
