#include "support.hpp"
#include "ascii.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace standin {

namespace {

std::mutex journal_mutex;
int journal_fd = -1;

std::string lower(std::string_view text) { return quorvel::ascii::lower(text); }

}  // namespace

void open_journal() {
    const char* path = std::getenv(kJournalEnv);
    if (!path || !*path) return;
    journal_fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (journal_fd < 0) std::fprintf(stderr, "stand-in-core: cannot open journal %s\n", path);
}

void journal(json entry) {
    if (journal_fd < 0) return;
    std::string line = entry.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    std::lock_guard lock(journal_mutex);
    // One write per line with O_APPEND keeps lines whole for a reader tailing the file.
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(journal_fd, data, left);
        if (n <= 0) return;
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

std::optional<std::string> read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return s.str();
}

std::string Endpoint::text() const {
    if (host.find(':') != std::string::npos) return "[" + host + "]:" + std::to_string(port);
    return host + ":" + std::to_string(port);
}

std::optional<Endpoint> parse_endpoint(std::string_view text, std::optional<std::uint16_t> default_port) {
    Endpoint out;
    std::string_view port_text;
    if (!text.empty() && text.front() == '[') {
        auto close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        out.host = std::string(text.substr(1, close - 1));
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return std::nullopt;
            port_text = rest.substr(1);
            if (port_text.empty()) return std::nullopt;
        }
    } else {
        auto colon = text.rfind(':');
        if (colon != std::string_view::npos && text.find(':') == colon) {
            out.host = std::string(text.substr(0, colon));
            port_text = text.substr(colon + 1);
            if (port_text.empty()) return std::nullopt;
        } else {
            out.host = std::string(text);   // a bare name, or an IPv6 address without brackets
        }
    }
    if (port_text.empty()) {
        if (!default_port) return std::nullopt;
        out.port = *default_port;
        return out;
    }
    if (port_text.size() > 5 || !std::all_of(port_text.begin(), port_text.end(), ::isdigit)) return std::nullopt;
    unsigned long value = std::stoul(std::string(port_text));
    if (value > 65535) return std::nullopt;
    out.port = static_cast<std::uint16_t>(value);
    return out;
}

bool is_loopback_host(std::string_view host) {
    std::string h = lower(host);
    if (h == "localhost") return true;
    in_addr v4{};
    if (::inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, h.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

void HostsMap::set_config_entries(std::map<std::string, std::string> entries) {
    config_entries_ = std::move(entries);
}

std::optional<Endpoint> HostsMap::resolve(const std::string& host, std::uint16_t port) const {
    std::map<std::string, std::string> entries = config_entries_;
    if (const char* path = std::getenv(kHostsEnv); path && *path) {
        if (auto text = read_whole_file(path)) {
            json doc = json::parse(*text, nullptr, false);
            if (doc.is_object()) {
                for (auto& [key, value] : doc.items()) {
                    if (value.is_string()) entries[lower(key)] = value.get<std::string>();
                }
            }
        }
    }
    std::string name = lower(host);
    std::string with_port = (name.find(':') != std::string::npos ? "[" + name + "]" : name) + ":" +
                            std::to_string(port);
    const std::string* target = nullptr;
    if (auto it = entries.find(with_port); it != entries.end()) target = &it->second;
    else if (auto it2 = entries.find(name); it2 != entries.end()) target = &it2->second;
    if (target) {
        auto mapped = parse_endpoint(*target, port);
        // A mapping may only lead back to this machine.
        if (!mapped || !is_loopback_host(mapped->host)) return std::nullopt;
        if (lower(mapped->host) == "localhost") mapped->host = "127.0.0.1";
        return mapped;
    }
    if (is_loopback_host(name)) {
        return Endpoint{name == "localhost" ? "127.0.0.1" : name, port};
    }
    return std::nullopt;
}

json read_control() {
    static std::mutex mutex;
    static json last_good = json::object();
    const char* path = std::getenv(kControlEnv);
    if (!path || !*path) return json::object();
    auto text = read_whole_file(path);
    std::lock_guard lock(mutex);
    if (!text) {
        last_good = json::object();
        return last_good;
    }
    json doc = json::parse(*text, nullptr, false);
    if (doc.is_object()) last_good = std::move(doc);
    return last_good;
}

}  // namespace standin
