// The subscription download against HTTPS servers on 127.0.0.1.

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "scripts.hpp"
#include "subscription.hpp"
#include "tls_fixture.hpp"

namespace quorvel {
namespace {

using test::Scheme;
using test::TestServer;

constexpr std::size_t kLimit = kSubscriptionMaxBytes;

// Checks that a download failed with `message`, or succeeded when there is
// none; true when it succeeded as expected.
bool expect_outcome(const Result<std::string>& got, const std::optional<std::string>& message,
                    const std::string& label) {
    if (message) {
        EXPECT_FALSE(got) << label;
        if (!got) {
            EXPECT_EQ(got.error(), *message) << label;
        }
        return false;
    }
    EXPECT_TRUE(got) << label << ": " << got.error();
    return got.has_value();
}

// What the server saw of the requests, for the tests that look at them.
struct Seen {
    std::mutex mutex;
    std::vector<std::string> user_agents;
    std::vector<std::string> targets;
};

class SubscriptionDownload : public ::testing::Test {
protected:
    static DownloadOptions trusting() {
        DownloadOptions options;
        options.ca_file = test::test_certificates().ca_file().string();
        return options;
    }

    Result<std::string> fetch(const std::string& path) { return fetch_subscription(https->url(path), trusting()); }

    static void routes(httplib::Server& s, Seen& seen, const std::string& plain_origin) {
        s.Get("/ok", [&seen](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(seen.mutex);
            seen.user_agents.push_back(req.get_header_value("User-Agent"));
            seen.targets.push_back(req.target);
            res.set_content("proxies: []\n", "text/yaml");
        });
        // /chain/<code>/<n> redirects n times with that status before /ok.
        s.Get(R"(/chain/(\d+)/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            const int code = std::stoi(req.matches[1]);
            const int left = std::stoi(req.matches[2]);
            res.status = code;
            res.set_header("Location",
                           left <= 1 ? "/ok" : "/chain/" + std::to_string(code) + "/" + std::to_string(left - 1));
        });
        s.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.matches[1]);
            res.set_content("not this", "text/plain");
        });
        s.Get("/relative", [](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", "ok?from=relative");
        });
        s.Get("/to-http", [plain_origin](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", plain_origin + "/ok");
        });
        s.Get("/to-unparsable", [](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", "https://[::1");
        });
        s.Get("/no-location", [](const httplib::Request&, httplib::Response& res) { res.status = 302; });
        s.Get("/multiple-choices", [](const httplib::Request&, httplib::Response& res) {
            res.status = 300;
            res.set_header("Location", "/ok");
        });
        s.Get("/to-closed-port", [](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", "https://127.0.0.1:" + std::to_string(test::closed_loopback_port()) + "/ok");
        });
        // /size/<n>: a body of n bytes "a".
        s.Get(R"(/size/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::string(std::stoull(req.matches[1]), 'a'), "text/plain");
        });
        // 8 MiB of "a", then a two-byte character that the cap cuts in half.
        s.Get("/size-split-character", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(kLimit, 'a') + "\xC3\xA9", "text/plain");
        });
        // A body without end: only a client that stops reading finishes.
        s.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
                static const std::string chunk(64 * 1024, 'a');
                return sink.write(chunk.data(), chunk.size());
            });
        });
        // Promises 100 bytes, sends 10, then drops the connection.
        s.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(100, "text/plain", [](std::size_t, std::size_t, httplib::DataSink& sink) {
                sink.write("aaaaaaaaaa", 10);
                return false;
            });
        });
        s.Get("/bom", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("\xEF\xBB\xBF  proxies: [] # 节点\n\n", "text/yaml");
        });
        s.Get("/latin1", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("name: caf\xE9\n", "text/yaml");
        });
        s.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
    }

    void SetUp() override {
        plain = std::make_unique<TestServer>(
            [this](httplib::Server& s) { routes(s, plain_seen, ""); }, Scheme::Http);
        https = std::make_unique<TestServer>([this](httplib::Server& s) { routes(s, seen, plain->origin()); });
    }

    Seen seen;
    Seen plain_seen;
    std::unique_ptr<TestServer> plain;
    std::unique_ptr<TestServer> https;
};

