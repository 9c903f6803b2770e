// The stand-in proxy core speaks the controller, mixed port and command line
// the client relies on, keeps every connection on loopback, and reports what
// it was asked without secrets.

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "stand_in_core.hpp"
#include "temp_dir.hpp"

namespace {

using json = nlohmann::json;
using quorvel::test::free_loopback_port;
using quorvel::test::StandInCore;

// The bearer token that config() gives the core and call() sends by default. Tests also search the
// journal for this exact text, so it must stay distinctive enough that a hit can mean nothing but
// a logged secret.
constexpr const char* kSecret = "0f6c1d2e-secret-never-logged";

// --- a blocking HTTP client for the tests -----------------------------------

struct Request {
    std::string method = "GET";
    std::string url;
    // Left unset, no body and no Content-Type go out. When set, the text is sent as it stands, so
    // the caller serialises any JSON first.
    std::optional<std::string> body;
    std::vector<std::string> headers;
    std::string proxy;            // "http://127.0.0.1:port" or "socks5h://127.0.0.1:port"
    std::string proxy_credentials;   // "user:password"
    bool tunnel = false;          // CONNECT through an HTTP proxy
    // Stops reading a streamed answer once this many bytes arrived.
    std::size_t stop_after = 0;
};

// The transfer result and the HTTP status are separate: a refusal such as 407 is still CURLE_OK,
// while a connection that never produced an answer has an error code and status 0. Tests that ask
// whether a destination was reached have to look at both.
struct Reply {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
};

// The libcurl write callback. It appends the whole block before testing the limit, so the body can
// end up longer than stop_after. Returning 0 for a non-empty block makes libcurl abort the
// transfer with a write error, which is how an endless stream is left; a limit of 0 means read to
// the end.
std::size_t collect(char* data, std::size_t size, std::size_t n, void* user) {
    auto* state = static_cast<std::pair<std::string*, std::size_t>*>(user);
    state->first->append(data, size * n);
    if (state->second && state->first->size() >= state->second) return 0;
    return size * n;
}

// Performs one transfer on a fresh handle, so no connection, header or credential carries over
// from one test case to the next. Transport failures are returned in code, not reported here,
// since several tests expect them.
Reply fetch(const Request& r) {
    Reply reply;
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    for (const auto& h : r.headers) headers = curl_slist_append(headers, h.c_str());
    // Without this header libcurl would label a POSTFIELDS body as form data.
    if (r.body) headers = curl_slist_append(headers, "Content-Type: application/json");
    // The callback gets only a pointer to this pair, and the pair points into reply, so both have
    // to live until the transfer is over.
    std::pair<std::string*, std::size_t> state{&reply.body, r.stop_after};
    curl_easy_setopt(curl, CURLOPT_URL, r.url.c_str());
    // Replaces just the method word. POSTFIELDS below would otherwise turn a PUT or PATCH with a
    // body into a POST.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY, r.proxy.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
    if (!r.proxy_credentials.empty()) curl_easy_setopt(curl, CURLOPT_PROXYUSERPWD, r.proxy_credentials.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPPROXYTUNNEL, r.tunnel ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // libcurl keeps this pointer and does not copy the text, which is fine because r outlives the
    // transfer. No size is given, so the length is taken up to the first NUL byte.
    if (r.body) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, r.body->c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);
    // A guard against a hang only.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
    reply.code = curl_easy_perform(curl);
    // The status belongs to the handle, so it has to be read before the cleanup.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    // The list is used by the transfer and not copied, so it can be freed only after perform has
    // returned.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return reply;
}

// Sends one controller request. The path goes out as given, so callers percent-encode names
// themselves. An empty secret leaves the Authorization header out altogether.
Reply call(const StandInCore& core, const std::string& method, const std::string& path,
           std::optional<json> body = std::nullopt, std::string secret = kSecret) {
    Request r;
    r.method = method;
    r.url = core.controller() + path;
    // A JSON string is dumped with its quotes, so json("not an object") arrives as valid JSON of
    // the wrong kind and not as broken text.
    if (body) r.body = body->dump();
    if (!secret.empty()) r.headers.push_back("Authorization: Bearer " + secret);
    return fetch(r);
}

// For answers that must be 200. It returns a value, which rules out ASSERT, so a wrong status is
// recorded and the test goes on; a body that is not JSON becomes a discarded value instead of an
// exception.
json call_json(const StandInCore& core, const std::string& path) {
    Reply r = call(core, "GET", path);
    EXPECT_EQ(r.status, 200) << path << " " << r.body;
    return json::parse(r.body, nullptr, false);
}

// --- a loopback destination -------------------------------------------------

// Answers each connection either by echoing what it reads, or, when the first
// bytes look like an HTTP request, with 200 and the request head it saw.
class Fixture {
public:
    // The address is zeroed, so the port is 0 and the kernel picks a free one, which getsockname
    // then reads back. Listening starts before the accept thread does, so a client may connect as
    // soon as the constructor returns: the kernel queues it.
    Fixture() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 16);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &size);
        port_ = ntohs(addr.sin_port);
        accept_ = std::thread([this] {
            while (true) {
                int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                // Shutting the listener down in the destructor makes accept4 fail, and that is
                // this thread's way out.
                if (fd < 0) return;
                std::lock_guard lock(mutex_);
                // The descriptor is recorded here and closed by the destructor; the worker never
                // closes it.
                clients_.push_back(fd);
                workers_.emplace_back([fd] { serve(fd); });
            }
        });
    }
    // The order matters. The listener is shut down first so that no new client appears, then each
    // client is shut down to wake a worker blocked in recv, then the workers are joined.
    // Descriptors are closed last, because a number closed earlier could be reused while a worker
    // still held it.
    ~Fixture() {
        ::shutdown(listener_, SHUT_RDWR);
        // Joined before the mutex is taken: the accept thread may be about to lock it for a client
        // just accepted, and holding it here while waiting would deadlock.
        accept_.join();
        std::lock_guard lock(mutex_);
        for (int fd : clients_) ::shutdown(fd, SHUT_RDWR);
        for (auto& w : workers_) w.join();
        for (int fd : clients_) ::close(fd);
        ::close(listener_);
    }
    std::uint16_t port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    // Runs on its own thread for one connection and touches no member, so it needs no lock. It
    // ends when the peer closes, when the destructor shuts the socket down, or after one HTTP
    // answer.
    static void serve(int fd) {
        std::string seen;
        char buf[4096];
        while (true) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return;
            seen.append(buf, static_cast<std::size_t>(n));
            bool http = seen.starts_with("GET ") || seen.starts_with("POST ");
            if (!http) {
                ::send(fd, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL);
                // Echoed bytes are dropped so that the next block is judged on its own first
                // bytes. For "ping" the four bytes go straight back and the buffer is empty again.
                seen.clear();
                continue;
            }
            auto end = seen.find("\r\n\r\n");
            // The request head may arrive in several pieces, so seen keeps growing until the blank
            // line turns up.
            if (end == std::string::npos) continue;
            // The head without its closing blank line becomes the answer's body. This lets a test
            // read in reply.body exactly what the proxy sent upstream.
            std::string head = seen.substr(0, end);
            std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(head.size()) +
                                 "\r\nConnection: close\r\n\r\n" + head;
            ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::shutdown(fd, SHUT_WR);
            // Only the sending side has been shut down, which shows the client the end of the
            // answer. The descriptor stays open for the destructor.
            return;
        }
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread accept_;
    // Guards clients_ and workers_, which the accept thread fills and the destructor walks.
    std::mutex mutex_;
    std::vector<int> clients_;
    std::vector<std::thread> workers_;
};

