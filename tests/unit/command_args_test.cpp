#include "command_args.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using nlohmann::json;

struct Case {
    const char* args;
    const char* expected;  // the value as text, or the whole error
};

TEST(CommandArgs, TextKeys) {
    const Case cases[] = {
        {R"({"op":"status"})", "status"},
        {R"({"op":""})", ""},
        {R"({})", "invalid args `op` for command `core_action`: command core_action missing required key op"},
        {R"([])", "invalid args `op` for command `core_action`: command core_action missing required key op"},
        {R"({"op":null})", "invalid args `op` for command `core_action`: invalid type: null, expected a string"},
        {R"({"op":7})", "invalid args `op` for command `core_action`: invalid type: integer `7`, expected a string"},
        {R"({"op":true})", "invalid args `op` for command `core_action`: invalid type: boolean `true`, expected a string"},
        {R"({"op":["a"]})", "invalid args `op` for command `core_action`: invalid type: sequence, expected a string"},
        {R"({"op":{}})", "invalid args `op` for command `core_action`: invalid type: map, expected a string"},
    };
    for (const Case& c : cases) {
        auto got = text_arg(json::parse(c.args), "core_action", "op");
        EXPECT_EQ(got ? *got : got.error(), c.expected) << c.args;
    }
}

TEST(CommandArgs, WidthIsAnUnsigned32BitInteger) {
    const Case cases[] = {
        {R"({"width":120})", "120"},
        {R"({"width":0})", "0"},
        {R"({"width":4294967295})", "4294967295"},
        {R"({"width":4294967296})",
         "invalid args `width` for command `fit_speed_island`: invalid value: integer `4294967296`, expected u32"},
        {R"({"width":-1})", "invalid args `width` for command `fit_speed_island`: invalid value: integer `-1`, expected u32"},
        {R"({"width":120.5})",
         "invalid args `width` for command `fit_speed_island`: invalid type: floating point `120.5`, expected u32"},
        {R"({"width":120.0})",
         "invalid args `width` for command `fit_speed_island`: invalid type: floating point `120.0`, expected u32"},
        {R"({"width":"120"})",
         "invalid args `width` for command `fit_speed_island`: invalid type: string \"120\", expected u32"},
        {R"({})", "invalid args `width` for command `fit_speed_island`: command fit_speed_island missing required key width"},
    };
    for (const Case& c : cases) {
        auto got = u32_arg(json::parse(c.args), "fit_speed_island", "width");
        EXPECT_EQ(got ? std::to_string(*got) : got.error(), c.expected) << c.args;
    }
    // Values built in the program rather than parsed are signed integers.
    EXPECT_EQ(u32_arg(json{{"width", 120}}, "fit_speed_island", "width"), 120u);
    EXPECT_FALSE(u32_arg(json{{"width", -3}}, "fit_speed_island", "width"));
}

TEST(CommandArgs, EnabledMayBeAbsentOrNull) {
    const Case cases[] = {
        {R"({})", "none"},
        {R"({"enabled":null})", "none"},
        {R"({"enabled":true})", "true"},
        {R"({"enabled":false})", "false"},
        {R"({"enabled":"yes"})",
         "invalid args `enabled` for command `speed_island_enabled`: invalid type: string \"yes\", expected a boolean"},
        {R"({"enabled":1})",
         "invalid args `enabled` for command `speed_island_enabled`: invalid type: integer `1`, expected a boolean"},
    };
    for (const Case& c : cases) {
        auto got = optional_bool_arg(json::parse(c.args), "speed_island_enabled", "enabled");
        std::string text = !got ? got.error() : !*got ? "none" : (**got ? "true" : "false");
        EXPECT_EQ(text, c.expected) << c.args;
    }
}

TEST(CommandArgs, AnyValueReadsAbsentAsNull) {
    EXPECT_EQ(any_arg(json::parse(R"({"op":"status"})"), "args"), json(nullptr));
    EXPECT_EQ(any_arg(json::parse(R"({"args":{"id":"a"}})"), "args"), json::parse(R"({"id":"a"})"));
    EXPECT_EQ(any_arg(json::parse(R"({"args":[1]})"), "args"), json::parse("[1]"));
}

// The message object is the first level: {"cmd":..,"args":[[..]]} with n
// levels of arrays is n + 1 deep.
std::string message_with_depth(std::size_t depth, std::string_view inner = "") {
    std::size_t arrays = depth - 1;
    return R"({"id":1,"cmd":"fit_speed_island","args":)" + std::string(arrays, '[') + std::string(inner) +
           std::string(arrays, ']') + "}";
}

TEST(BridgeMessage, DepthLimitAndShape) {
    struct MessageCase {
        std::string text;
        const char* expected;  // the command and args as JSON, or the error
    } cases[] = {
        {R"({"id":1,"cmd":"core_action","args":{"op":"status"}})", R"(core_action {"op":"status"})"},
        {R"({"cmd":"plugin:app|version"})", "plugin:app|version {}"},
        {R"({"cmd":"x","args":null})", "x null"},
        {message_with_depth(kMaxBridgeMessageDepth), nullptr},
        {message_with_depth(kMaxBridgeMessageDepth + 1), "Invalid command message"},
        {message_with_depth(100000), "Invalid command message"},
        // Unbalanced or not JSON at all, however deep it looks.
        {std::string(100000, '['), "Invalid command message"},
        {std::string(100000, '{'), "Invalid command message"},
        // Brackets inside strings are text, escaped quotes included.
        {R"({"cmd":"x","args":")" + std::string(1000, '[') + R"("})", nullptr},
        {R"({"cmd":"x","args":"\")" + std::string(1000, '[') + R"("})", nullptr},
        {R"({"cmd":"x","args":["\\",)" + std::string(300, '[') + std::string(300, ']') + "]}", "Invalid command message"},
        {R"(["cmd","x"])", "Invalid command message"},
        {R"({"cmd":7})", "Invalid command message"},
        {R"({"args":{}})", "Invalid command message"},
        {R"({"cmd":"x")", "Invalid command message"},
        {"", "Invalid command message"},
    };
    for (const MessageCase& c : cases) {
        auto got = parse_bridge_message(c.text);
        std::string label = c.text.substr(0, 60);
        if (!c.expected) {
            EXPECT_TRUE(got.has_value()) << label;
            continue;
        }
        EXPECT_EQ(got ? got->command + " " + got->args.dump() : got.error(), c.expected) << label;
    }
    // At the limit the value arrives whole.
    auto deepest = parse_bridge_message(message_with_depth(kMaxBridgeMessageDepth, "7"));
    ASSERT_TRUE(deepest);
    const json* v = &deepest->args;
    std::size_t levels = 0;
    while (v->is_array()) {
        ++levels;
        v = &v->at(0);
    }
    EXPECT_EQ(levels, kMaxBridgeMessageDepth - 1);
    EXPECT_EQ(*v, 7);
}

}  // namespace
}  // namespace quorvel
