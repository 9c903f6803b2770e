// The reader of answer heads that the download, the relay, the controller and
// the diagnosis share.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "curl_support.hpp"

namespace quorvel {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

ResponseHead read_lines(const std::vector<std::string>& lines) {
    ResponseHead head;
    for (const std::string& line : lines) head.take(line);
    return head;
}

TEST(ResponseHead, HoldsTheHeadBeingReadAndAtTheEndTheFinalOne) {
    struct Case {
        const char* label;
        std::vector<std::string> lines;
        long status;
        bool complete;
        Fields fields;
    };
    const std::vector<Case> cases = {
        {"one head", {"HTTP/1.1 200 OK\r\n", "Content-Type: text/plain\r\n", "\r\n"}, 200, true,
         {{"content-type", "text/plain"}}},
        {"names lower-cased, values trimmed, order and repeats kept",
         {"HTTP/1.1 200 OK\r\n", "X-A: \t one \t\r\n", "x-a:two\r\n", "Set-Cookie: a=b; c\r\n", "\r\n"}, 200, true,
         {{"x-a", "one"}, {"x-a", "two"}, {"set-cookie", "a=b; c"}}},
        {"an empty value", {"HTTP/1.1 204 No Content\r\n", "X-Empty:\r\n", "\r\n"}, 204, true, {{"x-empty", ""}}},
        {"interim answer then the final one",
         {"HTTP/1.1 100 Continue\r\n", "X-Interim: 1\r\n", "\r\n", "HTTP/1.1 201 Created\r\n", "Location: /n\r\n",
          "\r\n"},
         201, true, {{"location", "/n"}}},
        {"a redirect's head gives way to the next",
         {"HTTP/1.1 302 Found\r\n", "Location: /b\r\n", "\r\n", "HTTP/2 200\r\n", "x: y\r\n"}, 200, false,
         {{"x", "y"}}},
        {"bare line feeds", {"HTTP/1.0 404 Not Found\n", "A: b\n", "\n"}, 404, true, {{"a", "b"}}},
        {"folded lines and lines without a name are left out",
         {"HTTP/1.1 200 OK\r\n", "A: b\r\n", " continued\r\n", "\tcontinued\r\n", ": nameless\r\n", "junk\r\n",
          "\r\n"},
         200, true, {{"a", "b"}}},
        {"no three-digit code", {"HTTP/1.1 2x0 Odd\r\n", "\r\n"}, 0, true, {}},
        {"status line only", {"HTTP/1.1 500 Internal Server Error\r\n"}, 500, false, {}},
        {"nothing yet", {}, 0, false, {}},
    };
    for (const Case& c : cases) {
        const ResponseHead head = read_lines(c.lines);
        EXPECT_EQ(head.status(), c.status) << c.label;
        EXPECT_EQ(head.complete(), c.complete) << c.label;
        EXPECT_EQ(head.fields(), c.fields) << c.label;
    }
}

TEST(ResponseHead, TellsEachLineApartAndFindsTheLastFieldOfAName) {
    ResponseHead head;
    EXPECT_EQ(head.take("HTTP/1.1 301 Moved\r\n"), ResponseHead::Line::Status);
    EXPECT_EQ(head.take("Location: /first\r\n"), ResponseHead::Line::Field);
    EXPECT_EQ(head.take(" folded\r\n"), ResponseHead::Line::Other);
    EXPECT_EQ(head.take("LOCATION: /second\r\n"), ResponseHead::Line::Field);
    EXPECT_EQ(head.take("\r\n"), ResponseHead::Line::End);
    ASSERT_NE(head.field("location"), nullptr);
    EXPECT_EQ(*head.field("location"), "/second");
    EXPECT_EQ(head.field("content-length"), nullptr);
}

}  // namespace
}  // namespace quorvel