// A raw connection to the mixed port, for tunnels that must stay open.
class Raw {
public:
    explicit Raw(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval tv{10, 0};   // a guard against a hang only
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        // A failed connect does not throw. The tests that care ask connected(); in the others a
        // failure shows up as an empty read.
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~Raw() { ::close(fd_); }
    bool connected() const { return connected_; }
    // MSG_NOSIGNAL turns a write to a tunnel the core has closed into an error, where a SIGPIPE
    // would kill the whole test program.
    void send(const std::string& data) { ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL); }
    // Reads until `until` has been seen, the peer closes, or `size` bytes came.
    std::string read(const std::string& until = "", std::size_t size = 0) {
        // Each call starts empty, and bytes that arrive after the marker in the same block are
        // returned too, not kept for the next call. With neither a marker nor a size it reads
        // until the peer closes or the time-out strikes.
        std::string out;
        char buf[4096];
        while (true) {
            if (!until.empty() && out.find(until) != std::string::npos) return out;
            if (size && out.size() >= size) return out;
            // Never asks for more than is still missing, so a read by size leaves later bytes in
            // the socket: read("", 4) requests 4 bytes, and after getting 3 it requests 1.
            std::size_t want = size ? std::min(sizeof buf, size - out.size()) : sizeof buf;
            ssize_t n = ::recv(fd_, buf, want, 0);
            if (n <= 0) {
                // True only for an orderly close. A time-out or a reset gives a negative n and
                // leaves this false, so closed() really tells a closed tunnel from a silent one.
                closed_ = n == 0;
                return out;
            }
            out.append(buf, static_cast<std::size_t>(n));
        }
    }
    bool closed() const { return closed_; }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
};

// The shared configuration. The controller asks for port 0 and tests find the real one through the
// core object. The nodes use 192.0.2.x, a range reserved for documentation. Proxy starts on its
// first member, so ordinary traffic goes through fast. Text in extra follows the rules list, so it
// has to start a new top-level key.
std::string config(std::uint16_t mixed, const std::string& extra = "") {
    return "mixed-port: " + std::to_string(mixed) +
           "\n"
           "external-controller: 127.0.0.1:0\n"
           "secret: " + std::string(kSecret) +
           "\n"
           "mode: rule\n"
           "proxies:\n"
           "  - {name: fast, type: ss, server: 192.0.2.1, port: 8388, x-stand-in-delay: 25}\n"
           "  - {name: dead, type: ss, server: 192.0.2.2, port: 8388, x-stand-in-fail: true}\n"
           "  - {name: slow, type: trojan, server: 192.0.2.3, port: 443, x-stand-in-delay: 900}\n"
           "proxy-groups:\n"
           "  - {name: Proxy, type: select, proxies: [fast, dead, slow]}\n"
           "  - {name: Auto, type: url-test, proxies: [fast, slow]}\n"
           "rules:\n"
           "  - DOMAIN-SUFFIX,blocked.test,REJECT\n"
           "  - MATCH,Proxy\n" +
           extra;
}

