#pragma once
// The configurations cores start with, made the long way as well: the
// generator's text read back by each later step, which changes it and writes
// it again. The client composes the steps on one tree instead; tests hold the
// two ways against each other, outcomes and messages alike.

#include <string>
#include <string_view>

#include "common.hpp"
#include "controller.hpp"
#include "settings.hpp"

namespace quorvel::test {

// A connection or probe core's configuration: generated, settings applied to
// the text, then mode and ports written into the text once more.
Result<std::string> core_start_config_in_three_passes(std::string_view stored, const CoreController& controller,
                                                      bool tun, const std::string& mode,
                                                      Result<CoreSettings> settings, bool probe);

// An API worker core's configuration: generated, then the worker's own keys
// written into the text.
Result<std::string> worker_config_in_two_passes(std::string_view node_config, const CoreController& controller,
                                                const std::string& password);

// Expects both ways to agree on `stored` for a spread of controllers, modes,
// settings (defaults, custom DNS with LAN access, a record that fails its
// checks, one that could not be read), for probe and worker cores, and for
// the preview "prepare" makes from the expanded subscription.
void expect_one_tree_matches_passes(std::string_view stored, const std::string& label);

}  // namespace quorvel::test
