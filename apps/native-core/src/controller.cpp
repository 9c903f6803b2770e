#include "controller.hpp"

#include <nlohmann/json.hpp>

#include <mutex>
#include <thread>
#include <utility>

#include <curl/curl.h>

#include "core_process.hpp"
#include "curl_support.hpp"
#include "platform/loopback_listener.hpp"
#include "random.hpp"
#include "url.hpp"

#ifndef QUORVEL_DELAY_TEST_URL
#define QUORVEL_DELAY_TEST_URL "https://www.gstatic.com/generate_204"
#endif

namespace quorvel {

namespace {

constexpr const char* kRequestFailed = "Mihomo controller request failed";
constexpr const char* kInvalidResponse = "Invalid Mihomo controller response";

constexpr char kHex[] = "0123456789ABCDEF";

void append_escaped(std::string& out, unsigned char byte) {
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
}

// One path segment, so that a name holding "/", "?", "#" or "%" reaches the
// core as the one name it is.
std::string encode_segment(std::string_view segment) {
    std::string out;
    for (unsigned char c : segment) {
        if (c == '\t' || c == '\n' || c == '\r') continue;
        bool escape = c < 0x20 || c >= 0x7F || c == ' ' || c == '"' || c == '#' || c == '%' ||
                      c == '/' || c == '<' || c == '>' || c == '?' || c == '\\' || c == '`' ||
                      c == '{' || c == '}';
        if (escape) {
            append_escaped(out, c);
        } else {
            out += static_cast<char>(c);
        }
    }
    // "." and ".." would be read as dot segments and vanish from the path;
    // escaped they still decode to the name on the core's side.
    if (out == "." || out == "..") {
        std::string dots;
        for (std::size_t i = 0; i < out.size(); ++i) dots += "%2E";
        return dots;
    }
    return out;
}

const char* method_name(HttpMethod method) {
    switch (method) {
        case HttpMethod::Get: return "GET";
        case HttpMethod::Put: return "PUT";
        case HttpMethod::Patch: return "PATCH";
        case HttpMethod::Delete: return "DELETE";
    }
    return "GET";
}

size_t collect_body(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// Follows the heads; an error after the final one is a failure to read the
// body, not a missing answer.
size_t watch_headers(char* data, size_t size, size_t count, void* target) {
    static_cast<ResponseHead*>(target)->take(std::string_view(data, size * count));
    return size * count;
}

}  // namespace

// A waiting HTTP client that never uses a proxy. libcurl handles serve one
// request at a time, so idle handles wait in a pool and keep their
// connections for the next request.
class CoreHttpClient {
public:
    struct Answer {
        bool answered = false;       // a final status line and headers arrived
        long status = 0;
        bool body_complete = false;  // the transfer ended without error
        std::string body;
    };

    static std::shared_ptr<CoreHttpClient> create() {
        EasyHandle first = make_easy_handle();
        if (!first) return nullptr;
        auto client = std::make_shared<CoreHttpClient>();
        client->idle_.push_back(first.release());
        return client;
    }

    ~CoreHttpClient() {
        for (CURL* handle : idle_) curl_easy_cleanup(handle);
    }

    Answer perform(HttpMethod method, const std::string& url, const std::string& secret,
                   const std::optional<std::string>& body, std::chrono::milliseconds budget) {
        Answer answer;
        CURL* handle = take();
        if (handle == nullptr) return answer;
        curl_slist* headers = bearer_header(nullptr, secret);
        headers = curl_slist_append(headers, "Expect:");
        if (body) headers = curl_slist_append(headers, "Content-Type: application/json");

        ResponseHead head;
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http");
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(budget.count()));
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method_name(method));
        if (body) {
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body->data());
        }
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect_body);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &answer.body);
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, watch_headers);
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, &head);

        CURLcode code = curl_easy_perform(handle);
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answer.status);
        answer.answered = head.complete() && answer.status >= 200;
        answer.body_complete = code == CURLE_OK;
        curl_slist_free_all(headers);
        give_back(handle);
        return answer;
    }

private:
    CURL* take() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!idle_.empty()) {
                CURL* handle = idle_.back();
                idle_.pop_back();
                // The pooled connections stay open between requests and
                // survive the reset; the rules keep them close-on-exec.
                if (reset_easy_handle(handle)) return handle;
                curl_easy_cleanup(handle);
                return nullptr;
            }
        }
        return make_easy_handle().release();
    }

    void give_back(CURL* handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        idle_.push_back(handle);
    }

    std::mutex mutex_;
    std::vector<CURL*> idle_;
};