// Gives an array while connections are open and null when there are none, so callers must not
// assume an array.
json connections_of(const StandInCore& core) { return call_json(core, "/connections")["connections"]; }

// --- controller -------------------------------------------------------------

TEST(StandInCoreController, RefusesRequestsWithoutTheSecret) {
    StandInCore core(config(0));
    // A controller port of 0 means the core never came up, and its stderr then says why.
    ASSERT_NE(core.controller_port(), 0) << core.stderr_text();
    struct Case {
        const char* what;
        std::vector<std::string> headers;
        long status;
    } cases[] = {
        {"no header", {}, 401},
        {"wrong secret", {"Authorization: Bearer wrong"}, 401},
        {"secret without the scheme", {std::string("Authorization: ") + kSecret}, 401},
        {"lower-case scheme", {std::string("Authorization: bearer ") + kSecret}, 401},
        {"secret with a suffix", {std::string("Authorization: Bearer ") + kSecret + "x"}, 401},
        {"the secret", {std::string("Authorization: Bearer ") + kSecret}, 200},
    };
    for (const auto& c : cases) {
        // Built by hand and not through call(), because call() can only produce a well-formed
        // Bearer header.
        Request r;
        r.url = core.controller() + "/configs";
        r.headers = c.headers;
        Reply reply = fetch(r);
        EXPECT_EQ(reply.status, c.status) << c.what;
        if (c.status == 401) {
            EXPECT_EQ(json::parse(reply.body, nullptr, false), json({{"message", "Unauthorized"}}));
        }
    }
    // The secret has been sent correctly and in several malformed headers by now, so this covers
    // the refused requests as well as the accepted one.
    EXPECT_EQ(core.journal_text().find(kSecret), std::string::npos);
}

TEST(StandInCoreController, NoSecretMeansNoCheck) {
    // There is no secret key in this configuration, which is what switches the check off.
    StandInCore core("external-controller: 127.0.0.1:0\n");
    ASSERT_NE(core.controller_port(), 0) << core.stderr_text();
    EXPECT_EQ(call(core, "GET", "/configs", std::nullopt, "").status, 200);
}

TEST(StandInCoreController, ReportsAndChangesItsSettings) {
    // Chosen in advance, so that the number the controller reports can be compared with a known
    // one.
    std::uint16_t mixed = free_loopback_port();
    StandInCore core(config(mixed, "allow-lan: false\nbind-address: 127.0.0.1\nlog-level: warning\n"));
    json configs = call_json(core, "/configs");
    EXPECT_EQ(configs["mixed-port"], mixed);
    EXPECT_EQ(configs["mode"], "rule");
    EXPECT_EQ(configs["allow-lan"], false);
    EXPECT_EQ(configs["bind-address"], "127.0.0.1");
    EXPECT_EQ(configs["log-level"], "warning");
    EXPECT_EQ(configs["tun"]["enable"], false);

    struct Case {
        json body;
        long status;
    } cases[] = {
        {{{"mode", "global"}}, 204},
        {{{"allow-lan", true}, {"bind-address", "*"}}, 204},
        {{{"mode", "sideways"}}, 400},                     // not a mode: nothing changes
        {{{"allow-lan", "yes"}, {"mode", "direct"}}, 400},   // one bad field refuses the whole body
        {{{"tun", {{"enable", false}}}}, 204},
        {{{"unknown-key", 1}}, 204},
    };
    // The cases run in order on one core and their effects add up. The checks after the loop
    // depend on that: mode is still global, so neither the refused "sideways" nor the "direct"
    // that travelled with a bad allow-lan got through.
    for (const auto& c : cases) EXPECT_EQ(call(core, "PATCH", "/configs", c.body).status, c.status) << c.body;
    EXPECT_EQ(call(core, "PATCH", "/configs", json("not an object")).status, 400);

    configs = call_json(core, "/configs");
    EXPECT_EQ(configs["mode"], "global");
    EXPECT_EQ(configs["allow-lan"], true);
    EXPECT_EQ(configs["bind-address"], "*");
    EXPECT_EQ(configs["mixed-port"], mixed);
}

