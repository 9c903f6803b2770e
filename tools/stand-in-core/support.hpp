#pragma once
// What the stand-in core adds to the real core's contract so that tests can
// steer and watch it: a journal of what it was asked, a hosts map that keeps
// every connection on loopback, and a control file read while it runs.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace standin {

using json = nlohmann::json;

inline constexpr const char* kJournalEnv = "QUORVEL_STAND_IN_JOURNAL";
inline constexpr const char* kHostsEnv = "QUORVEL_STAND_IN_HOSTS";
inline constexpr const char* kControlEnv = "QUORVEL_STAND_IN_CONTROL";

// JSON lines appended to the file named by QUORVEL_STAND_IN_JOURNAL (nothing
// when unset). Callers pass only what is safe to show: never the controller
// secret nor a proxy password.
void journal(json entry);
void open_journal();

// Text of a whole file, or nothing when it cannot be read.
std::optional<std::string> read_whole_file(const std::string& path);

struct Endpoint {
    std::string host;   // numeric address, IPv6 without brackets
    std::uint16_t port = 0;
    std::string text() const;   // "127.0.0.1:80", "[::1]:80"
};

// "host:port", "[v6]:port" or "host" (port given by `default_port`).
std::optional<Endpoint> parse_endpoint(std::string_view text, std::optional<std::uint16_t> default_port);

bool is_loopback_host(std::string_view host);

// Destination host and port to the loopback address a connection goes to.
// Keys are "host:port" (that port only) or "host" (every port); values are
// "127.0.0.1:port", or a loopback address alone to keep the asked port.
// Loopback destinations pass unchanged; everything else is refused.
class HostsMap {
public:
    // Entries of the configuration key x-stand-in-hosts; the file named by
    // QUORVEL_STAND_IN_HOSTS (a JSON object of the same form) is read again for
    // every connection and wins over them.
    void set_config_entries(std::map<std::string, std::string> entries);
    std::optional<Endpoint> resolve(const std::string& host, std::uint16_t port) const;

private:
    std::map<std::string, std::string> config_entries_;
};

// The control file named by QUORVEL_STAND_IN_CONTROL, a JSON object. It is read
// again whenever one of its keys matters; a missing file is an empty object, and
// a file that does not parse (caught half-written) keeps the last good content.
json read_control();

}  // namespace standin