TEST_F(SubscriptionDownload, AddressesAreCheckedBeforeAnyConnection) {
    struct Case {
        std::string url;
        std::string message;
    };
    const std::string host = "127.0.0.1:" + std::to_string(https->port());
    const std::vector<Case> cases = {
        {"", "订阅地址无效"},
        {"not a url", "订阅地址无效"},
        {"/ok", "订阅地址无效"},
        {"https://", "订阅地址无效"},
        {"http://" + host + "/ok", "订阅必须使用 HTTPS"},
        {"ftp://" + host + "/ok", "订阅必须使用 HTTPS"},
        {"wss://" + host + "/ok", "订阅必须使用 HTTPS"},
        {"https://user@" + host + "/ok", "订阅必须使用 HTTPS"},
        {"https://user:secret@" + host + "/ok", "订阅必须使用 HTTPS"},
        {"https://:secret@" + host + "/ok", "订阅必须使用 HTTPS"},
    };
    for (const auto& c : cases) {
        const auto got = fetch_subscription(c.url, trusting());
        ASSERT_FALSE(got) << c.url;
        EXPECT_EQ(got.error(), c.message) << c.url;
    }
    std::lock_guard lock(seen.mutex);
    EXPECT_TRUE(seen.targets.empty());
}

TEST_F(SubscriptionDownload, SendsTheClientUserAgentAndTheWholeQuery) {
    const std::string url = "HTTPS://127.0.0.1:" + std::to_string(https->port()) + "/ok?token=s3cr%2Ft&flag=1#frag";
    const auto got = fetch_subscription(url, trusting());
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, "proxies: []\n");
    std::lock_guard lock(seen.mutex);
    ASSERT_EQ(seen.user_agents.size(), 1u);
    EXPECT_EQ(seen.user_agents[0], "clash.meta/Quorvel QuorvelApps/2.1.2");
    EXPECT_EQ(seen.targets[0], "/ok?token=s3cr%2Ft&flag=1");
}

TEST_F(SubscriptionDownload, RedirectsBetweenHttpsAddressesAreFollowedFourTimes) {
    struct Case {
        std::string path;
        std::optional<std::string> message;   // none: the document arrives
    };
    const std::vector<Case> cases = {
        {"/chain/301/1", {}},
        {"/chain/302/4", {}},
        {"/chain/303/4", {}},
        {"/chain/307/4", {}},
        {"/chain/308/4", {}},
        {"/chain/302/5", "订阅下载失败（HTTP 302）"},
        {"/chain/308/5", "订阅下载失败（HTTP 308）"},
        {"/relative", {}},
        {"/to-http", "订阅下载失败（HTTP 302）"},
        {"/to-unparsable", "订阅下载失败（HTTP 302）"},
        {"/no-location", "订阅下载失败（HTTP 302）"},
        {"/multiple-choices", "订阅下载失败（HTTP 300）"},
        {"/to-closed-port", "订阅下载失败，请检查网络"},
    };
    for (const auto& c : cases) {
        const auto got = fetch(c.path);
        if (expect_outcome(got, c.message, c.path)) {
            EXPECT_EQ(*got, "proxies: []\n") << c.path;
        }
    }
    std::lock_guard lock(plain_seen.mutex);
    EXPECT_TRUE(plain_seen.targets.empty()) << "a redirect to http was followed";
}

TEST_F(SubscriptionDownload, StatusOutsideSuccessGivesTheCodeAlone) {
    for (const int code : {404, 403, 500, 503, 204}) {
        const auto got = fetch("/status/" + std::to_string(code));
        if (code == 204) {
            ASSERT_TRUE(got) << got.error();
            EXPECT_EQ(*got, "");
            continue;
        }
        ASSERT_FALSE(got) << code;
        EXPECT_EQ(got.error(), "订阅下载失败（HTTP " + std::to_string(code) + "）");
    }
}