TEST(StandInCoreController, SelectsOnlyMembersOfSelectGroups) {
    StandInCore core(config(0));
    struct Case {
        const char* group;   // as sent, percent-encoded
        json body;
        long status;
    } cases[] = {
        {"Nowhere", {{"name", "fast"}}, 404},
        {"Proxy", {{"name", "Auto"}}, 400},       // not a member
        {"Proxy", {{"name", "missing"}}, 400},
        {"Auto", {{"name", "slow"}}, 400},        // not a select group
        {"fast", {{"name", "fast"}}, 400},        // a node, not a group
        {"Proxy", {{"nom", "slow"}}, 400},
        {"Proxy", {{"name", "slow"}}, 204},
        {"GLOBAL", {{"name", "Auto"}}, 204},      // GLOBAL holds every node and group
        {"GLOBAL", {{"name", "dead"}}, 204},
    };
    // Order counts here as well: slow is the last choice accepted for Proxy, and dead the last for
    // GLOBAL, where Auto was chosen just before. Those are the values expected below.
    for (const auto& c : cases) {
        Reply r = call(core, "PUT", std::string("/proxies/") + c.group, c.body);
        EXPECT_EQ(r.status, c.status) << c.group << " " << c.body << " " << r.body;
    }
    EXPECT_EQ(call_json(core, "/proxies/Proxy")["now"], "slow");
    json global = call_json(core, "/proxies/GLOBAL");
    EXPECT_EQ(global["now"], "dead");
    for (const char* name : {"DIRECT", "REJECT", "fast", "dead", "slow", "Proxy", "Auto"}) {
        EXPECT_NE(std::find(global["all"].begin(), global["all"].end(), name), global["all"].end()) << name;
    }
    // The controller reports its own type names, not the ones in the configuration: select becomes
    // Selector, url-test becomes URLTest and ss becomes Shadowsocks.
    json all = call_json(core, "/proxies")["proxies"];
    EXPECT_EQ(all["Proxy"]["type"], "Selector");
    EXPECT_EQ(all["Auto"]["type"], "URLTest");
    EXPECT_EQ(all["fast"]["type"], "Shadowsocks");
    EXPECT_EQ(all["DIRECT"]["type"], "Direct");
}

TEST(StandInCoreController, DelayTestsFollowTheScriptedNodes) {
    StandInCore core(config(0));
    // The cases also fix which check wins. An unknown node with timeout=soon is 404, so the name
    // comes before the time-out; fast with an empty url and no time-out is 400, so the time-out
    // comes before the url. A bare + in a query decodes to a space, which is why +500 is refused
    // while %2B500 passes.
    struct Case {
        std::string path;
        long status;
        json body;
    } cases[] = {
        {"/proxies/fast/delay?url=https%3A%2F%2Fcheck.test%2Fgenerate_204&timeout=500", 200, {{"delay", 25}}},
        {"/proxies/dead/delay?url=https%3A%2F%2Fcheck.test%2Fgenerate_204&timeout=500", 503,
         {{"message", "An error occurred in the delay test"}}},
        {"/proxies/slow/delay?url=https%3A%2F%2Fcheck.test%2Fgenerate_204&timeout=50", 504, {{"message", "Timeout"}}},
        {"/proxies/Auto/delay?url=https%3A%2F%2Fcheck.test%2Fgenerate_204&timeout=500", 200, {{"delay", 25}}},
        {"/proxies/REJECT/delay?url=https%3A%2F%2Fcheck.test%2Fgenerate_204&timeout=500", 503,
         {{"message", "An error occurred in the delay test"}}},
        {"/proxies/nobody/delay?url=https%3A%2F%2Fcheck.test%2Fgenerate_204&timeout=500", 404,
         {{"message", "Resource not found"}}},
        {"/proxies/nobody/delay?timeout=soon", 404, {{"message", "Resource not found"}}},
        // No URL, or an empty one, fails the test as the core's does.
        {"/proxies/fast/delay?timeout=500", 503, {{"message", "An error occurred in the delay test"}}},
        {"/proxies/fast/delay?url=&timeout=500", 503, {{"message", "An error occurred in the delay test"}}},
        {"/proxies/fast/delay?url=https%3A%2F%2Fcheck.test%2F&timeout=soon", 400, {{"message", "Body invalid"}}},
        {"/proxies/fast/delay?url=", 400, {{"message", "Body invalid"}}},
        {"/proxies/fast/delay?url=https%3A%2F%2Fcheck.test%2F&timeout=0", 504, {{"message", "Timeout"}}},
        // The time-out is a signed 16-bit number of milliseconds.
        {"/proxies/fast/delay?url=https%3A%2F%2Fcheck.test%2F&timeout=32767", 200, {{"delay", 25}}},
        {"/proxies/fast/delay?url=https%3A%2F%2Fcheck.test%2F&timeout=%2B500", 200, {{"delay", 25}}},
        {"/proxies/fast/delay?url=https%3A%2F%2Fcheck.test%2F&timeout=32768", 400, {{"message", "Body invalid"}}},
        {"/proxies/fast/delay?url=https%3A%2F%2Fcheck.test%2F&timeout=-32769", 400, {{"message", "Body invalid"}}},
        {"/proxies/fast/delay?url=https%3A%2F%2Fcheck.test%2F&timeout=+500", 400, {{"message", "Body invalid"}}},
        {"/proxies/fast/delay?url=https%3A%2F%2Fcheck.test%2F&timeout=5e2", 400, {{"message", "Body invalid"}}},
    };
    for (const auto& c : cases) {
        Reply r = call(core, "GET", c.path);
        EXPECT_EQ(r.status, c.status) << c.path;
        EXPECT_EQ(json::parse(r.body, nullptr, false), c.body) << c.path;
    }
    // The control file changes a node while the core runs.
    core.control({{"nodes", {{"dead", {{"fail", false}, {"delay", 7}}}}}});
    // The configuration scripts dead to fail; the control document lifts that and gives it a delay
    // of 7, so an answer of 7 can only come from the control file.
    EXPECT_EQ(call_json(core, "/proxies/dead/delay?url=https%3A%2F%2Fcheck.test%2F&timeout=500"), json({{"delay", 7}}));

    // The journal shows the query the client sent.
    bool seen = false;
    for (const auto& e : core.journal()) {
        // The path is tested first, so query and segments are read only on delay requests, as
        // other entries need not have them. The journal holds the url decoded, although it was
        // sent with %3A and %2F.
        seen = seen || (e.value("path", "") == "/proxies/fast/delay" && e["query"].value("timeout", "") == "500" &&
                        e["query"].value("url", "") == "https://check.test/generate_204" &&
                        e["segments"] == json({"proxies", "fast", "delay"}));
    }
    EXPECT_TRUE(seen);
}

