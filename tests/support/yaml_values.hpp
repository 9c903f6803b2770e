#pragma once
// Reading parts of a YAML value back in tests: the keys of a mapping in their
// order, the texts of a sequence.

#include <string>
#include <vector>

#include "yaml.hpp"

namespace quorvel::test {

std::vector<std::string> keys_of(const yaml::Value& mapping);
std::vector<std::string> texts_of(const yaml::Value& sequence);

}  // namespace quorvel::test
