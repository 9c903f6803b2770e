#include "curl_support.hpp"

#include <mutex>

#include "platform/socket.hpp"

namespace quorvel {

bool curl_ready() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ready;
}

curl_socket_t open_cloexec_socket(void*, curlsocktype, curl_sockaddr* address) {
    const std::intptr_t fd = platform::open_uninherited_socket(address->family, address->socktype, address->protocol);
    return fd < 0 ? CURL_SOCKET_BAD : static_cast<curl_socket_t>(fd);
}

}  // namespace quorvel
