#pragma once
// The operating system's own words for an error code, in the one form every
// message that ends with a system error uses.

#include <string>

namespace quorvel::platform {

// The system's message for `code` (errno here, a Windows error code there),
// trailing white space removed, then " (os error ", the code, ")".
std::string os_error_text(int code);

// The calling thread's last system error code.
int last_os_error();

// os_error_text(last_os_error()).
inline std::string last_os_error_text() { return os_error_text(last_os_error()); }

}  // namespace quorvel::platform
