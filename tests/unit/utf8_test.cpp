#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utf8.hpp"

namespace quorvel {
namespace {

TEST(Utf8, AcceptsOnlyWellFormedSequences) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"", true},
        {"plain ascii", true},
        {"订阅 节点 🇭🇰", true},
        {"\xEF\xBB\xBF" "bom", true},
        {"\xC2\x80", true},                 // lowest two-byte character
        {"\xF4\x8F\xBF\xBF", true},         // U+10FFFF
        {std::string("nul\0inside", 10), true},
        {"\xFF", false},
        {"\x80", false},                    // continuation without a lead
        {"caf\xE9", false},                 // Latin-1
        {"\xC0\xAF", false},                // overlong "/"
        {"\xE0\x80\xAF", false},            // overlong three-byte form
        {"\xF0\x80\x80\xAF", false},        // overlong four-byte form
        {"\xED\xA0\x80", false},            // a surrogate
        {"\xF4\x90\x80\x80", false},        // above U+10FFFF
        {"\xE8\xAE", false},                // cut short at the end
        {"\xE8\xAE" "a", false},            // cut short before more text
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

TEST(Utf8, TrimsUnicodeWhiteSpaceAtBothEnds) {
    struct Case {
        std::string text;
        std::string trimmed;
    };
    const std::vector<Case> cases = {
        {"", ""},
        {" ss ", "ss"},
        {"\t\n\r\v\f ss", "ss"},
        {"\u3000vmess\u00A0", "vmess"},     // ideographic and no-break spaces
        {"\u2003a b\u2029", "a b"},         // inner spaces stay
        {"\u200Bss", "\u200Bss"},           // zero-width space is not white space
        {"   ", ""},
        {"节点 ", "节点"},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_unicode_space(c.text), c.trimmed) << c.text;
}

}  // namespace
}  // namespace quorvel
