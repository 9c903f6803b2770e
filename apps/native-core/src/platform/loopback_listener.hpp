#pragma once
// A listening TCP socket on 127.0.0.1 whose port the system chooses: how the
// client finds free loopback ports for a core.

#include <cstdint>
#include <optional>

namespace quorvel::platform {

class LoopbackListener {
public:
    // Empty when the socket cannot be opened, bound or set listening.
    static std::optional<LoopbackListener> open();
    // The bound port; empty when the socket's address cannot be read.
    std::optional<std::uint16_t> port() const;

    LoopbackListener(LoopbackListener&& other) noexcept;
    LoopbackListener& operator=(LoopbackListener&& other) noexcept;
    ~LoopbackListener();  // closes the socket

private:
    explicit LoopbackListener(std::intptr_t socket) : socket_(socket) {}
    void close();
    std::intptr_t socket_ = -1;
};

}  // namespace quorvel::platform
