#pragma once
// Writing the user's core settings into a generated runtime configuration.

#include <string>
#include <string_view>

#include "common.hpp"
#include "settings.hpp"

namespace quorvel {

// The configuration text with the settings written in. The record is checked
// first, so a hand-edited settings.json never reaches the core unchecked.
Result<std::string> apply_core_settings(const CoreSettings& settings, std::string_view config);

}  // namespace quorvel
