#pragma once
// Strict UTF-8 checks for text that arrives from outside.

#include <string_view>

namespace quorvel {

// True when `bytes` is well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF, no truncated sequence.
bool is_valid_utf8(std::string_view bytes);

// Removes leading and trailing Unicode white space (the White_Space property)
// from well-formed UTF-8 text.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace quorvel
