#pragma once
// One loopback HTTPS server that stands in for the six public endpoints of the
// network diagnosis. A proxy core's hosts map sends each endpoint's host to
// it; it answers by the Host header, with a certificate made for those names
// by a test authority of its own.

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tls_fixture.hpp"

namespace quorvel::test {

using FixtureHandler = std::function<void(const httplib::Request&, httplib::Response&)>;

// The host of an absolute URL.
std::string host_of(const std::string& url);

// The hosts of the diagnosis endpoints this build was made with: the
// IP-information service, the trace service, then the four targets.
std::vector<std::string> diagnosis_hosts();

class DiagnosisFixture {
public:
    DiagnosisFixture();

    // The answers of `host` from now on; a host without a handler answers 204.
    void set(const std::string& host, FixtureHandler handler);
    // Forgets every handler and the request count.
    void reset();
    int requests();

    std::uint16_t port() const { return server_.port(); }
    // The authority to trust for this fixture only.
    std::string ca_file() const { return certificates_.ca_file().string(); }
    // A stand-in core's hosts map that sends every endpoint (port 443) here.
    nlohmann::json hosts_map() const;

private:
    TestCertificates certificates_;
    std::mutex mutex_;
    std::map<std::string, FixtureHandler> handlers_;
    int requests_ = 0;
    TestServer server_;
};

// A fixed answer: `status`, and `body` of `type` when not empty.
FixtureHandler answer(int status, std::string body = {}, std::string type = "text/plain");
FixtureHandler json_answer(const nlohmann::json& value);

}  // namespace quorvel::test
