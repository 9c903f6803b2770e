#include "yaml_values.hpp"

namespace quorvel::test {

std::vector<std::string> keys_of(const yaml::Value& mapping) {
    std::vector<std::string> keys;
    for (const auto& entry : mapping.map().entries()) keys.push_back(entry.first.as_string());
    return keys;
}

std::vector<std::string> texts_of(const yaml::Value& sequence) {
    std::vector<std::string> texts;
    for (const auto& item : sequence.items()) texts.push_back(item.as_string());
    return texts;
}

}  // namespace quorvel::test
