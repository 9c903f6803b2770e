#include "command_args.hpp"

#include <nlohmann/json.hpp>

#include <limits>

namespace quorvel {
namespace {

using nlohmann::json;

const json* find_key(const json& args, std::string_view key) {
    if (!args.is_object()) return nullptr;
    auto it = args.find(std::string(key));
    return it == args.end() ? nullptr : &*it;
}

std::string missing_key(std::string_view command, std::string_view key) {
    return invalid_args(command, key,
                        "command " + std::string(command) + " missing required key " + std::string(key));
}

// What the decoder found, in the words of its messages.
std::string found(const json& value) {
    switch (value.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case json::value_t::string: return "string " + value.dump(-1, ' ', false, json::error_handler_t::replace);
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
        case json::value_t::number_float: return "floating point `" + value.dump() + "`";
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        default: return "value";
    }
}

std::string invalid_type(const json& value, std::string_view expected) {
    return "invalid type: " + found(value) + ", expected " + std::string(expected);
}

}  // namespace

std::string invalid_args(std::string_view command, std::string_view key, std::string_view message) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(message);
}

Result<std::string> text_arg(const json& args, std::string_view command, std::string_view key) {
    const json* value = find_key(args, key);
    if (!value) return fail(missing_key(command, key));
    if (!value->is_string()) return fail(invalid_args(command, key, invalid_type(*value, "a string")));
    return value->get<std::string>();
}

Result<std::uint32_t> u32_arg(const json& args, std::string_view command, std::string_view key) {
    const json* value = find_key(args, key);
    if (!value) return fail(missing_key(command, key));
    if (value->is_number_unsigned()) {
        auto n = value->get<std::uint64_t>();
        if (n > std::numeric_limits<std::uint32_t>::max()) {
            return fail(invalid_args(command, key, "invalid value: integer `" + value->dump() + "`, expected u32"));
        }
        return static_cast<std::uint32_t>(n);
    }
    if (value->is_number_integer()) {
        auto n = value->get<std::int64_t>();
        if (n >= 0 && n <= std::int64_t{std::numeric_limits<std::uint32_t>::max()}) return static_cast<std::uint32_t>(n);
        return fail(invalid_args(command, key, "invalid value: integer `" + value->dump() + "`, expected u32"));
    }
    return fail(invalid_args(command, key, invalid_type(*value, "u32")));
}

Result<std::optional<bool>> optional_bool_arg(const json& args, std::string_view command, std::string_view key) {
    const json* value = find_key(args, key);
    if (!value || value->is_null()) return std::optional<bool>{};
    if (!value->is_boolean()) return fail(invalid_args(command, key, invalid_type(*value, "a boolean")));
    return std::optional<bool>{value->get<bool>()};
}

json any_arg(const json& args, std::string_view key) {
    const json* value = find_key(args, key);
    return value ? *value : json(nullptr);
}

namespace {

// The deepest nesting of arrays and objects in a JSON text, counted on the
// text so that nothing deep is ever built: brackets inside strings do not
// count. Stops counting once past `limit`.
std::size_t nesting_depth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) deepest = depth;
            if (deepest > limit) break;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

}  // namespace

Result<BridgeMessage> parse_bridge_message(std::string_view text) {
    if (nesting_depth(text, kMaxBridgeMessageDepth) > kMaxBridgeMessageDepth) return fail("Invalid command message");
    json message = json::parse(text, nullptr, false);
    if (!message.is_object()) return fail("Invalid command message");
    auto cmd = message.find("cmd");
    if (cmd == message.end() || !cmd->is_string()) return fail("Invalid command message");
    BridgeMessage out{cmd->get<std::string>(), json::object()};
    if (auto args = message.find("args"); args != message.end()) out.args = std::move(*args);
    return out;
}

}  // namespace quorvel
