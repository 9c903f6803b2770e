// Which origins the transport accepts, which count as loopback, and how a
// request path joins onto the origin.

#include <gtest/gtest.h>

#include "monitor.hpp"
#include "api_transport.hpp"

namespace quorvel {
namespace {

TEST(ApiOrigin, SchemeHostAndParts) {
    struct Case {
        const char* text;
        const char* normalised;  // nullptr: refused
        bool loopback;
    };
    const Case cases[] = {
        {"https://api.example.com", "https://api.example.com/", false},
        {"HTTPS://API.Example.COM:443/", "https://api.example.com/", false},
        {"https://api.example.com/base", "https://api.example.com/base", false},
        {"http://localhost:8080", "http://localhost:8080/", true},
        {"http://LocalHost..:1", "http://localhost..:1/", true},
        {"http://127.0.0.1", "http://127.0.0.1/", true},
        {"http://127.9.8.7:99", "http://127.9.8.7:99/", true},
        {"http://[::1]:3000", "http://[::1]:3000/", true},
        {"https://[::ffff:127.0.0.2]", "https://[::ffff:7f00:2]/", true},
        {"https://10.0.0.1", "https://10.0.0.1/", false},
        {"https://[::2]", "https://[::2]/", false},
        {"https://localhost.example", "https://localhost.example/", false},
        {"http://api.example.com", nullptr, false},
        {"http://192.168.1.1", nullptr, false},
        {"https://user@api.example.com", nullptr, false},
        {"https://:pw@api.example.com", nullptr, false},
        {"https://api.example.com/?", nullptr, false},
        {"https://api.example.com/?q=1", nullptr, false},
        {"https://api.example.com/#", nullptr, false},
        {"ftp://api.example.com", nullptr, false},
        {"wss://api.example.com", nullptr, false},
        {"api.example.com", nullptr, false},
        {"", nullptr, false},
    };
    for (const auto& c : cases) {
        auto origin = parse_api_origin(c.text);
        if (c.normalised == nullptr) {
            ASSERT_FALSE(origin.has_value()) << c.text;
            EXPECT_EQ(origin.error(), "API_PROXY_ORIGIN_INVALID");
            continue;
        }
        ASSERT_TRUE(origin.has_value()) << c.text;
        EXPECT_EQ(origin->href(), c.normalised) << c.text;
        EXPECT_EQ(is_loopback_origin(*origin), c.loopback) << c.text;
    }
}

TEST(ApiOrigin, PathsJoinWithoutLeavingTheOrigin) {
    auto origin = parse_api_origin("https://api.example.com/base//");
    ASSERT_TRUE(origin.has_value());
    const std::pair<const char*, const char*> cases[] = {
        {"/", "https://api.example.com/base/"},
        {"/user/info", "https://api.example.com/base/user/info"},
        {"/a?b=1&c", "https://api.example.com/base/a?b=1&c"},
        {"/a b", "https://api.example.com/base/a%20b"},
        {"/../../x", "https://api.example.com/x"},
        {"", nullptr},
        {"user", nullptr},
        {"//evil.example/x", nullptr},
        {"/a\\b", nullptr},
        {"/a#frag", nullptr},
        {"/@evil.example", "https://api.example.com/base/@evil.example"},
    };
    for (const auto& [path, joined] : cases) {
        auto url = join_api_path(*origin, path);
        if (joined == nullptr) {
            ASSERT_FALSE(url.has_value()) << path;
            EXPECT_EQ(url.error(), "API_PROXY_ORIGIN_INVALID");
        } else {
            ASSERT_TRUE(url.has_value()) << path;
            EXPECT_EQ(*url, joined);
        }
    }
    auto plain = parse_api_origin("https://api.example.com");
    EXPECT_EQ(*join_api_path(*plain, "/health"), "https://api.example.com/health");
}

TEST(ApiOrigin, DeploymentDigestCoversOriginAndToken) {
    auto a = parse_api_origin("https://api.example.com");
    auto b = parse_api_origin("https://API.example.com:443/");
    // SHA-256 of "https://api.example.com/" NUL "t"
    EXPECT_EQ(deployment_digest(*a, "t"), deployment_digest(*b, "t"));
    EXPECT_NE(deployment_digest(*a, "t"), deployment_digest(*a, "u"));
    EXPECT_EQ(deployment_digest(*a, "t").size(), 64u);
}

TEST(ApiHealth, HealthRecordReadsObjectOrOneElementList) {
    EXPECT_EQ(parse_health(R"( {"status":"ok","extra":{"a":[1]}} )")->status, "ok");
    EXPECT_EQ(parse_health(R"(["ok"])")->status, "ok");
    for (const char* bad : {"", "{}", R"({"status":null})", R"(["ok","x"])", R"("ok")", "\xEF\xBB\xBF{\"status\":\"ok\"}"}) {
        EXPECT_FALSE(parse_health(bad).has_value()) << bad;
    }
}

}  // namespace
}  // namespace quorvel
