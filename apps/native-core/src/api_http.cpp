#include "api_http.hpp"

#include "ascii.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>

#include "curl_support.hpp"

namespace quorvel {
namespace {

constexpr std::size_t kPooledHandles = 8;

std::mutex test_options_mutex;
TransportTestOptions test_options;

bool equals_ascii_nocase(std::string_view a, std::string_view b) { return ascii::equals_nocase(a, b); }

// A value libcurl can put on the wire: no control character but tab.
bool sendable_value(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return (b < 0x20 && b != '\t') || b == 0x7F;
    });
}

struct Exchange {
    std::size_t cap = 0;
    bool too_long = false;
    ResponseHead head;
    HttpResponse response;

    // The final answer's head has arrived (an interim 1xx head does not count).
    bool head_done() const { return head.complete() && head.status() >= 200; }
    std::uint16_t status() const { return static_cast<std::uint16_t>(head.status()); }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    const std::size_t length = size * count;
    if (ex->head.take(std::string_view(data, length)) == ResponseHead::Line::Field &&
        ex->head.fields().back().first == "content-length") {
        // One allocation for a body whose length is announced and allowed.
        const std::string& value = ex->head.fields().back().second;
        std::uint64_t announced = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), announced);
        if (ec == std::errc{} && end == value.data() + value.size() && announced <= ex->cap) {
            ex->response.body.reserve(static_cast<std::size_t>(announced));
        }
    }
    return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    const std::size_t length = size * count;
    if (ex->response.body.size() + length > ex->cap) {
        ex->too_long = true;
        return 0;  // ends the transfer
    }
    ex->response.body.append(data, length);
    return length;
}

struct HeaderSlist {
    curl_slist* list = nullptr;
    ~HeaderSlist() { curl_slist_free_all(list); }
    bool add(const std::string& line) {
        curl_slist* next = curl_slist_append(list, line.c_str());
        if (next == nullptr) return false;
        list = next;
        return true;
    }
};

}  // namespace

void set_transport_test_options(TransportTestOptions options) {
    std::lock_guard lock(test_options_mutex);
    test_options = std::move(options);
}

TransportTestOptions transport_test_options() {
    std::lock_guard lock(test_options_mutex);
    return test_options;
}

std::string lower_ascii(std::string_view text) { return ascii::lower(text); }

bool is_http_token(std::string_view name) {
    if (name.empty()) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        if (ascii::is_alnum(c)) return true;
        return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
    });
}

bool has_line_break_or_nul(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

Result<std::shared_ptr<HttpClient>> HttpClient::create(HttpClientOptions options) {
    if (!curl_ready()) return fail("libcurl is not available");
    auto client = std::shared_ptr<HttpClient>(new HttpClient(std::move(options)));
    // Proves that a handle can be made before the client is handed out.
    void* handle = client->take_handle();
    if (handle == nullptr) return fail("libcurl handle cannot be made");
    client->give_back(handle);
    return client;
}

HttpClient::~HttpClient() {
    for (void* handle : pool_) curl_easy_cleanup(static_cast<CURL*>(handle));
}

void* HttpClient::take_handle() const {
    {
        std::lock_guard lock(pool_mutex_);
        if (!pool_.empty()) {
            void* handle = pool_.back();
            pool_.pop_back();
            return handle;
        }
    }
    return make_easy_handle().release();
}

void HttpClient::give_back(void* handle) const {
    {
        std::lock_guard lock(pool_mutex_);
        if (pool_.size() < kPooledHandles) {
            pool_.push_back(handle);
            return;
        }
    }
    curl_easy_cleanup(static_cast<CURL*>(handle));
}

std::expected<HttpResponse, HttpError> HttpClient::send(const HttpRequest& request) const {
    const TransportTestOptions testing = transport_test_options();

    HeaderSlist headers;
    bool has_accept = false, has_expect = false, has_content_type = false;
    for (const auto& [name, value] : request.headers) {
        if (!is_http_token(name) || has_line_break_or_nul(value) || !sendable_value(value)) {
            return std::unexpected(HttpError{HttpFailure::Unusable});
        }
        has_accept = has_accept || equals_ascii_nocase(name, "accept");
        has_expect = has_expect || equals_ascii_nocase(name, "expect");
        has_content_type = has_content_type || equals_ascii_nocase(name, "content-type");
        // "Name:" alone would tell libcurl to drop the header; "Name;" sends it empty.
        if (!headers.add(value.empty() ? name + ";" : name + ": " + value)) {
            return std::unexpected(HttpError{HttpFailure::Unusable});
        }
    }
    // Headers libcurl would otherwise add by itself.
    if ((!has_accept && !headers.add("Accept:")) || (!has_expect && !headers.add("Expect:")) ||
        (!has_content_type && !headers.add("Content-Type:"))) {
        return std::unexpected(HttpError{HttpFailure::Unusable});
    }

    CURL* curl = static_cast<CURL*>(take_handle());
    if (curl == nullptr) return std::unexpected(HttpError{HttpFailure::Unusable});
    if (!reset_easy_handle(curl, options_.proxy)) {
        give_back(curl);
        return std::unexpected(HttpError{HttpFailure::Unusable});
    }

    Exchange ex;
    ex.cap = request.body_cap;
    const auto timeout = request.timeout.value_or(testing.request_timeout.value_or(options_.timeout));

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ex);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    if (options_.proxy) {
        curl_easy_setopt(curl, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
        curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, options_.proxy_user.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, options_.proxy_password.c_str());
    }
    curl_slist* connect_to = nullptr;
    if (!options_.proxy) {
        for (const auto& entry : testing.connect_to) connect_to = curl_slist_append(connect_to, entry.c_str());
        if (connect_to != nullptr) curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connect_to);
    }
    if (!testing.extra_ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, testing.extra_ca_file.c_str());

    if (request.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (request.body) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
        if (request.method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // The handle keeps pointers into this call's memory until it is reset.
    curl_easy_reset(curl);
    give_back(curl);
    curl_slist_free_all(connect_to);

    if (ex.too_long) return std::unexpected(HttpError{HttpFailure::BodyTooLong, ex.status()});
    if (code != CURLE_OK) {
        if (ex.head_done()) return std::unexpected(HttpError{HttpFailure::BodyFailed, ex.status()});
        if (code == CURLE_OPERATION_TIMEDOUT) return std::unexpected(HttpError{HttpFailure::Timeout});
        return std::unexpected(HttpError{HttpFailure::NoAnswer});
    }
    ex.response.status = static_cast<std::uint16_t>(status > 0 ? status : ex.status());
    ex.response.headers = std::move(ex.head.fields());
    return std::move(ex.response);
}

}  // namespace quorvel
