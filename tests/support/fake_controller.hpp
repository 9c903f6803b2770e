#pragma once
// A stand-in for a core's HTTP controller on 127.0.0.1: answers every request
// with a handler the test sets and keeps what it was asked.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <memory>
#include <vector>

#include "tls_fixture.hpp"

namespace quorvel::test {

struct RecordedRequest {
    std::string method;
    std::string target;  // as sent: path and query, still percent-encoded
    std::string authorization;
    std::string content_type;
    std::string body;
};

class FakeController {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    FakeController();  // answers 404 until a handler is set
    FakeController(const FakeController&) = delete;
    FakeController& operator=(const FakeController&) = delete;

    std::uint16_t port() const { return server_->port(); }
    void on_request(Handler handler);
    // Answers every request with `status` and the JSON text `body`.
    void answer(int status, const std::string& body);
    std::vector<RecordedRequest> requests() const;

private:
    mutable std::mutex mutex_;
    Handler handler_;
    std::vector<RecordedRequest> requests_;
    std::unique_ptr<TestServer> server_;   // last: it stops before the state its handlers use goes
};

}  // namespace quorvel::test
