#pragma once
// A real TUN network interface, held open for as long as the object lives. The
// kernel removes the interface when the descriptor closes.

#include <memory>
#include <string>

#include "common.hpp"

namespace standin {

class TunDevice {
public:
    // Creates the interface `name` and brings it up. Needs CAP_NET_ADMIN; the
    // error names what the system refused.
    static quorvel::Result<std::unique_ptr<TunDevice>> open(const std::string& name);
    ~TunDevice();
    TunDevice(const TunDevice&) = delete;
    TunDevice& operator=(const TunDevice&) = delete;

    const std::string& name() const { return name_; }

private:
    TunDevice(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    int fd_;
    std::string name_;
};

}  // namespace standin
