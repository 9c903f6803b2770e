#include "tls_fixture.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace quorvel::test {

namespace {

void run_openssl(const std::filesystem::path& dir, const std::string& args) {
    const std::string command = "cd '" + dir.string() + "' && openssl " + args + " >>openssl.log 2>&1";
    if (std::system(command.c_str()) != 0) {
        std::string log;
        try {
            log = read_file(dir / "openssl.log");
        } catch (const std::exception&) {
        }
        throw std::runtime_error("openssl " + args + " failed: " + log);
    }
}

std::uint16_t bound_port(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        throw std::runtime_error("getsockname failed");
    }
    return ntohs(addr.sin_port);
}

int bind_loopback(int backlog) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        (backlog > 0 && ::listen(fd, backlog) != 0)) {
        ::close(fd);
        throw std::runtime_error("bind on 127.0.0.1 failed");
    }
    return fd;
}

}  // namespace

TestCertificates::TestCertificates(const std::vector<std::string>& extra_names) {
    std::string names = "IP:127.0.0.1,IP:::1,DNS:localhost,DNS:api.service.test";
    for (const auto& name : extra_names) names += ",DNS:" + name;
    write_file(dir_ / "server.ext",
               "basicConstraints=critical,CA:FALSE\n"
               "keyUsage=critical,digitalSignature,keyEncipherment\n"
               "extendedKeyUsage=serverAuth\n"
               "subjectAltName=" + names + "\n");
    const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    run_openssl(dir_.path(), "req -x509 " + key +
                                 " -keyout ca.key -out ca.pem -days 7 -subj '/CN=Quorvel Test CA'"
                                 " -addext basicConstraints=critical,CA:TRUE"
                                 " -addext keyUsage=critical,keyCertSign,cRLSign");
    run_openssl(dir_.path(), "req " + key + " -keyout server.key -out server.csr -subj '/CN=127.0.0.1'");
    run_openssl(dir_.path(),
                "x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 7"
                " -extfile server.ext -out server.pem");
}

std::string TestCertificates::ca_pem() const { return read_file(ca_file()); }

const TestCertificates& test_certificates() {
    static const TestCertificates certificates;
    return certificates;
}

TestServer::TestServer(const Routes& routes, Scheme scheme)
    : TestServer(routes, scheme, scheme == Scheme::Https ? test_certificates().cert_file() : std::filesystem::path(),
                 scheme == Scheme::Https ? test_certificates().key_file() : std::filesystem::path()) {}

TestServer::TestServer(const Routes& routes, const TestCertificates& certificates)
    : TestServer(routes, Scheme::Https, certificates.cert_file(), certificates.key_file()) {}

TestServer::TestServer(const Routes& routes, const std::filesystem::path& cert_file,
                       const std::filesystem::path& key_file)
    : TestServer(routes, Scheme::Https, cert_file, key_file) {}

TestServer::TestServer(const Routes& routes, Scheme scheme, const std::filesystem::path& cert_file,
                       const std::filesystem::path& key_file)
    : scheme_(scheme) {
    if (!cert_file.empty()) {
        server_ = std::make_unique<httplib::SSLServer>(cert_file.c_str(), key_file.c_str());
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    if (!server_->is_valid()) throw std::runtime_error("test server cannot be set up");
    // Idle keep-alive connections must not hold up the stop for long.
    server_->set_keep_alive_timeout(1);
    // Answers go out in several writes; without this each exchange waits for
    // the client's delayed acknowledgement.
    server_->set_socket_options([](socket_t sock) {
        const int on = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    });
    if (routes) routes(*server_);
    const int port = server_->bind_to_any_port("127.0.0.1");
    if (port <= 0) throw std::runtime_error("test server cannot bind 127.0.0.1");
    port_ = static_cast<std::uint16_t>(port);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // The socket listens already; wait only until the accept loop runs so that
    // stop() cannot come before it.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestServer::~TestServer() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

std::string TestServer::origin() const {
    return std::string(scheme_ == Scheme::Https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::string TestServer::url(std::string_view path_and_query) const {
    return origin() + std::string(path_and_query);
}

SilentServer::SilentServer() : fd_(bind_loopback(16)), port_(bound_port(fd_)) {}

SilentServer::~SilentServer() { ::close(fd_); }

std::uint16_t closed_loopback_port() {
    const int fd = bind_loopback(0);
    const std::uint16_t port = bound_port(fd);
    ::close(fd);
    return port;
}

}  // namespace quorvel::test