TEST(StandInCoreController, NamesKeepSpacesEmojiPercentAndSlash) {
    std::string yaml =
        "external-controller: 127.0.0.1:0\n"
        "secret: " + std::string(kSecret) +
        "\n"
        "proxies:\n"
        "  - {name: 'Node A', type: ss, server: 192.0.2.1, port: 1, x-stand-in-delay: 11}\n"
        "  - {name: '🇭🇰 Hong Kong', type: vmess, server: 192.0.2.2, port: 2, x-stand-in-delay: 12}\n"
        "  - {name: '100% up', type: ss, server: 192.0.2.3, port: 3, x-stand-in-delay: 13}\n"
        "  - {name: 'a/b', type: ss, server: 192.0.2.4, port: 4, x-stand-in-delay: 14}\n"
        "proxy-groups:\n"
        "  - {name: 'My Group/1', type: select, proxies: ['Node A', '🇭🇰 Hong Kong', '100% up', 'a/b']}\n";
    StandInCore core(yaml);
    ASSERT_NE(core.controller_port(), 0) << core.stderr_text();
    struct Case {
        // The form used in the request path; name is the same text as it stands in JSON bodies and
        // answers, where no percent-encoding applies.
        std::string encoded;
        std::string name;
        int delay;
    } cases[] = {
        {"Node%20A", "Node A", 11},
        {"%F0%9F%87%AD%F0%9F%87%B0%20Hong%20Kong", "🇭🇰 Hong Kong", 12},
        {"100%25%20up", "100% up", 13},
        {"a%2Fb", "a/b", 14},
    };
    // Each name makes the round trip in a body, in an answer and in a path. The delays differ, 11
    // to 14, so a delay shows which node was really found. For a%2Fb the path has to be split
    // before it is decoded, or the name would fall into two segments.
    for (const auto& c : cases) {
        EXPECT_EQ(call(core, "PUT", "/proxies/My%20Group%2F1", json{{"name", c.name}}).status, 204) << c.name;
        EXPECT_EQ(call_json(core, "/proxies/My%20Group%2F1")["now"], c.name);
        EXPECT_EQ(call_json(core, "/proxies/" + c.encoded)["name"], c.name);
        EXPECT_EQ(call_json(core, "/proxies/" + c.encoded + "/delay?url=https%3A%2F%2Fcheck.test%2F&timeout=900"),
                  json({{"delay", c.delay}}));
    }
    // "a/b" sent unencoded is two segments, which name nothing.
    EXPECT_EQ(call(core, "GET", "/proxies/a/b").status, 404);
}

// --- mixed port -------------------------------------------------------------

