#pragma once
// Download of a subscription, or of a node provider it names, over HTTPS.
//
// The download never uses a proxy (neither a configured one nor the proxy
// variables of the environment), so it never runs through a core. The query of
// a subscription address carries the user's token: it goes to the server and
// nowhere else, never into a message or a log.

#include <chrono>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common.hpp"
#include "url.hpp"

namespace quorvel {

// Subscriptions, provider documents and expanded subscriptions are bounded here.
inline constexpr std::size_t kSubscriptionMaxBytes = 8'388'608;
inline constexpr std::string_view kSubscriptionUserAgent = "clash.meta/Quorvel QuorvelApps/" QUORVEL_VERSION;
inline constexpr std::chrono::milliseconds kSubscriptionTimeout{30'000};

// Settings of a download that only the test harness fills in. The shipped
// client always passes the defaults; nothing a user or the web UI sends reaches
// these fields.
struct DownloadOptions {
    // PEM file of the certificate authorities to trust instead of the system's.
    std::string ca_file;
    // libcurl resolve entries ("host:port:address") to pin names to loopback.
    std::vector<std::string> resolve;
    // Time-out of the whole download, redirects and body included.
    std::chrono::milliseconds timeout = kSubscriptionTimeout;
};

// A redirect the client was asked to follow: its resolved target and every URL
// requested so far in this download, beginning with the first.
struct RedirectAttempt {
    const url::Url& target;
    std::span<const url::Url> previous;
};

enum class RedirectAction { Follow, Stop };
using RedirectPolicy = RedirectAction (*)(const RedirectAttempt&);

// Follows at most four redirects, and only to https targets; a redirect that is
// not followed becomes the download's answer.
RedirectAction https_only_redirect_policy(const RedirectAttempt& attempt);

// The final answer of a request after the redirects its client followed.
struct SubscriptionAnswer {
    long status = 0;
    // The body as read: never more than the client's cap. Empty for answers
    // outside 200-299, whose bodies are not read.
    std::string body;
    // False when the connection failed or timed out while the body was read.
    bool body_complete = true;
};

// The HTTP client of one download: no proxy, TLS verified, a time-out over the
// whole request, redirects decided by its policy, a cap on the body it reads.
class SubscriptionClient {
public:
    // Failure: "无法建立订阅连接".
    static Result<SubscriptionClient> build(const DownloadOptions& options, RedirectPolicy policy,
                                            std::size_t body_cap);

    SubscriptionClient(SubscriptionClient&&) noexcept;
    SubscriptionClient& operator=(SubscriptionClient&&) noexcept;
    ~SubscriptionClient();

private:
    struct Impl;
    explicit SubscriptionClient(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
    friend Result<SubscriptionAnswer> subscription_request(SubscriptionClient& client, const url::Url& url);
};

// One GET of `url` with the client's user agent. The error (a text for
// diagnosis only, never shown) means no answer: no connection, a TLS failure, a
// time-out before the answer's headers, or an unreachable redirect target.
Result<SubscriptionAnswer> subscription_request(SubscriptionClient& client, const url::Url& url);

// Downloads the document at `url` (the text as given by the UI or a provider's
// "url") and returns it unchanged, or one of these messages: "订阅地址无效",
// "订阅必须使用 HTTPS", "无法建立订阅连接", "订阅下载失败，请检查网络",
// "订阅下载失败（HTTP <code>）", "订阅不是有效 UTF-8 文本", "订阅超过 8 MiB 限制".
Result<std::string> fetch_subscription(std::string_view url, const DownloadOptions& options = {});

}  // namespace quorvel
