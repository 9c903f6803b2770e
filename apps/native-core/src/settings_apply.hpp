#pragma once
// Writing the user's core settings into a generated runtime configuration.

#include <string>
#include <string_view>

#include "common.hpp"
#include "settings.hpp"
#include "yaml.hpp"

namespace quorvel {

// The configuration text with the settings written in. The record is checked
// first, so a hand-edited settings.json never reaches the core unchecked.
Result<std::string> apply_core_settings(const CoreSettings& settings, std::string_view config);

// The same on the top-level mapping of a configuration already read, with the
// same checks and messages.
Status apply_core_settings_to(const CoreSettings& settings, yaml::Mapping& top);

}  // namespace quorvel
