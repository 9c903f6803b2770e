#pragma once
// Taking a command's arguments out of the JSON object a page sent. Every
// failure is the shell's argument error, one text that names the key, the
// command and what the decoder found.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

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

}  // namespace quorvel
