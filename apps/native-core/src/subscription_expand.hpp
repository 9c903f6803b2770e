#pragma once
// Expansion of a downloaded subscription into a self-contained one: the
// proxies of its node providers are written into its own "proxies" list, and
// the dynamic members of its proxy groups ("use", the include flags, narrowed
// by the group filters) become explicit member names. The core then needs no
// proxy provider or group filter, and every node can be listed and probed
// before a core runs. Rule providers are left to the core.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <re2/re2.h>

#include "common.hpp"
#include "subscription.hpp"
#include "yaml.hpp"

namespace quorvel {

// Narrows a list of proxy entries by name patterns and types.
struct NodeFilter {
    std::shared_ptr<const re2::RE2> filter;           // the name must match somewhere
    std::shared_ptr<const re2::RE2> exclude_filter;   // the name must match nowhere
    std::vector<std::string> exclude_types;           // types left out, exactly
};

// The expanded subscription text, or a message: one of the expansion's own, or
// the download's message for a provider, unchanged. `download` is passed to
// every provider download (tests only; the client passes the defaults).
Result<std::string> expand_subscription(std::string_view text, const DownloadOptions& download = {});

// The same with the tree the text was written from, for a caller that goes on
// with it instead of reading the text back.
struct ExpandedSubscription {
    std::string text;
    yaml::Value document;
};
Result<ExpandedSubscription> expand_subscription_document(std::string_view text, const DownloadOptions& download = {});

// The filter of a proxy group or provider definition (a mapping).
// Failure: "订阅节点筛选表达式无效或不受支持".
Result<NodeFilter> read_group_filters(const yaml::Value& definition);

// The expression under `key`, none when the key is absent or not text.
// Failure: "订阅节点筛选表达式无效或不受支持".
Result<std::shared_ptr<const re2::RE2>> compile_node_filter(const yaml::Value& definition, std::string_view key);

bool node_filter_matches(const NodeFilter& filter, const yaml::Value& proxy);

// Whether "include-all", "include-all-proxies" or "include-all-providers" holds
// the boolean true.
bool group_includes_all(const yaml::Value& group);

}  // namespace quorvel
