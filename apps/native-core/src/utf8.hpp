#pragma once
// Reading UTF-8 one character at a time, for the readers that must refuse or
// replace bytes that are not well formed (URLs, the client's JSON records).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel {

// One step of reading UTF-8 at s[i]: a whole character, or the longest start of
// one that goes wrong (which counts as a single error, as the Encoding
// Standard's decoder counts it). Overlong forms, surrogates and values past
// U+10FFFF are not well formed.
struct Utf8Step {
    std::size_t length;
    bool valid;
};

Utf8Step utf8_step(std::string_view s, std::size_t i);

bool is_valid_utf8(std::string_view s);

// The code point of the well-formed character of `length` bytes at `i`.
char32_t utf8_decode(std::string_view s, std::size_t i, std::size_t length);

// Appends the UTF-8 form of a code point (at most U+10FFFF, no surrogate).
void append_utf8(std::string& out, std::uint32_t cp);

// The text with every sequence that is not well formed read as U+FFFD, the way
// a decoder of the bytes hands it on.
std::string utf8_lossy(std::string_view s);

// Removes leading and trailing Unicode white space (the White_Space property)
// from well-formed UTF-8 text.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace quorvel
