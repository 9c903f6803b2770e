#pragma once
// Taking a command's arguments out of the JSON object a page sent. Every
// failure is the shell's argument error, one text that names the key, the
// command and what the decoder found.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common.hpp"

namespace quorvel {

// "invalid args `key` for command `command`: " + the decoder's message.
std::string invalid_args(std::string_view command, std::string_view key, std::string_view message);

// A required JSON string.
Result<std::string> text_arg(const nlohmann::json& args, std::string_view command, std::string_view key);
// A required JSON integer from 0 to 4,294,967,295.
Result<std::uint32_t> u32_arg(const nlohmann::json& args, std::string_view command, std::string_view key);
// A JSON boolean; absent or null is none.
Result<std::optional<bool>> optional_bool_arg(const nlohmann::json& args, std::string_view command,
                                              std::string_view key);
// Any JSON value; absent reads as null.
nlohmann::json any_arg(const nlohmann::json& args, std::string_view key);

// Deeper than any command's arguments can be; the message object itself is
// the first level. Everything the shell does with a call (copies, argument
// errors, events handed on to pages) recurses through the value, so a page
// must not be able to send one deep enough to exhaust the main thread's stack.
inline constexpr std::size_t kMaxBridgeMessageDepth = 256;

// One call as a page's bridge sends it: {"cmd": name, "args": value, ...}.
struct BridgeMessage {
    std::string command;
    nlohmann::json args;  // an empty object when the page sent none
};

// Failure, for text that is not such a message or nests deeper than the
// limit: "Invalid command message".
Result<BridgeMessage> parse_bridge_message(std::string_view text);

}  // namespace quorvel
