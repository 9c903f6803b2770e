#pragma once
// The pages that leave the client window for the system browser: the
// service's sign-in page and a payment provider's page. Both check what the
// page sent, build the URL and hand it to the system's opener.

#include <functional>
#include <string>
#include <string_view>

#include "common.hpp"

namespace quorvel {

using UrlOpener = std::function<Status(const std::string& url)>;

// origin + "/app-authorize/?id=" + id, for a bare canonical https origin and a
// 36-byte request id of hexadecimal digits and hyphens.
Status open_app_login_command(const UrlOpener& open, std::string_view origin, std::string_view id);

// Any https URL with a host and no user name or password, opened in the
// parser's canonical form.
Status open_checkout_payment_command(const UrlOpener& open, std::string_view url);

// A link that a page hands to the system (a click on a link with target
// "_blank", or with Ctrl or Shift held): web, mail and telephone links only, in
// the parser's canonical form. Anything else (a local file, another program's
// scheme) is refused, whatever the page's script let through.
Status open_link_command(const UrlOpener& open, std::string_view url);

}  // namespace quorvel
