#include "subscription.hpp"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "curl_support.hpp"
#include "deployment_trust.hpp"
#include "utf8.hpp"

namespace quorvel {

namespace {

constexpr const char* kInvalidAddress = "订阅地址无效";
constexpr const char* kHttpsOnly = "订阅必须使用 HTTPS";
constexpr const char* kCannotConnect = "无法建立订阅连接";
constexpr const char* kNetworkFailed = "订阅下载失败，请检查网络";
constexpr const char* kNotUtf8 = "订阅不是有效 UTF-8 文本";
constexpr const char* kTooLarge = "订阅超过 8 MiB 限制";

std::string status_message(long status) {
    return "订阅下载失败（HTTP " + std::to_string(status) + "）";
}

bool is_redirect_status(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The URL as sent: the fragment stays with the client.
std::string request_target(const url::Url& u) {
    std::string href = u.href();
    if (const auto hash = href.find('#'); hash != std::string::npos) href.resize(hash);
    return href;
}

// Adds the deployment's authority to the trust store libcurl has just filled
// from the system's (or the test harness's) bundle, so that it counts beside
// those, never in their place. A certificate that does not read fails the
// connection rather than quietly trusting less than the build meant.
CURLcode add_deployment_authority(CURL*, void* ssl_ctx, void*) {
    const std::string_view pem = deployment_authority();
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!bio) return CURLE_SSL_CERTPROBLEM;
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    int added = 0;
    bool ok = store != nullptr;
    while (ok) {
        X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        if (!cert) break;
        ok = X509_STORE_add_cert(store, cert) == 1;
        X509_free(cert);
        ++added;
    }
    BIO_free(bio);
    // The read past the last certificate leaves an error behind that libcurl
    // would otherwise take for its own.
    ERR_clear_error();
    return ok && added > 0 ? CURLE_OK : CURLE_SSL_CERTPROBLEM;
}

}  // namespace

struct SubscriptionClient::Impl {
    EasyHandle handle;
    curl_slist* resolve = nullptr;
    RedirectPolicy policy = nullptr;
    std::chrono::milliseconds timeout{};
    std::size_t body_cap = 0;

    ~Impl() {
        handle.reset();  // before the list it points to
        if (resolve) curl_slist_free_all(resolve);
    }
};

SubscriptionClient::SubscriptionClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SubscriptionClient::SubscriptionClient(SubscriptionClient&&) noexcept = default;
SubscriptionClient& SubscriptionClient::operator=(SubscriptionClient&&) noexcept = default;
SubscriptionClient::~SubscriptionClient() = default;

Result<SubscriptionClient> SubscriptionClient::build(const DownloadOptions& options, RedirectPolicy policy,
                                                     std::size_t body_cap) {
    auto impl = std::make_unique<Impl>();
    impl->policy = policy;
    impl->timeout = options.timeout;
    impl->body_cap = body_cap;
    impl->handle = make_easy_handle();
    if (!impl->handle) return fail(kCannotConnect);
    CURL* h = impl->handle.get();
    for (const auto& entry : options.resolve) {
        curl_slist* next = curl_slist_append(impl->resolve, entry.c_str());
        if (!next) return fail(kCannotConnect);
        impl->resolve = next;
    }
    bool ok = true;
    const auto set = [&](CURLcode rc) { ok = ok && rc == CURLE_OK; };
    set(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L));
    set(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https"));
    set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L));
    set(curl_easy_setopt(h, CURLOPT_USERAGENT, kSubscriptionUserAgent.data()));
    set(curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L));
    if (!options.ca_file.empty()) set(curl_easy_setopt(h, CURLOPT_CAINFO, options.ca_file.c_str()));
    if (!deployment_authority().empty()) {
        // A store of each connection's own, so that the addition never lands
        // in one that libcurl keeps and hands out again.
        set(curl_easy_setopt(h, CURLOPT_CA_CACHE_TIMEOUT, 0L));
        set(curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &add_deployment_authority));
    }
    if (impl->resolve) set(curl_easy_setopt(h, CURLOPT_RESOLVE, impl->resolve));
    if (!ok) return fail(kCannotConnect);
    return SubscriptionClient(std::move(impl));
}

