#pragma once
// The core's runtime configuration, made from a subscription document.
//
// Only the sections that describe proxies, groups, rules, providers and
// sniffing survive; everything else the subscription says about how the core
// runs is replaced by a fixed block of our own, so a subscription can neither
// open the controller to the network nor make the core read local files or
// fetch providers over plain HTTP. The same inputs always give the same text,
// and the text is itself a valid input: every core start runs the generator
// again on the stored preview configuration.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common.hpp"
#include "profile.hpp"
#include "yaml.hpp"

namespace quorvel {

struct GeneratedConfig {
    std::string yaml;
    std::vector<Node> nodes;     // listed proxies, in document order
    std::vector<Group> groups;   // select groups, or the one fallback group
};

// Subscriptions and generated configurations are both capped at 8 MiB.
inline constexpr std::size_t kMaxConfigBytes = 8 * 1024 * 1024;

// The fallback select group made for a bare list of proxies.
inline constexpr std::string_view kFallbackGroupName = "Quorvel";

Result<GeneratedConfig> build_runtime_config(std::string_view subscription,
                                             std::uint16_t controller_port,
                                             std::string_view controller_secret,
                                             bool tun);

// A subscription already read into a tree (by the expansion, which writes its
// text only to hold it to the size cap), with the length of that text.
struct ReadSubscription {
    yaml::Value document;
    std::size_t text_size = 0;
};

// The same as on the text the tree was read from.
Result<GeneratedConfig> build_runtime_config(ReadSubscription subscription, std::uint16_t controller_port,
                                             std::string_view controller_secret, bool tun);

// The generator's document before it is written, for the steps that change it
// further (the user's settings, the ports) and write it once.
struct RuntimeDocument {
    yaml::Value document;  // a mapping
    std::vector<Node> nodes;
    std::vector<Group> groups;
};

// Every check of build_runtime_config, with its messages, except those on
// writing the text.
Result<RuntimeDocument> build_runtime_document(std::string_view subscription,
                                               std::uint16_t controller_port,
                                               std::string_view controller_secret,
                                               bool tun);
Result<RuntimeDocument> build_runtime_document(ReadSubscription subscription, std::uint16_t controller_port,
                                               std::string_view controller_secret, bool tun);

// The text of a generated document, with the generator's messages.
Result<std::string> write_runtime_config(const yaml::Value& document);

// A change made to a generated document: it may set the values of the
// generator's fixed block (everything after the subscription's own sections)
// and append new top-level keys, nothing else.
using RuntimeEdit = std::function<Status(yaml::Mapping& top)>;

// Edits a generated document and writes it once. The outcome is that of
// writing the generator's text, reading it back, editing and writing again:
// where the generator's own text could not be written or would pass 8 MiB,
// its message comes first (also before an error of the edit), and an edited
// document that cannot be written fails with `cannot_write`.
Result<std::string> write_edited_runtime_config(yaml::Value document, const RuntimeEdit& edit,
                                                std::string_view cannot_write);

// Refuses certificate and key files and "-path" keys anywhere inside `value`.
Status reject_local_references(const yaml::Value& value);

}  // namespace quorvel
