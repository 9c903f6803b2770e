#include "browser_openers.hpp"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

struct Recorder {
    std::vector<std::string> opened;
    bool fails = false;
    UrlOpener opener() {
        return [this](const std::string& url) -> Status {
            opened.push_back(url);
            if (fails) return fail("no handler for https");
            return {};
        };
    }
};

constexpr const char* kId = "123e4567-e89b-42d3-a456-426614174000";

TEST(BrowserOpeners, LoginChecksTheOriginAndTheId) {
    struct Case {
        const char* origin;
        const char* id;
        const char* result;  // the opened URL, or the error
    } cases[] = {
        {"https://panel.example.com", kId, "https://panel.example.com/app-authorize/?id=123e4567-e89b-42d3-a456-426614174000"},
        {"https://panel.example.com:8443", kId, "https://panel.example.com:8443/app-authorize/?id=123e4567-e89b-42d3-a456-426614174000"},
        {"https://panel.example.com", "------------------------------------", "https://panel.example.com/app-authorize/?id=------------------------------------"},
        {"https://panel.example.com", "ABCDEF00-0000-0000-0000-000000000000", "https://panel.example.com/app-authorize/?id=ABCDEF00-0000-0000-0000-000000000000"},
        {"https://panel.example.com/", kId, "Invalid login request"},
        {"HTTPS://panel.example.com", kId, "Invalid login request"},
        {"https://Panel.example.com", kId, "Invalid login request"},
        {"https://panel.example.com:443", kId, "Invalid login request"},
        {"https://user@panel.example.com", kId, "Invalid login request"},
        {"https://panel.example.com?x=1", kId, "Invalid login request"},
        {"http://panel.example.com", kId, "Invalid login request"},
        {"panel.example.com", kId, "Invalid login origin"},
        {"", kId, "Invalid login origin"},
        {"https://panel.example.com", "123e4567-e89b-42d3-a456-42661417400", "Invalid login request"},
        {"https://panel.example.com", "123e4567-e89b-42d3-a456-4266141740000", "Invalid login request"},
        {"https://panel.example.com", "123e4567-e89b-42d3-a456-42661417400g", "Invalid login request"},
        {"https://panel.example.com", "{23e4567-e89b-42d3-a456-426614174000", "Invalid login request"},
    };
    for (const Case& c : cases) {
        Recorder r;
        auto status = open_app_login_command(r.opener(), c.origin, c.id);
        std::string got = status ? (r.opened.empty() ? "" : r.opened.back()) : status.error();
        EXPECT_EQ(got, c.result) << c.origin << " " << c.id;
        if (!status) {
            EXPECT_TRUE(r.opened.empty()) << "nothing is opened on a refusal";
        }
    }
}

TEST(BrowserOpeners, PaymentOpensTheCanonicalForm) {
    struct Case {
        const char* url;
        const char* result;
    } cases[] = {
        {"https://pay.example.com/checkout/a b?x=1&y=2#frag", "https://pay.example.com/checkout/a%20b?x=1&y=2#frag"},
        {"https://PAY.example.com", "https://pay.example.com/"},
        {"https://user:pass@pay.example.com/", "Invalid payment URL"},
        {"https://user@pay.example.com/", "Invalid payment URL"},
        {"http://pay.example.com/", "Invalid payment URL"},
        {"pay.example.com/checkout", "Invalid payment URL"},
        {"javascript:alert(1)", "Invalid payment URL"},
    };
    for (const Case& c : cases) {
        Recorder r;
        auto status = open_checkout_payment_command(r.opener(), c.url);
        EXPECT_EQ(status ? r.opened.back() : status.error(), c.result) << c.url;
    }
}

TEST(BrowserOpeners, LinksOfTheFourSchemesOnly) {
    struct Case {
        const char* url;
        const char* result;
    } cases[] = {
        {"https://Example.com/a b?q=1#f", "https://example.com/a%20b?q=1#f"},
        {"http://example.com", "http://example.com/"},
        {"mailto:someone@example.com?subject=Hi", "mailto:someone@example.com?subject=Hi"},
        {"tel:+1 555 0100", "tel:+1 555 0100"},
        {"HTTPS://example.com/", "https://example.com/"},
        {"file:///etc/passwd", "Links with the scheme file: are not opened"},
        {"javascript:alert(1)", "Links with the scheme javascript: are not opened"},
        {"quorvel-test:ping", "Links with the scheme quorvel-test: are not opened"},
        {"app://localhost/index.html", "Links with the scheme app: are not opened"},
        {"example.com/page", "Invalid link URL"},
        {"", "Invalid link URL"},
    };
    for (const Case& c : cases) {
        Recorder r;
        auto status = open_link_command(r.opener(), c.url);
        EXPECT_EQ(status ? r.opened.back() : status.error(), c.result) << c.url;
        if (!status) {
            EXPECT_TRUE(r.opened.empty()) << c.url;
        }
    }
}

TEST(BrowserOpeners, OpenerFailuresBecomeFixedTexts) {
    Recorder r;
    r.fails = true;
    EXPECT_EQ(open_app_login_command(r.opener(), "https://panel.example.com", kId).error(),
              "Could not open the login page");
    EXPECT_EQ(open_checkout_payment_command(r.opener(), "https://pay.example.com/").error(),
              "Could not open the payment page");
    EXPECT_EQ(open_link_command(r.opener(), "https://example.com/").error(), "Could not open the link");
}

}  // namespace
}  // namespace quorvel