RedirectAction https_only_redirect_policy(const RedirectAttempt& attempt) {
    if (attempt.previous.size() <= 4 && attempt.target.scheme() == "https") return RedirectAction::Follow;
    return RedirectAction::Stop;
}

namespace {

// What one exchange with the server produced. libcurl hands over the headers
// and the body in pieces; the callbacks below sort them.
struct Exchange {
    std::size_t body_cap = 0;
    ResponseHead head;
    bool stopped_on_purpose = false;
    std::string body;

    // The final answer's headers are complete (an interim 1xx head is not).
    bool headers_done() const { return head.complete() && head.status() >= 200; }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    const std::size_t n = size * count;
    ex.head.take(std::string_view(data, n));
    return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    const std::size_t n = size * count;
    // Only a successful answer's body matters; any other is not read at all.
    const long status = ex.head.status();
    if (!ex.headers_done() || status < 200 || status > 299) {
        ex.stopped_on_purpose = true;
        return 0;
    }
    const std::size_t room = ex.body_cap - ex.body.size();
    ex.body.append(data, std::min(n, room));
    // Stop reading as soon as the cap is held: nothing beyond it is ever taken
    // from the network.
    if (ex.body.size() >= ex.body_cap) {
        ex.stopped_on_purpose = true;
        return 0;
    }
    return n;
}

}  // namespace

Result<SubscriptionAnswer> subscription_request(SubscriptionClient& client, const url::Url& url) {
    auto& impl = *client.impl_;
    CURL* h = impl.handle.get();
    const auto deadline = std::chrono::steady_clock::now() + impl.timeout;
    std::vector<url::Url> requested{url};
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return fail("timed out");

        Exchange ex;
        ex.body_cap = impl.body_cap;
        const std::string target = request_target(requested.back());
        curl_easy_setopt(h, CURLOPT_URL, target.c_str());
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &ex);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &ex);
        const CURLcode rc = curl_easy_perform(h);
        const bool finished = rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && ex.stopped_on_purpose);
        if (!ex.headers_done()) return fail(curl_easy_strerror(rc == CURLE_OK ? CURLE_RECV_ERROR : rc));

        const std::string* location = ex.head.field("location");
        if (is_redirect_status(ex.head.status()) && location) {
            auto next = url::parse(*location, &requested.back());
            if (next && impl.policy && impl.policy(RedirectAttempt{*next, requested}) == RedirectAction::Follow) {
                requested.push_back(std::move(*next));
                continue;
            }
        }
        SubscriptionAnswer answer;
        answer.status = ex.head.status();
        answer.body = std::move(ex.body);
        answer.body_complete = finished;
        return answer;
    }
}

Result<std::string> fetch_subscription(std::string_view url, const DownloadOptions& options) {
    auto parsed = url::parse(url);
    if (!parsed) return fail(kInvalidAddress);
    if (parsed->scheme() != "https" || !parsed->username().empty() || !parsed->password().empty()) {
        return fail(kHttpsOnly);
    }
    auto client = SubscriptionClient::build(options, &https_only_redirect_policy, kSubscriptionMaxBytes + 1);
    if (!client) return fail(client.error());
    auto answer = subscription_request(*client, *parsed);
    if (!answer) return fail(kNetworkFailed);
    if (answer->status < 200 || answer->status > 299) return fail(status_message(answer->status));
    if (!answer->body_complete || !is_valid_utf8(answer->body)) return fail(kNotUtf8);
    if (answer->body.size() > kSubscriptionMaxBytes) return fail(kTooLarge);
    return std::move(answer->body);
}

}  // namespace quorvel