TEST(StandInCoreMixedPort, ListsAndClosesTunnelledConnections) {
    // Declared before the core, so it is destroyed after it and the destination outlives whatever
    // the core still has open.
    Fixture fixture;
    std::uint16_t mixed = free_loopback_port();
    // The map sends the invented host name to the fixture's loopback port, so no name lookup is
    // involved.
    StandInCore core(config(mixed), {{"fixture.test:443", fixture.address()}});

    Raw tunnel(mixed);
    ASSERT_TRUE(tunnel.connected());
    tunnel.send("CONNECT fixture.test:443 HTTP/1.1\r\nHost: fixture.test:443\r\n\r\n");
    EXPECT_TRUE(tunnel.read("\r\n\r\n").starts_with("HTTP/1.1 200"));
    tunnel.send("ping");
    // Waiting for the echo ensures that four bytes have gone each way before the listing is read.
    // The counts of 4 below therefore leave out the CONNECT exchange.
    EXPECT_EQ(tunnel.read("", 4), "ping");

    json listing = call_json(core, "/connections");
    ASSERT_EQ(listing["connections"].size(), 1u) << listing;
    // A reference into listing, whose id is used again after the connection has gone, so listing
    // must not be reassigned in between.
    const json& c = listing["connections"][0];
    EXPECT_EQ(c["metadata"]["host"], "fixture.test");
    EXPECT_EQ(c["metadata"]["destinationPort"], "443");
    EXPECT_EQ(c["metadata"]["network"], "tcp");
    // The chain runs from the node that carries the traffic outwards to the group the rule named.
    EXPECT_EQ(c["chains"], json({"fast", "Proxy"}));
    EXPECT_EQ(c["rule"], "Match");
    EXPECT_EQ(c["upload"], 4);
    EXPECT_EQ(c["download"], 4);
    EXPECT_GE(listing["uploadTotal"].get<std::uint64_t>(), 4u);
    EXPECT_GE(listing["downloadTotal"].get<std::uint64_t>(), 4u);
    EXPECT_TRUE(listing["memory"].is_number_unsigned());

    EXPECT_EQ(call(core, "DELETE", "/connections/" + c["id"].get<std::string>()).status, 204);
    // Reads to the end just to let closed() learn how the tunnel ended; the text is of no
    // interest.
    tunnel.read();
    EXPECT_TRUE(tunnel.closed());
    // With nothing open the list is null, as the core sends it.
    EXPECT_TRUE(connections_of(core).is_null());
    // Closing a connection that no longer exists still succeeds.
    EXPECT_EQ(call(core, "DELETE", "/connections/" + c["id"].get<std::string>()).status, 204);

    // DELETE /connections closes every one.
    Raw a(mixed), b(mixed);
    // Each reply is read before going on, so both tunnels are established when the listing is
    // expected to hold two.
    for (Raw* t : {&a, &b}) {
        t->send("CONNECT fixture.test:443 HTTP/1.1\r\n\r\n");
        t->read("\r\n\r\n");
    }
    EXPECT_EQ(connections_of(core).size(), 2u);
    EXPECT_EQ(call(core, "DELETE", "/connections").status, 204);
    a.read();
    b.read();
    EXPECT_TRUE(a.closed() && b.closed());

    bool journalled = false;
    for (const auto& e : core.journal()) {
        journalled = journalled || (e.value("kind", "") == "proxy" && e.value("target", "") == "fixture.test:443" &&
                                    e.value("outcome", "") == "connected");
    }
    EXPECT_TRUE(journalled);
}

TEST(StandInCoreMixedPort, ForwardsAbsoluteFormRequestsWithoutProxyHeaders) {
    Fixture fixture;
    std::uint16_t mixed = free_loopback_port();
    // This mapping names no port, and the request below reaches it on port 80.
    StandInCore core(config(mixed), {{"site.test", fixture.address()}});
    Request r;
    r.url = "http://site.test/page?q=1";
    r.proxy = "http://127.0.0.1:" + std::to_string(mixed);
    r.headers = {"Proxy-Connection: keep-alive"};
    // The fixture returns the head it received, so the body shows the request after the core
    // rewrote it: the absolute URL has become /page?q=1 and the Proxy-Connection header is gone.
    Reply reply = fetch(r);
    ASSERT_EQ(reply.code, CURLE_OK) << curl_easy_strerror(reply.code);
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.body.starts_with("GET /page?q=1 HTTP/1.1\r\n")) << reply.body;
    EXPECT_NE(reply.body.find("Host: site.test"), std::string::npos) << reply.body;
    EXPECT_EQ(reply.body.find("Proxy-"), std::string::npos) << reply.body;
}

TEST(StandInCoreMixedPort, HostsMapRefusesEveryOtherDestination) {
    Fixture fixture;
    std::uint16_t mixed = free_loopback_port();
    StandInCore core(config(mixed), {{"mapped.test:443", fixture.address()}});
    struct Case {
        std::string target;
        bool reached;
    } cases[] = {
        {"mapped.test:443", true},
        {"mapped.test:80", false},      // a mapping with a port covers that port only
        {"example.com:443", false},
        {"192.0.2.10:443", false},
        {"blocked.test:443", false},    // the rules reject it
        {"127.0.0.1:" + std::to_string(fixture.port()), true},   // loopback passes as it is
    };
    for (const auto& c : cases) {
        // A connection turns into a tunnel after CONNECT, so each target needs its own.
        Raw t(mixed);
        t.send("CONNECT " + c.target + " HTTP/1.1\r\n\r\n");
        std::string head = t.read("\r\n\r\n");
        EXPECT_EQ(head.starts_with("HTTP/1.1 200"), c.reached) << c.target << ": " << head;
    }
    std::map<std::string, std::string> outcome;
    for (const auto& e : core.journal()) {
        if (e.value("kind", "") == "proxy") outcome[e.value("target", "")] = e.value("outcome", "");
    }
    EXPECT_EQ(outcome["example.com:443"], "refused");
    // blocked.test is missing from the map too, yet it is recorded as rejected and not refused:
    // the rule decides before the map is consulted.
    EXPECT_EQ(outcome["blocked.test:443"], "rejected");
}

