#pragma once
// A loopback stand-in for the service the API transport talks to: the
// transport policy endpoint, the health path, an echo endpoint that shows
// what arrived, and a scripted answer. Every request is recorded.
//
//     quorvel::test::FakeService service;
//     service.set_policy(200, R"({"enabled":false,"revision":3})");
//     ... fetch service.origin() + "/echo?x=1" ...
//     EXPECT_EQ(service.last("/echo").method, "POST");

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tls_fixture.hpp"

namespace quorvel::test {

// The name a service origin has in tests where it must not be loopback; the
// test certificate covers it, and the hosts map (stand-in core) or a
// CONNECT_TO entry (direct client) sends it to 127.0.0.1.
inline constexpr const char* kServiceName = "api.service.test";

struct ArrivedRequest {
    std::string method;
    std::string target;  // path and query as sent
    std::vector<std::pair<std::string, std::string>> headers;  // as sent, in order
    std::string body;
    // The value of a header (names compared without case); empty when absent.
    std::optional<std::string> header(std::string_view name) const;
};

struct ScriptedAnswer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string content_type = "application/json";
    std::chrono::milliseconds delay{0};
};

class FakeService {
public:
    explicit FakeService(Scheme scheme = Scheme::Https);

    std::uint16_t port() const { return server_.port(); }
    // "https://127.0.0.1:<port>" (loopback: always reached directly).
    std::string origin() const { return server_.origin(); }
    // "https://api.service.test:<port>" (not loopback).
    std::string named_origin() const;
    // The CONNECT_TO entry that points the named origin at this server.
    std::string connect_to() const;

    // GET /_proxy/app-transport
    void set_policy(ScriptedAnswer answer);
    void set_policy(int status, std::string body);
    // GET /health
    void set_health(ScriptedAnswer answer);
    // Any method on /answer...
    void set_answer(ScriptedAnswer answer);

    // Requests whose path (without the query) is `path`, oldest first.
    std::vector<ArrivedRequest> arrived(const std::string& path) const;
    std::size_t count(const std::string& path) const { return arrived(path).size(); }
    ArrivedRequest last(const std::string& path) const;

private:
    void record(const httplib::Request& req);
    void answer(const ScriptedAnswer& answer, httplib::Response& res) const;
    void routes(httplib::Server& server);

    mutable std::mutex mutex_;
    std::vector<ArrivedRequest> arrived_;
    std::vector<std::string> arrived_paths_;
    ScriptedAnswer policy_{404, {}, R"({"message":"not found"})"};
    ScriptedAnswer health_{200, {}, R"({"status":"ok"})"};
    ScriptedAnswer answer_{200, {}, ""};
    TestServer server_;  // last: it serves from construction on
};

}  // namespace quorvel::test
