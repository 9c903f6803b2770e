#pragma once
// The configuration a connection or probe core starts with: the stored
// configuration generated again for this core's controller, with the user's
// settings, the routing mode and the reserved ports written in.

#include <cstdint>
#include <string>
#include <string_view>

#include "common.hpp"
#include "controller.hpp"
#include "settings.hpp"
#include "yaml.hpp"

namespace quorvel {

// Sets `key` inside the top-level mapping `section`, which is made when it is
// missing or not a mapping (a present key keeps its place).
void set_nested(yaml::Mapping& top, const std::string& section, const std::string& key, yaml::Value value);

// The TUN device a core with this controller port opens.
std::string tun_device_name(std::uint16_t controller_port);

// Read once and written once. The outcome, messages included, is that of
// generating the text, applying the settings to it (LAN access off for a
// probe core) and then writing the mode and ports into it. `settings` is the
// stored record as read, or the message of reading it.
Result<std::string> core_start_config(std::string_view stored, const CoreController& controller, bool tun,
                                      const std::string& mode, Result<CoreSettings> settings, bool probe);

}  // namespace quorvel
