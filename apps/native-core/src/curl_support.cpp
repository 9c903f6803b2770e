#include "curl_support.hpp"

#include <mutex>

#include "ascii.hpp"
#include "platform/socket.hpp"

namespace quorvel {

namespace {

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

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

bool apply_curl_rules(CURL* easy, CurlProxy proxy) {
    bool ok = true;
    const auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
    if (proxy) {
        // A NUL-terminated copy: libcurl takes C strings (and copies them).
        const std::string address(*proxy);
        set(curl_easy_setopt(easy, CURLOPT_PROXY, address.c_str()));
        set(curl_easy_setopt(easy, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP)));
        // An empty list here also keeps the environment's NO_PROXY out.
        set(curl_easy_setopt(easy, CURLOPT_NOPROXY, ""));
        set(curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
    } else {
        // An empty proxy disables the proxy variables of the environment too.
        set(curl_easy_setopt(easy, CURLOPT_PROXY, ""));
    }
    set(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &open_cloexec_socket));
    return ok;
}

EasyHandle make_easy_handle(CurlProxy proxy) {
    if (!curl_ready()) return nullptr;
    EasyHandle easy(curl_easy_init());
    if (!easy || !apply_curl_rules(easy.get(), proxy)) return nullptr;
    return easy;
}

bool reset_easy_handle(CURL* easy, CurlProxy proxy) {
    curl_easy_reset(easy);
    return apply_curl_rules(easy, proxy);
}

curl_slist* bearer_header(curl_slist* list, std::string_view secret) {
    std::string line = "Authorization: Bearer ";
    line.append(secret);
    return curl_slist_append(list, line.c_str());
}

ResponseHead::Line ResponseHead::take(std::string_view line) {
    if (line.starts_with("HTTP/")) {
        status_ = 0;
        complete_ = false;
        fields_.clear();
        const auto space = line.find(' ');
        if (space != std::string_view::npos && line.size() >= space + 4) {
            long value = 0;
            for (std::size_t i = space + 1; i < space + 4; ++i) {
                const char c = line[i];
                if (c < '0' || c > '9') return Line::Status;
                value = value * 10 + (c - '0');
            }
            status_ = value;
        }
        return Line::Status;
    }
    if (line == "\r\n" || line == "\n") {
        complete_ = true;
        return Line::End;
    }
    if (line.empty() || line.front() == ' ' || line.front() == '\t') return Line::Other;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return Line::Other;
    fields_.emplace_back(ascii::lower(line.substr(0, colon)), std::string(trim_blanks(line.substr(colon + 1))));
    return Line::Field;
}

const std::string* ResponseHead::field(std::string_view name) const {
    for (auto it = fields_.rbegin(); it != fields_.rend(); ++it) {
        if (it->first == name) return &it->second;
    }
    return nullptr;
}

}  // namespace quorvel