TEST(StandInCoreMixedPort, DemandsCredentialsWhenAuthenticationIsSet) {
    Fixture fixture;
    std::uint16_t mixed = free_loopback_port();
    const std::string password = "pa55-never-logged";
    StandInCore core(config(mixed, "authentication: ['internal:" + password + "']\nskip-auth-prefixes: []\n"),
                     {{"api.test", fixture.address()}});
    std::string port = std::to_string(mixed);
    struct Case {
        const char* what;
        std::string proxy;
        std::string credentials;
        bool tunnel;
        bool reached;
    } cases[] = {
        {"socks5 without credentials", "socks5h://127.0.0.1:" + port, "", false, false},
        {"socks5 with a wrong password", "socks5h://127.0.0.1:" + port, "internal:wrong", false, false},
        {"socks5 with the password", "socks5h://127.0.0.1:" + port, "internal:" + password, false, true},
        {"http without credentials", "http://127.0.0.1:" + port, "", false, false},
        {"http with a wrong user", "http://127.0.0.1:" + port, "other:" + password, false, false},
        {"http with the password", "http://127.0.0.1:" + port, "internal:" + password, false, true},
        {"connect with the password", "http://127.0.0.1:" + port, "internal:" + password, true, true},
    };
    for (const auto& c : cases) {
        Request r;
        r.url = "http://api.test/health";
        r.proxy = c.proxy;
        r.proxy_credentials = c.credentials;
        r.tunnel = c.tunnel;
        Reply reply = fetch(r);
        // All three conditions are needed. A 407 also ends with CURLE_OK, and the body must start
        // with the request line that the fixture echoes to prove the answer came from there.
        bool reached = reply.code == CURLE_OK && reply.status == 200 && reply.body.starts_with("GET /health");
        EXPECT_EQ(reached, c.reached) << c.what << ": " << curl_easy_strerror(reply.code) << " " << reply.status;
        if (std::string(c.what) == "http without credentials") {
            EXPECT_EQ(reply.status, 407);
        }
    }
    // The upstream request carries no proxy credentials.
    Request r;
    r.url = "http://api.test/health";
    r.proxy = "http://127.0.0.1:" + port;
    r.proxy_credentials = "internal:" + password;
    EXPECT_EQ(fetch(r).body.find("Proxy-Authorization"), std::string::npos);

    std::string text = core.journal_text();
    EXPECT_EQ(text.find(password), std::string::npos);
    EXPECT_EQ(text.find(kSecret), std::string::npos);
    // The user name has to be present, which shows that the attempts were journalled and that the
    // password is absent because it was left out.
    EXPECT_NE(text.find("\"user\":\"internal\""), std::string::npos);
    // The controller shows user names only.
    EXPECT_EQ(call_json(core, "/configs")["authentication"], json({"internal"}));
}

// --- traffic stream ---------------------------------------------------------

TEST(StandInCoreTraffic, StreamsScriptedChunksThenLiveLines) {
    StandInCore core(config(0));
    Request r;
    r.url = core.controller() + "/traffic";
    r.headers = {std::string("Authorization: Bearer ") + kSecret};

    // A script that splits a line across chunks and then ends the stream.
    core.control({{"traffic",
                   {{"interval_ms", 5},
                    {"chunks", {"{\"up\":1,\"down\":2}\n", "{\"up\":3,", "\"down\":4}\n{\"up\":5,\"down\":6}\n"}},
                    {"then", "close"}}}});
    // The script closes the stream, so this fetch ends by itself with CURLE_OK. The chunk {"up":3,
    // and the one after it join into a single line in the body.
    Reply scripted = fetch(r);
    EXPECT_EQ(scripted.code, CURLE_OK);
    EXPECT_EQ(scripted.body, "{\"up\":1,\"down\":2}\n{\"up\":3,\"down\":4}\n{\"up\":5,\"down\":6}\n");

    // Without a script: live lines with rates and totals, one per interval.
    core.control({{"traffic", {{"interval_ms", 5}}}});
    // A live stream has no end, so the client breaks off after about 200 bytes. libcurl reports
    // that as an error, which is why live.code is not checked.
    r.stop_after = 200;
    Reply live = fetch(r);
    // The cut can fall in the middle of a line, so only the first one is parsed.
    std::string first_line = live.body.substr(0, live.body.find('\n'));
    json line = json::parse(first_line, nullptr, false);
    ASSERT_TRUE(line.is_object()) << live.body;
    for (const char* key : {"up", "down", "upTotal", "downTotal"}) EXPECT_TRUE(line[key].is_number_unsigned()) << key;
}

// --- faults, command line, configuration ------------------------------------

TEST(StandInCoreControl, ScriptedFaultsAndAbruptExit) {
    // A fault is keyed by method and path, with * standing for a name. A bare number sets just the
    // status, while an object sets the status and the body.
    StandInCore core(config(0));
    core.control({{"faults",
                   {{"GET /configs", 500},
                    {"PUT /proxies/*", {{"status", 503}, {"body", "not json"}}},
                    {"GET /connections", {{"status", 200}, {"body", ""}}}}},
                  {"configs", {{"mixed-port", "7890"}}}});
    EXPECT_EQ(call(core, "GET", "/configs").status, 500);
    Reply put = call(core, "PUT", "/proxies/Proxy", json{{"name", "slow"}});
    EXPECT_EQ(put.status, 503);
    EXPECT_EQ(put.body, "not json");
    Reply empty = call(core, "GET", "/connections");
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.body, "");
    // Answers that are wrong in content: the port reported as text.
    core.control({{"configs", {{"mixed-port", "7890"}, {"tun", {{"enable", true}}}}}});
    // This succeeds although GET /configs was scripted to fail with 500 before: the new control
    // document has no faults, and it replaces the earlier one.
    json configs = call_json(core, "/configs");
    EXPECT_EQ(configs["mixed-port"], "7890");
    EXPECT_EQ(configs["tun"]["enable"], true);

    core.control({{"exit", 3}});
    // The optional tells a core that exited with 3 from one with no exit code to report.
    EXPECT_EQ(core.wait_exit(), std::optional<int>(3));
}

