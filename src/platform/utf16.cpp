// UTF-16 texts of the system proxy's triple, shared by every implementation of
// the seam (the system itself keeps the server and bypass texts in UTF-16).

#include <string>
#include <string_view>

#include "platform/system_proxy.hpp"
#include "utf8.hpp"

namespace quorvel::platform {

// A text ends at its first NUL, as it does for the system's C interfaces. Text
// that is not well-formed UTF-8 is carried byte by byte, so nothing is lost.
std::vector<std::uint16_t> to_utf16(const std::string& utf8) {
    const std::string_view text = std::string_view(utf8).substr(0, utf8.find('\0'));
    std::vector<std::uint16_t> out;
    if (!is_valid_utf8(text)) {
        for (unsigned char c : utf8) out.push_back(c);
        return out;
    }
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8_step(text, i).length;
        std::uint32_t cp = utf8_decode(text, i, length);
        if (cp < 0x10000) {
            out.push_back(static_cast<std::uint16_t>(cp));
        } else {
            cp -= 0x10000;
            out.push_back(static_cast<std::uint16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<std::uint16_t>(0xDC00 + (cp & 0x3FF)));
        }
        i += length;
    }
    return out;
}

// Ends at the first zero unit; a lone surrogate makes the whole text empty.
std::string from_utf16(const std::vector<std::uint16_t>& units) {
    std::string out;
    std::uint32_t high = 0;
    for (std::uint16_t unit : units) {
        if (unit == 0) break;
        if (high != 0) {
            if (unit < 0xDC00 || unit > 0xDFFF) return {};
            append_utf8(out, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
            high = 0;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return {};
        } else if (unit >= 0xD800 && unit <= 0xDBFF) {
            high = unit;
        } else {
            append_utf8(out, unit);
        }
    }
    if (high != 0) return {};
    return out;
}

}  // namespace quorvel::platform
