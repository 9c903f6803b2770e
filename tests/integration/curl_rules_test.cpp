// The rules every libcurl handle of the client is made under, checked on the
// handles themselves against loopback servers: the download, the relay, the
// controller, the diagnosis and the traffic reader all take their handles
// from here.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>

#include <cstdlib>
#include <string>

#include "curl_support.hpp"
#include "tls_fixture.hpp"

namespace quorvel {
namespace {

using test::Scheme;
using test::TestServer;

// Answers every request, absolute-form proxy requests included, with `who`.
TestServer::Routes answer_with(std::string who) {
    return [who](httplib::Server& s) {
        s.set_pre_routing_handler([who](const httplib::Request&, httplib::Response& res) {
            res.set_content(who, "text/plain");
            return httplib::Server::HandlerResponse::Handled;
        });
    };
}

// What a transfer saw from inside its write callback.
struct Inside {
    std::string body;
    bool socket_cloexec = false;  // of the connection kept after the transfer
    bool sigpipe_untouched = false;
    CURL* easy = nullptr;
};

void sigpipe_marker(int) {}

size_t look_inside(char* data, size_t size, size_t count, void* user) {
    auto* inside = static_cast<Inside*>(user);
    inside->body.append(data, size * count);
    // libcurl sets SIGPIPE to be ignored around a transfer unless it was
    // told to leave signals alone.
    struct sigaction now {};
    ::sigaction(SIGPIPE, nullptr, &now);
    inside->sigpipe_untouched = now.sa_handler == &sigpipe_marker;
    return size * count;
}

Inside fetch(CURL* easy, const std::string& url) {
    Inside inside;
    inside.easy = easy;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 10000L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, look_inside);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &inside);
    const CURLcode code = curl_easy_perform(easy);
    EXPECT_EQ(code, CURLE_OK) << curl_easy_strerror(code);
    // The connection stays open for the next request, as in the pools.
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK && socket != CURL_SOCKET_BAD) {
        const int flags = ::fcntl(socket, F_GETFD);
        inside.socket_cloexec = flags >= 0 && (flags & FD_CLOEXEC) != 0;
    }
    return inside;
}

class CurlRules : public ::testing::Test {
protected:
    void SetUp() override {
        struct sigaction marker {};
        marker.sa_handler = &sigpipe_marker;
        ::sigaction(SIGPIPE, &marker, &saved_sigpipe_);
    }
    void TearDown() override {
        ::sigaction(SIGPIPE, &saved_sigpipe_, nullptr);
        for (const char* name : {"http_proxy", "ALL_PROXY", "all_proxy", "no_proxy", "NO_PROXY"}) ::unsetenv(name);
    }

    TestServer site{answer_with("site"), Scheme::Http};
    TestServer proxy{answer_with("proxy"), Scheme::Http};
    struct sigaction saved_sigpipe_ {};
};

// A handle made or reused goes exactly where it was told: the environment's
// proxy variables neither add a proxy nor take the named one away.
TEST_F(CurlRules, OnlyTheNamedProxyIsUsedAndTheEnvironmentNever) {
    const std::string named = proxy.origin();
    struct Case {
        const char* label;
        CurlProxy proxy;
        bool reused;
        const char* answered_by;
    };
    for (const Case& c : {Case{"direct, new handle", std::nullopt, false, "site"},
                          Case{"direct, reused handle", std::nullopt, true, "site"},
                          Case{"named proxy, new handle", named, false, "proxy"},
                          Case{"named proxy, reused handle", named, true, "proxy"}}) {
        // The environment asks for the opposite: a proxy for a direct
        // handle, no proxy for this address for a proxied one.
        for (const char* name : {"http_proxy", "ALL_PROXY", "all_proxy", "no_proxy", "NO_PROXY"}) ::unsetenv(name);
        if (c.proxy) {
            ::setenv("no_proxy", "127.0.0.1,localhost,*", 1);
            ::setenv("NO_PROXY", "127.0.0.1,localhost,*", 1);
        } else {
            ::setenv("http_proxy", named.c_str(), 1);
            ::setenv("ALL_PROXY", named.c_str(), 1);
        }
        // A reused handle comes from the other kind of use, so nothing of
        // its first set-up may linger.
        EasyHandle easy = make_easy_handle(c.reused ? (c.proxy ? std::nullopt : CurlProxy(named)) : c.proxy);
        ASSERT_TRUE(easy) << c.label;
        if (c.reused) {
            ASSERT_TRUE(reset_easy_handle(easy.get(), c.proxy)) << c.label;
        }
        EXPECT_EQ(fetch(easy.get(), site.url("/x")).body, c.answered_by) << c.label;
    }
}

TEST_F(CurlRules, SocketsAreCloseOnExecAndSignalsAreLeftAlone) {
    for (bool reused : {false, true}) {
        EasyHandle easy = make_easy_handle();
        ASSERT_TRUE(easy);
        if (reused) {
            ASSERT_TRUE(reset_easy_handle(easy.get()));
        }
        const Inside inside = fetch(easy.get(), site.url("/x"));
        EXPECT_EQ(inside.body, "site");
        EXPECT_TRUE(inside.socket_cloexec) << "reused: " << reused;
        EXPECT_TRUE(inside.sigpipe_untouched) << "reused: " << reused;
    }
}

}  // namespace
}  // namespace quorvel
