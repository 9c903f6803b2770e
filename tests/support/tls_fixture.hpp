#pragma once
// Loopback HTTP and HTTPS servers for tests, with a certificate authority and a
// server certificate made by the openssl command when a test first needs them.
//
// Include httplib through this header: the build gives every user of it the
// same feature macros (OpenSSL support), which the library's types depend on.
//
//     quorvel::test::TestServer server([](httplib::Server& s) {
//         s.Get("/sub", [](const httplib::Request&, httplib::Response& res) {
//             res.set_content("proxies: []\n", "text/yaml");
//         });
//     });
//     fetch(server.url("/sub"), /* trust */ quorvel::test::test_certificates().ca_file());

#include <httplib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "temp_dir.hpp"

namespace quorvel::test {

// A CA and a leaf certificate it signed for 127.0.0.1, ::1, localhost and any
// `extra_names` (for fixtures that a proxy reaches under public host names),
// in a private temporary folder. Throws std::runtime_error when openssl fails.
class TestCertificates {
public:
    explicit TestCertificates(const std::vector<std::string>& extra_names = {});

    std::filesystem::path ca_file() const { return dir_ / "ca.pem"; }       // what a client trusts
    std::filesystem::path cert_file() const { return dir_ / "server.pem"; } // the server's certificate
    std::filesystem::path key_file() const { return dir_ / "server.key"; }  // its private key
    std::string ca_pem() const;

private:
    TempDir dir_;
};

// The process's certificates, made on first use.
const TestCertificates& test_certificates();

enum class Scheme { Https, Http };

// An httplib server on 127.0.0.1 and a port the system picked, serving in a
// thread of its own from construction until destruction. The test registers
// its handlers in `routes`, which runs before the server starts. Handlers must
// return on their own (a streaming handler ends when the client goes away).
class TestServer {
public:
    using Routes = std::function<void(httplib::Server&)>;

    explicit TestServer(const Routes& routes, Scheme scheme = Scheme::Https);
    // An HTTPS server with the certificate of `certificates` in place of the
    // process's.
    TestServer(const Routes& routes, const TestCertificates& certificates);
    // An HTTPS server with a certificate and key from elsewhere (PEM files).
    TestServer(const Routes& routes, const std::filesystem::path& cert_file, const std::filesystem::path& key_file);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "https://127.0.0.1:<port>" (or http).
    std::string origin() const;
    // The origin followed by `path_and_query`, which begins with "/".
    std::string url(std::string_view path_and_query) const;

private:
    // Without a certificate file the server speaks plain HTTP.
    TestServer(const Routes& routes, Scheme scheme, const std::filesystem::path& cert_file,
               const std::filesystem::path& key_file);

    Scheme scheme_;
    std::unique_ptr<httplib::Server> server_;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

// A TCP port on 127.0.0.1 that accepts connections into its backlog and never
// answers: for time-outs while a connection is open.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// A port on 127.0.0.1 where nothing listens (bound once, then released).
std::uint16_t closed_loopback_port();

}  // namespace quorvel::test