TEST_F(SubscriptionDownload, BodiesAreCappedAtEightMebibytesWhileReading) {
    struct Case {
        std::string path;
        std::optional<std::string> message;
        std::size_t size = 0;
    };
    const std::vector<Case> cases = {
        {"/size/" + std::to_string(kLimit), {}, kLimit},
        {"/size/" + std::to_string(kLimit + 1), "订阅超过 8 MiB 限制"},
        {"/size/" + std::to_string(3 * kLimit), "订阅超过 8 MiB 限制"},
        {"/endless", "订阅超过 8 MiB 限制"},
        // Only the first 8 MiB and one byte are read, and they end inside a character.
        {"/size-split-character", "订阅不是有效 UTF-8 文本"},
        {"/empty", {}, 0},
    };
    for (const auto& c : cases) {
        const auto got = fetch(c.path);
        if (expect_outcome(got, c.message, c.path)) {
            EXPECT_EQ(got->size(), c.size) << c.path;
        }
    }
}

TEST_F(SubscriptionDownload, TextMustBeUtf8AndIsReturnedUnchanged) {
    const auto bom = fetch("/bom");
    ASSERT_TRUE(bom) << bom.error();
    EXPECT_EQ(*bom, "\xEF\xBB\xBF  proxies: [] # 节点\n\n");

    for (const std::string path : {"/latin1", "/cut"}) {
        const auto got = fetch(path);
        ASSERT_FALSE(got) << path;
        EXPECT_EQ(got.error(), "订阅不是有效 UTF-8 文本") << path;
    }
}

TEST_F(SubscriptionDownload, ConnectionAndTlsFailuresMeanNoAnswer) {
    const std::string port = std::to_string(https->port());
    // The system's authorities do not know the test CA.
    EXPECT_EQ(fetch_subscription(https->url("/ok"), {}).error(), "订阅下载失败，请检查网络");

    // A trusted certificate for another name.
    DownloadOptions other_name = trusting();
    other_name.resolve = {"subscription.invalid:" + port + ":127.0.0.1"};
    EXPECT_EQ(fetch_subscription("https://subscription.invalid:" + port + "/ok", other_name).error(),
              "订阅下载失败，请检查网络");

    // The same pinning for a name the certificate holds works.
    DownloadOptions localhost = trusting();
    localhost.resolve = {"localhost:" + port + ":127.0.0.1"};
    EXPECT_TRUE(fetch_subscription("https://localhost:" + port + "/ok", localhost));

    // TLS spoken to a plain HTTP server, and a port where nothing listens.
    EXPECT_EQ(fetch_subscription("https://127.0.0.1:" + std::to_string(plain->port()) + "/ok", trusting()).error(),
              "订阅下载失败，请检查网络");
    EXPECT_EQ(
        fetch_subscription("https://127.0.0.1:" + std::to_string(test::closed_loopback_port()) + "/ok", trusting())
            .error(),
        "订阅下载失败，请检查网络");
}

TEST_F(SubscriptionDownload, SilentServerEndsInTheTimeOut) {
    test::SilentServer silent;
    DownloadOptions options = trusting();
    options.timeout = std::chrono::milliseconds(300);
    const auto got = fetch_subscription("https://127.0.0.1:" + std::to_string(silent.port()) + "/sub", options);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "订阅下载失败，请检查网络");
}


TEST_F(SubscriptionDownload, ProxyVariablesOfTheEnvironmentAreIgnored) {
    const std::string dead = "http://127.0.0.1:" + std::to_string(test::closed_loopback_port());
    test::ScopedEnv a("https_proxy", dead), b("HTTPS_PROXY", dead), c("all_proxy", dead), d("ALL_PROXY", dead);
    const auto got = fetch("/ok");
    ASSERT_TRUE(got) << got.error();
}

}  // namespace
}  // namespace quorvel