std::string_view delay_test_url() { return QUORVEL_DELAY_TEST_URL; }

Result<CoreController> reserve_core_ports() {
    // Both stay open together so that the system hands out two different
    // ports; both close before the core starts so that it can bind them.
    auto first = platform::LoopbackListener::open();
    if (!first) return fail("Cannot reserve Mihomo port");
    auto second = platform::LoopbackListener::open();
    if (!second) return fail("Cannot reserve Mihomo port");
    auto client = CoreHttpClient::create();
    if (!client) return fail("Cannot create core client");
    auto controller_port = first->port();
    if (!controller_port) return fail("Cannot read controller port");
    auto mixed_port = second->port();
    if (!mixed_port) return fail("Cannot read proxy port");
    return CoreController{uuid_v4(), std::move(client), *controller_port, *mixed_port};
}

Result<nlohmann::json> controller_request(const CoreController& controller, HttpMethod method,
                                          const std::vector<std::string>& segments,
                                          const std::optional<nlohmann::json>& body,
                                          std::chrono::milliseconds timeout) {
    if (!controller.client) return fail(kRequestFailed);
    std::string url = "http://127.0.0.1:" + std::to_string(controller.controller_port) + "/";
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) url += '/';
        url += encode_segment(segments[i]);
    }
    if (!segments.empty() && segments.back() == "delay") {
        url += '?';
        url += url::serialize_form({{"url", std::string(delay_test_url())},
                                    {"timeout", std::to_string(timeout.count())}});
    }
    std::optional<std::string> text;
    if (body) text = body->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

    auto answer = controller.client->perform(method, url, controller.secret, text,
                                             timeout + std::chrono::seconds(1));
    if (!answer.answered || (answer.status >= 400 && answer.status <= 599)) return fail(kRequestFailed);
    if (answer.status == 204) return nlohmann::json(nullptr);
    if (!answer.body_complete) return fail(kInvalidResponse);
    auto value = nlohmann::json::parse(answer.body, nullptr, false);
    if (value.is_discarded()) return fail(kInvalidResponse);
    return value;
}

Result<nlohmann::json> controller_get(const CoreController& controller,
                                      const std::vector<std::string>& segments) {
    return controller_request(controller, HttpMethod::Get, segments, std::nullopt, kControllerTimeout);
}

Status select_proxy(const CoreController& controller, const std::string& group,
                    const std::string& node) {
    auto answer = controller_request(controller, HttpMethod::Put, {"proxies", group},
                                     nlohmann::json{{"name", node}}, kControllerTimeout);
    if (!answer) return fail(answer.error());
    return {};
}

Status select_node_with_global(const CoreController& controller, const std::string& group,
                               const std::string& node) {
    if (auto selected = select_proxy(controller, group, node); !selected) return selected;
    if (group == "GLOBAL") return {};
    return select_proxy(controller, "GLOBAL", node);
}

namespace {

bool reports_ready(const nlohmann::json& configs, std::uint16_t mixed_port, bool tun) {
    if (!configs.is_object()) return false;
    auto port = configs.find("mixed-port");
    if (port == configs.end() || !port->is_number_integer()) return false;
    if (port->is_number_unsigned()) {
        if (port->get<std::uint64_t>() != mixed_port) return false;
    } else if (port->get<std::int64_t>() != mixed_port) {
        return false;
    }
    if (!tun) return true;
    auto tun_value = configs.find("tun");
    if (tun_value == configs.end() || !tun_value->is_object()) return false;
    auto enable = tun_value->find("enable");
    return enable != tun_value->end() && enable->is_boolean() && enable->get<bool>();
}

}  // namespace

Status wait_until_ready_within(const CoreController& controller, bool tun,
                               const CoreProcess& process, std::chrono::milliseconds budget) {
    const auto deadline = std::chrono::steady_clock::now() + budget;
    for (;;) {
        if (!core_process_running(process)) break;
        if (std::chrono::steady_clock::now() >= deadline) break;
        auto configs = controller_get(controller, {"configs"});
        if (configs && reports_ready(*configs, controller.mixed_port, tun)) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return fail(tun ? "Mihomo TUN did not become ready" : "Mihomo did not start");
}

Status wait_until_ready(const CoreController& controller, bool tun, const CoreProcess& process) {
    return wait_until_ready_within(controller, tun, process, std::chrono::seconds(12));
}

Status wait_for_core_ready(const CoreController& controller, const CoreProcess& process) {
    return wait_until_ready(controller, false, process);
}

}  // namespace quorvel
