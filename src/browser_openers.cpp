#include "browser_openers.hpp"

#include "url.hpp"

namespace quorvel {
namespace {

bool is_login_request_id(std::string_view id) {
    if (id.size() != 36) return false;
    for (unsigned char c : id) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex && c != '-') return false;
    }
    return true;
}

bool https_with_host(const url::Url& u) { return u.scheme() == "https" && u.has_host() && !u.hostname().empty(); }

}  // namespace

Status open_app_login_command(const UrlOpener& open, std::string_view origin, std::string_view id) {
    auto parsed = url::parse(origin);
    if (!parsed) return fail("Invalid login origin");
    if (!https_with_host(*parsed)) return fail("Invalid login request");
    // Only a bare origin in its canonical form: no path (not even "/"), query,
    // fragment, credentials, capitals or explicit default port.
    if (parsed->origin() != origin) return fail("Invalid login request");
    if (!is_login_request_id(id)) return fail("Invalid login request");
    std::string page = parsed->origin() + "/app-authorize/?" + url::serialize_form({{"id", std::string(id)}});
    auto target = url::parse(page);
    if (!target) return fail("Invalid login request");
    // The opener's own error is dropped: the page shows the fixed text.
    if (!open(target->href())) return fail("Could not open the login page");
    return {};
}

Status open_checkout_payment_command(const UrlOpener& open, std::string_view url) {
    auto parsed = url::parse(url);
    if (!parsed) return fail("Invalid payment URL");
    if (!https_with_host(*parsed) || !parsed->username().empty() || !parsed->password().empty()) {
        return fail("Invalid payment URL");
    }
    if (!open(parsed->href())) return fail("Could not open the payment page");
    return {};
}

Status open_link_command(const UrlOpener& open, std::string_view url) {
    auto parsed = url::parse(url);
    if (!parsed) return fail("Invalid link URL");
    const std::string& scheme = parsed->scheme();
    if (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "tel") {
        return fail("Links with the scheme " + scheme + ": are not opened");
    }
    if (!open(parsed->href())) return fail("Could not open the link");
    return {};
}

}  // namespace quorvel
