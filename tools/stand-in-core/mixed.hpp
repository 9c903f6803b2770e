#pragma once
// The mixed port: one listener that speaks HTTP proxy (absolute-form requests
// and CONNECT) and SOCKS5, and the registry of the connections it carries.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "model.hpp"
#include "support.hpp"

namespace standin {

struct Connection;

class Connections {
public:
    void add(std::shared_ptr<Connection> c);
    void remove(const std::string& id);
    json list() const;          // the controller's /connections answer
    void close(const std::string& id);
    void close_all();

    void count_up(std::uint64_t n) { upload_total_ += n; }
    void count_down(std::uint64_t n) { download_total_ += n; }
    std::uint64_t upload_total() const { return upload_total_; }
    std::uint64_t download_total() const { return download_total_; }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Connection>> open_;   // by id
    std::vector<std::string> order_;                            // ids in the order they opened
    std::atomic<std::uint64_t> upload_total_{0};
    std::atomic<std::uint64_t> download_total_{0};
};

class MixedPort {
public:
    MixedPort(Core& core, HostsMap& hosts, Connections& connections)
        : core_(core), hosts_(hosts), connections_(connections) {}

    // Binds 127.0.0.1:port and serves on a thread of its own. Failure leaves the
    // port unbound (reported as 0), as the core goes on without the listener.
    bool start(std::uint16_t port);
    std::uint16_t port() const { return port_; }

private:
    void serve(int client);
    bool authorised(const std::string& source, const std::string& user, const std::string& password) const;
    bool needs_auth(const std::string& source) const;
    void http(int client, const std::string& source, std::uint16_t source_port);
    void socks5(int client, const std::string& source, std::uint16_t source_port);

    Core& core_;
    HostsMap& hosts_;
    Connections& connections_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
};

// Resident memory of this process in bytes.
std::uint64_t resident_memory();

}  // namespace standin
