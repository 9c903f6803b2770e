#include "mixed.hpp"
#include "ascii.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "random.hpp"

namespace standin {

namespace {

constexpr std::size_t kMaxHead = 64 * 1024;

std::string lower(std::string_view text) { return quorvel::ascii::lower(text); }

bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool recv_exact(int fd, unsigned char* out, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::recv(fd, out, size, 0);
        if (n <= 0) return false;
        out += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string now_rfc3339() {
    auto now = std::chrono::system_clock::now();
    auto seconds = std::chrono::system_clock::to_time_t(now);
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count() % 1'000'000'000;
    std::tm tm{};
    ::gmtime_r(&seconds, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%09lldZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long long>(nanos));
    return buf;
}

bool is_ip_literal(const std::string& host) {
    unsigned char buf[16];
    return ::inet_pton(AF_INET, host.c_str(), buf) == 1 || ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

int connect_to(const Endpoint& to) {
    sockaddr_storage addr{};
    socklen_t size;
    int family;
    if (auto* v4 = reinterpret_cast<sockaddr_in*>(&addr); ::inet_pton(AF_INET, to.host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = family = AF_INET;
        v4->sin_port = htons(to.port);
        size = sizeof(sockaddr_in);
    } else if (auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
               ::inet_pton(AF_INET6, to.host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = family = AF_INET6;
        v6->sin6_port = htons(to.port);
        size = sizeof(sockaddr_in6);
    } else {
        return -1;
    }
    int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), size) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void set_receive_timeout(int fd, int seconds) {
    timeval tv{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

std::optional<std::pair<std::string, std::string>> basic_credentials(const std::string& header) {
    auto space = header.find(' ');
    if (space == std::string::npos || lower(header.substr(0, space)) != "basic") return std::nullopt;
    std::string encoded = header.substr(space + 1);
    encoded.erase(0, encoded.find_first_not_of(' '));
    encoded.erase(encoded.find_last_not_of(' ') + 1);
    if (encoded.empty() || encoded.size() % 4 != 0) return std::nullopt;
    std::string decoded(encoded.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                            reinterpret_cast<const unsigned char*>(encoded.data()), static_cast<int>(encoded.size()));
    if (n < 0) return std::nullopt;
    std::size_t padding = encoded.size() - encoded.find_last_not_of('=') - 1;
    decoded.resize(static_cast<std::size_t>(n) - std::min<std::size_t>(padding, static_cast<std::size_t>(n)));
    auto colon = decoded.find(':');
    if (colon == std::string::npos) return std::nullopt;
    return std::make_pair(decoded.substr(0, colon), decoded.substr(colon + 1));
}

struct HttpHead {
    std::string method, target, version;
    std::vector<std::pair<std::string, std::string>> headers;
    const std::string* header(const std::string& name) const {
        for (const auto& [k, v] : headers) {
            if (lower(k) == name) return &v;
        }
        return nullptr;
    }
};

// Reads up to the blank line that ends a request head; what follows stays in `buffer`.
std::optional<HttpHead> read_head(int fd, std::string& buffer) {
    std::size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (buffer.size() > kMaxHead) return std::nullopt;
        char chunk[4096];
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return std::nullopt;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
    std::string head = buffer.substr(0, end);
    buffer.erase(0, end + 4);
    HttpHead out;
    std::size_t line_end = head.find("\r\n");
    std::string request_line = head.substr(0, line_end);
    auto s1 = request_line.find(' ');
    auto s2 = request_line.rfind(' ');
    if (s1 == std::string::npos || s2 == s1) return std::nullopt;
    out.method = request_line.substr(0, s1);
    out.target = request_line.substr(s1 + 1, s2 - s1 - 1);
    out.version = request_line.substr(s2 + 1);
    std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
        std::size_t next = head.find("\r\n", pos);
        std::string line = head.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
        pos = next == std::string::npos ? head.size() : next + 2;
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t") + 1);
        out.headers.emplace_back(line.substr(0, colon), value);
    }
    return out;
}

}  // namespace

struct Connection {
    std::string id;
    json metadata;
    std::vector<std::string> chains;
    std::string rule, rule_payload, start;
    std::atomic<std::uint64_t> upload{0}, download{0};
    int client = -1;
    int upstream = -1;

    ~Connection() {
        if (client >= 0) ::close(client);
        if (upstream >= 0) ::close(upstream);
    }
    // The descriptors stay open (and so cannot be reused) until the last
    // holder lets go; shutting them down wakes the relay.
    void shut() const {
        ::shutdown(client, SHUT_RDWR);
        ::shutdown(upstream, SHUT_RDWR);
    }
    json to_json() const {
        return json{{"id", id},           {"metadata", metadata},   {"upload", upload.load()},
                    {"download", download.load()}, {"start", start}, {"chains", chains},
                    {"rule", rule},       {"rulePayload", rule_payload}};
    }
};

void Connections::add(std::shared_ptr<Connection> c) {
    std::lock_guard lock(mutex_);
    order_.push_back(c->id);
    open_[c->id] = std::move(c);
}

void Connections::remove(const std::string& id) {
    std::lock_guard lock(mutex_);
    open_.erase(id);
    order_.erase(std::remove(order_.begin(), order_.end(), id), order_.end());
}

json Connections::list() const {
    json items = json::array();
    {
        std::lock_guard lock(mutex_);
        for (const auto& id : order_) items.push_back(open_.at(id)->to_json());
    }
    // The real core sends null, not [], while nothing is open.
    if (items.empty()) items = nullptr;
    return json{{"downloadTotal", download_total_.load()},
                {"uploadTotal", upload_total_.load()},
                {"connections", items},
                {"memory", resident_memory()}};
}

// A closed connection leaves the list at once; its relay ends on its own thread.
void Connections::close(const std::string& id) {
    std::shared_ptr<Connection> c;
    {
        std::lock_guard lock(mutex_);
        auto it = open_.find(id);
        if (it == open_.end()) return;
        c = it->second;
        open_.erase(it);
        order_.erase(std::remove(order_.begin(), order_.end(), id), order_.end());
    }
    c->shut();
}

void Connections::close_all() {
    std::map<std::string, std::shared_ptr<Connection>> all;
    {
        std::lock_guard lock(mutex_);
        all.swap(open_);
        order_.clear();
    }
    for (const auto& [id, c] : all) c->shut();
}

std::uint64_t resident_memory() {
    auto text = read_whole_file("/proc/self/statm");
    if (!text) return 0;
    unsigned long long size = 0, resident = 0;
    if (std::sscanf(text->c_str(), "%llu %llu", &size, &resident) != 2) return 0;
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

namespace {

// Copies both ways until both sides have finished sending, counting bytes.
void relay(Connection& c, Connections& totals) {
    pollfd fds[2] = {{c.client, POLLIN, 0}, {c.upstream, POLLIN, 0}};
    bool open[2] = {true, true};
    char buf[64 * 1024];
    while (open[0] || open[1]) {
        fds[0].fd = open[0] ? c.client : -1;
        fds[1].fd = open[1] ? c.upstream : -1;
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (int i = 0; i < 2; ++i) {
            if (!open[i] || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            int from = i == 0 ? c.client : c.upstream;
            int to = i == 0 ? c.upstream : c.client;
            ssize_t n = ::recv(from, buf, sizeof buf, 0);
            if (n <= 0) {
                open[i] = false;
                ::shutdown(to, SHUT_WR);
                if (n < 0) return;
                continue;
            }
            // Counted before they are passed on, so that whoever has received
            // them also finds them counted.
            auto count = static_cast<std::uint64_t>(n);
            if (i == 0) {
                c.upload += count;
                totals.count_up(count);
            } else {
                c.download += count;
                totals.count_down(count);
            }
            if (!send_all(to, std::string_view(buf, static_cast<std::size_t>(n)))) return;
        }
    }
}

}  // namespace

bool MixedPort::start(std::uint16_t port) {
    if (port == 0) return false;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    // Whatever allow-lan and bind-address say, the stand-in listens on loopback only.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
        std::fprintf(stderr, "level=error msg=\"Start Mixed(http+socks) server error: %s\"\n", std::strerror(errno));
        ::close(fd);
        return false;
    }
    listener_ = fd;
    port_ = port;
    std::thread([this] {
        while (true) {
            int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) continue;
                return;
            }
            std::thread([this, client] { serve(client); }).detach();
        }
    }).detach();
    return true;
}

bool MixedPort::needs_auth(const std::string& source) const {
    const auto& config = core_.config();
    if (config.users.empty()) return false;
    for (const auto& prefix : config.skip_auth_prefixes) {
        if (prefix.contains(source)) return false;
    }
    return true;
}

bool MixedPort::authorised(const std::string&, const std::string& user, const std::string& password) const {
    for (const auto& [u, p] : core_.config().users) {
        if (u == user && p == password) return true;
    }
    return false;
}

namespace {

struct Opened {
    std::shared_ptr<Connection> connection;   // empty when the destination was not reached
    std::string outcome;                      // "connected", "rejected", "refused", "failed"
};

}  // namespace

void MixedPort::serve(int client) {
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    std::string source;
    std::uint16_t source_port = 0;
    if (::getpeername(client, reinterpret_cast<sockaddr*>(&peer), &size) == 0) {
        char text[INET6_ADDRSTRLEN] = {};
        if (peer.ss_family == AF_INET) {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&peer);
            ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
            source_port = ntohs(v4->sin_port);
        } else if (peer.ss_family == AF_INET6) {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&peer);
            ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
            source_port = ntohs(v6->sin6_port);
        }
        source = text;
    }
    // A client that stops talking during the handshake does not hold a thread for ever.
    set_receive_timeout(client, 30);
    unsigned char first = 0;
    ssize_t n = ::recv(client, &first, 1, MSG_PEEK);
    if (n == 1 && first == 0x05) {
        socks5(client, source, source_port);
    } else if (n == 1 && first != 0x04) {
        http(client, source, source_port);
    } else {
        ::close(client);
    }
}

// Opens the way to a destination for one inbound connection and, when it is
// reached, takes over the client descriptor.
static Opened open_destination(Core& core, HostsMap& hosts, Connections& connections, int client,
                               const std::string& host, std::uint16_t port, const std::string& type,
                               const std::string& source, std::uint16_t source_port, const std::string& user,
                               json& entry) {
    Route route = core.route(host, port);
    entry["chains"] = route.chains;
    if (route.rejected) return {nullptr, "rejected"};
    auto mapped = hosts.resolve(host, port);
    if (!mapped) return {nullptr, "refused"};
    entry["upstream"] = mapped->text();
    int upstream = connect_to(*mapped);
    if (upstream < 0) return {nullptr, "failed"};
    auto c = std::make_shared<Connection>();
    c->id = quorvel::uuid_v4();
    c->client = client;
    c->upstream = upstream;
    c->chains = route.chains;
    c->rule = route.rule;
    c->rule_payload = route.rule_payload;
    c->start = now_rfc3339();
    bool literal = is_ip_literal(host);
    c->metadata = {{"network", "tcp"},
                   {"type", type},
                   {"sourceIP", source},
                   {"sourcePort", std::to_string(source_port)},
                   {"destinationIP", literal ? host : ""},
                   {"destinationPort", std::to_string(port)},
                   {"host", literal ? "" : host},
                   {"remoteDestination", mapped->host},
                   {"inboundName", "DEFAULT-MIXED"},
                   {"inboundUser", user},
                   {"dnsMode", "normal"},
                   {"process", ""},
                   {"processPath", ""},
                   {"specialProxy", ""},
                   {"specialRules", ""}};
    entry["id"] = c->id;
    connections.add(c);
    return {c, "connected"};
}

void MixedPort::http(int client, const std::string& source, std::uint16_t source_port) {
    auto bad_request = [client] {
        send_all(client, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        ::close(client);
    };
    std::string buffer;
    while (true) {
        auto head = read_head(client, buffer);
        if (!head) {
            ::close(client);
            return;
        }
        std::string user;
        if (needs_auth(source)) {
            const std::string* header = head->header("proxy-authorization");
            auto credentials = header ? basic_credentials(*header) : std::nullopt;
            if (!credentials || !authorised(source, credentials->first, credentials->second)) {
                journal({{"kind", "proxy"}, {"inbound", head->method == "CONNECT" ? "connect" : "http"},
                         {"target", head->method == "CONNECT" ? head->target : ""},
                         {"user", credentials ? credentials->first : ""}, {"outcome", "unauthorized"}});
                send_all(client,
                         "HTTP/1.1 407 Proxy Authentication Required\r\n"
                         "Proxy-Authenticate: Basic realm=\"mihomo\"\r\nContent-Length: 0\r\n\r\n");
                const std::string* length = head->header("content-length");
                const std::string* connection = head->header("connection");
                bool has_body = (length && *length != "0") || head->header("transfer-encoding");
                if (has_body || (connection && lower(*connection) == "close")) {
                    ::close(client);
                    return;
                }
                continue;
            }
            user = credentials->first;
        }

        std::string host;
        std::uint16_t port = 0;
        std::string upstream_head;
        json entry = {{"kind", "proxy"}, {"user", user}};
        if (head->method == "CONNECT") {
            auto target = parse_endpoint(head->target, std::nullopt);
            if (!target || target->host.empty()) {
                return bad_request();
            }
            host = target->host;
            port = target->port;
            entry["inbound"] = "connect";
            entry["target"] = head->target;
        } else {
            // Absolute form: http://authority/path. Anything else was not meant for a proxy.
            const std::string& t = head->target;
            if (lower(t.substr(0, 7)) != "http://") {
                return bad_request();
            }
            std::size_t path_at = t.find_first_of("/?#", 7);
            std::string authority = t.substr(7, path_at == std::string::npos ? std::string::npos : path_at - 7);
            if (auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
            auto target = parse_endpoint(authority, 80);
            if (!target || target->host.empty()) {
                return bad_request();
            }
            host = target->host;
            port = target->port;
            std::string path = path_at == std::string::npos ? "/" : t.substr(path_at);
            if (path.front() != '/') path.insert(0, "/");
            upstream_head = head->method + " " + path + " " + head->version + "\r\n";
            bool has_host = false;
            for (const auto& [k, v] : head->headers) {
                std::string name = lower(k);
                if (name == "proxy-authorization" || name == "proxy-connection" || name == "connection" ||
                    name == "keep-alive") {
                    continue;
                }
                has_host = has_host || name == "host";
                upstream_head += k + ": " + v + "\r\n";
            }
            if (!has_host) upstream_head += "Host: " + authority + "\r\n";
            // One request per upstream connection keeps each request on the
            // destination it names.
            upstream_head += "Connection: close\r\n\r\n";
            entry["inbound"] = "http";
            entry["method"] = head->method;
            entry["target"] = target->text();
            entry["path"] = path.substr(0, path.find('?'));
        }

        Opened opened = open_destination(core_, hosts_, connections_, client, host, port,
                                         head->method == "CONNECT" ? "HTTPS" : "HTTP", source, source_port, user,
                                         entry);
        entry["outcome"] = opened.outcome;
        journal(entry);
        if (!opened.connection) {
            send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            ::close(client);
            return;
        }
        set_receive_timeout(client, 0);
        Connection& c = *opened.connection;
        bool ok = head->method == "CONNECT"
                      ? send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n")
                      : send_all(c.upstream, upstream_head);
        if (ok && !buffer.empty()) {
            c.upload += buffer.size();
            connections_.count_up(buffer.size());
            ok = send_all(c.upstream, buffer);
        }
        if (ok) relay(c, connections_);
        connections_.remove(c.id);
        return;
    }
}

void MixedPort::socks5(int client, const std::string& source, std::uint16_t source_port) {
    auto finish = [&] { ::close(client); };
    unsigned char hello[2];
    if (!recv_exact(client, hello, 2)) return finish();
    std::vector<unsigned char> methods(hello[1]);
    if (!methods.empty() && !recv_exact(client, methods.data(), methods.size())) return finish();
    bool auth = needs_auth(source);
    unsigned char wanted = auth ? 0x02 : 0x00;
    if (std::find(methods.begin(), methods.end(), wanted) == methods.end()) {
        send_all(client, std::string("\x05\xFF", 2));
        return finish();
    }
    send_all(client, std::string{'\x05', static_cast<char>(wanted)});
    std::string user;
    if (auth) {
        unsigned char version_and_length[2];
        if (!recv_exact(client, version_and_length, 2)) return finish();
        std::string name(version_and_length[1], '\0');
        unsigned char password_length = 0;
        if (!recv_exact(client, reinterpret_cast<unsigned char*>(name.data()), name.size()) ||
            !recv_exact(client, &password_length, 1)) {
            return finish();
        }
        std::string password(password_length, '\0');
        if (!recv_exact(client, reinterpret_cast<unsigned char*>(password.data()), password.size())) return finish();
        if (!authorised(source, name, password)) {
            journal({{"kind", "proxy"}, {"inbound", "socks5"}, {"user", name}, {"outcome", "unauthorized"}});
            send_all(client, std::string("\x01\x01", 2));
            return finish();
        }
        send_all(client, std::string("\x01\x00", 2));
        user = name;
    }
    unsigned char request[4];
    if (!recv_exact(client, request, 4)) return finish();
    std::string host;
    if (request[3] == 0x01) {
        unsigned char a[4];
        if (!recv_exact(client, a, 4)) return finish();
        char text[INET_ADDRSTRLEN];
        ::inet_ntop(AF_INET, a, text, sizeof text);
        host = text;
    } else if (request[3] == 0x04) {
        unsigned char a[16];
        if (!recv_exact(client, a, 16)) return finish();
        char text[INET6_ADDRSTRLEN];
        ::inet_ntop(AF_INET6, a, text, sizeof text);
        host = text;
    } else if (request[3] == 0x03) {
        unsigned char length = 0;
        if (!recv_exact(client, &length, 1)) return finish();
        host.assign(length, '\0');
        if (!recv_exact(client, reinterpret_cast<unsigned char*>(host.data()), length)) return finish();
    } else {
        send_all(client, std::string("\x05\x08\x00\x01\x00\x00\x00\x00\x00\x00", 10));
        return finish();
    }
    unsigned char port_bytes[2];
    if (!recv_exact(client, port_bytes, 2)) return finish();
    auto port = static_cast<std::uint16_t>(port_bytes[0] << 8 | port_bytes[1]);
    if (request[1] != 0x01) {   // only CONNECT
        send_all(client, std::string("\x05\x07\x00\x01\x00\x00\x00\x00\x00\x00", 10));
        return finish();
    }
    Endpoint target{host, port};
    json entry = {{"kind", "proxy"}, {"inbound", "socks5"}, {"target", target.text()}, {"user", user}};
    Opened opened = open_destination(core_, hosts_, connections_, client, host, port, "Socks5", source,
                                     source_port, user, entry);
    entry["outcome"] = opened.outcome;
    journal(entry);
    if (!opened.connection) {
        // 0x02: not allowed by the rules; 0x05: the destination refused.
        char code = opened.outcome == "failed" ? '\x05' : '\x02';
        send_all(client, std::string{'\x05', code, '\x00', '\x01', '\0', '\0', '\0', '\0', '\0', '\0'});
        return finish();
    }
    set_receive_timeout(client, 0);
    Connection& c = *opened.connection;
    if (send_all(client, std::string("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10))) relay(c, connections_);
    connections_.remove(c.id);
}

}  // namespace standin
