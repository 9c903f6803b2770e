// The subscription download's trust in a demo build and in a build for a real
// deployment. Built twice, once with each build's `deployment_authority()`
// (QUORVEL_DEMO_TRUST says which), against the loopback server certificate
// that the demo authority signed when the build folder was set up.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "deployment_trust.hpp"
#include "subscription.hpp"
#include "tls_fixture.hpp"

namespace quorvel {
namespace {

constexpr bool kDemoBuild = QUORVEL_DEMO_TRUST;
const std::filesystem::path kAuthority = QUORVEL_DEMO_AUTHORITY_DIR;
constexpr const char* kDocument = "proxies: []\n";

void subscription(httplib::Server& s) {
    s.Get("/api/subscribe", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(kDocument, "text/yaml");
    });
}

// The loopback server of the demo, its certificate signed by the demo authority.
test::TestServer demo_server() {
    return test::TestServer(subscription, kAuthority / "server.pem", kAuthority / "server.key");
}

TEST(DeploymentTrust, CarriesTheDemoAuthorityOnlyInADemoBuild) {
    if (kDemoBuild) {
        EXPECT_NE(deployment_authority().find("-----BEGIN CERTIFICATE-----"), std::string_view::npos);
    } else {
        EXPECT_TRUE(deployment_authority().empty());
    }
}

// With the system's trust store only, as the shipped client downloads.
TEST(DeploymentTrust, DemoSignedLoopbackSubscription) {
    const auto server = demo_server();
    const auto got = fetch_subscription(server.url("/api/subscribe?token=abc"));
    if (kDemoBuild) {
        ASSERT_TRUE(got) << got.error();
        EXPECT_EQ(*got, kDocument);
    } else {
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error(), "订阅下载失败，请检查网络");
    }
}

// The demo authority counts beside the bundle libcurl is given, never in its
// place: with a bundle of another authority both servers are trusted in a demo
// build, and only that bundle's in a real one.
TEST(DeploymentTrust, AddsToTheConfiguredBundle) {
    DownloadOptions options;
    options.ca_file = test::test_certificates().ca_file().string();
    const test::TestServer other(subscription);
    const auto server = demo_server();
    for (int round = 0; round < 2; ++round) {  // a second connection of a fresh client gets it again
        const auto from_other = fetch_subscription(other.url("/api/subscribe"), options);
        ASSERT_TRUE(from_other) << from_other.error();
        const auto from_demo = fetch_subscription(server.url("/api/subscribe"), options);
        EXPECT_EQ(from_demo.has_value(), kDemoBuild) << (from_demo ? "" : from_demo.error());
    }
}

}  // namespace
}  // namespace quorvel