TEST(StandInCoreCommandLine, RefusesInvalidConfigurations) {
    struct Case {
        const char* what;
        std::string yaml;
        // A fragment to be found anywhere in stderr, so the wording around it may vary.
        const char* message;
    } cases[] = {
        {"yaml syntax", "proxies: [\n", "Parse config error"},
        {"not a mapping", "- a\n- b\n", "not a mapping"},
        {"unknown proxy type", "proxies:\n  - {name: a, type: teleport}\n", "unsupport proxy type"},
        {"duplicate proxy", "proxies:\n  - {name: a, type: ss}\n  - {name: a, type: ss}\n", "duplicate"},
        {"unknown member", "proxy-groups:\n  - {name: G, type: select, proxies: [ghost]}\n", "'ghost' not found"},
        {"group loop",
         "proxy-groups:\n  - {name: A, type: select, proxies: [B]}\n  - {name: B, type: select, proxies: [A]}\n",
         "loop"},
        {"unknown rule target", "rules:\n  - MATCH,Nowhere\n", "not found"},
        {"bad mode", "mode: sideways\n", "invalid mode"},
        {"bad port", "mixed-port: 70000\n", "mixed-port"},
    };
    for (const auto& c : cases) {
        StandInCore core(c.yaml, json::object(), false);
        auto code = core.wait_exit();
        ASSERT_TRUE(code.has_value()) << c.what;
        EXPECT_NE(*code, 0) << c.what;
        EXPECT_NE(core.stderr_text().find(c.message), std::string::npos) << c.what << ": " << core.stderr_text();
    }
}

TEST(StandInCoreCommandLine, ChecksAConfigurationWithMinusT) {
    quorvel::test::TempDir dir;
    auto good = (dir / "good.yaml").string();
    auto bad = (dir / "bad.yaml").string();
    quorvel::test::write_file(good, config(0));
    quorvel::test::write_file(bad, "mode: sideways\n");
    // Members that come from providers are not fetched, but such a group loads.
    auto providers = (dir / "providers.yaml").string();
    quorvel::test::write_file(providers,
                              "proxy-providers:\n  p: {type: http, url: 'https://sub.test/p', path: ./p.yaml}\n"
                              "proxy-groups:\n  - {name: G, type: select, use: [p]}\nrules:\n  - MATCH,G\n");
    std::string binary = quorvel::test::stand_in_core_path();
    auto run = [&](const std::string& file) {
        // Output is thrown away, as the exit status alone carries the verdict.
        std::string command = binary + " -t -d " + dir.str() + " -f " + file + " >/dev/null 2>&1";
        int status = std::system(command.c_str());
        // std::system returns a wait status, not an exit code. A run that did not exit normally,
        // say one killed by a signal, becomes -1 and so cannot pass for success.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(run(good), 0);
    EXPECT_NE(run(bad), 0);
    EXPECT_EQ(run(providers), 0);
}

// --- TUN --------------------------------------------------------------------

TEST(StandInCoreTun, CreatesTheNamedDeviceWhereItMay) {
    // The process id keeps parallel runs apart, and the remainder keeps the name short: 1234567
    // gives qsi34567, eight characters, where Linux allows an interface name 15.
    std::string device = "qsi" + std::to_string(::getpid() % 100000);
    StandInCore core(config(0, "tun:\n  enable: true\n  device: " + device + "\n  stack: mixed\n"));
    json tun = call_json(core, "/configs")["tun"];
    // Creating the device takes both access to /dev/net/tun and root, so the test settles
    // beforehand which outcome to expect.
    bool may = ::access("/dev/net/tun", R_OK | W_OK) == 0 && ::geteuid() == 0;
    if (!may) {
        // Without the rights the core goes on with TUN reported off.
        EXPECT_EQ(tun["enable"], false);
        return;
    }
    EXPECT_EQ(tun["enable"], true);
    EXPECT_EQ(tun["device"], device);
    EXPECT_EQ(tun["stack"], "Mixed");
    // if_nametoindex returns 0 when no such interface exists, so this asks the kernel and not the
    // core's own report. The same call at the end shows that switching TUN off removes the device.
    EXPECT_NE(::if_nametoindex(device.c_str()), 0u);
    EXPECT_EQ(call(core, "PATCH", "/configs", json{{"tun", {{"enable", false}}}}).status, 204);
    EXPECT_EQ(call_json(core, "/configs")["tun"]["enable"], false);
    EXPECT_EQ(::if_nametoindex(device.c_str()), 0u);
}

}  // namespace
