#include "subscription_expand.hpp"

#include <unordered_map>
#include <utility>

#include "utf8.hpp"

namespace quorvel {

namespace {

constexpr const char* kTooLarge = "订阅超过 8 MiB 限制";
constexpr const char* kNotYaml = "订阅不是 Clash YAML";
constexpr const char* kNotMapping = "订阅必须为完整 Clash 配置";
constexpr const char* kBadProviders = "无效的 proxy-providers";
constexpr const char* kTooManyProviders = "订阅 provider 过多";
constexpr const char* kOverride = "第一版暂不支持 provider override，请由面板输出完整节点参数";
constexpr const char* kNotHttpProvider = "仅支持 HTTPS 节点 provider";
constexpr const char* kNoProviderUrl = "provider 缺少地址";
constexpr const char* kProviderNotYaml = "节点 provider 格式错误";
constexpr const char* kProviderNoProxies = "节点 provider 缺少 proxies";
constexpr const char* kBadFilter = "订阅节点筛选表达式无效或不受支持";
constexpr const char* kBadProviderName = "无效 provider 名称";
constexpr const char* kProxiesNotList = "proxies 必须是数组";
constexpr const char* kBadGroup = "策略组格式错误";
constexpr const char* kBadGroupProxies = "策略组 proxies 格式错误";
constexpr const char* kBadGroupUse = "策略组 use 格式错误";
constexpr const char* kUnknownProvider = "策略组引用了未知 provider";
constexpr const char* kCannotWrite = "无法展开订阅";
constexpr const char* kExpandedTooLarge = "展开后的订阅过大";

constexpr std::size_t kMaxProviders = 32;
constexpr const char* kIncludeAll = "include-all";
constexpr const char* kIncludeAllProxies = "include-all-proxies";
constexpr const char* kIncludeAllProviders = "include-all-providers";

// The text under a key; empty when the key is absent or holds no text.
std::string_view text_under(const yaml::Value& map, std::string_view key) {
    const yaml::Value* v = map.get(key);
    return v && v->is_string() ? std::string_view(v->as_string()) : std::string_view();
}

const std::string* name_of(const yaml::Value& proxy) {
    const yaml::Value* v = proxy.get("name");
    return v && v->is_string() ? &v->as_string() : nullptr;
}

bool flag_set(const yaml::Value& group, std::string_view key) {
    const yaml::Value* v = group.get(key);
    return v && v->is_bool() && v->as_bool();
}

// The group's member list, added empty at the end when the group has none.
Result<std::vector<yaml::Value>*> members_of(yaml::Value& group) {
    if (!group.map().contains("proxies")) group.map().insert(std::string("proxies"), yaml::Value::sequence());
    yaml::Value* members = group.map().find("proxies");
    if (!members->is_sequence()) return fail(kBadGroupProxies);
    return &members->items();
}

struct Provider {
    std::vector<std::string> names;   // of its narrowed proxies, in order
};

}  // namespace

Result<std::shared_ptr<const re2::RE2>> compile_node_filter(const yaml::Value& definition, std::string_view key) {
    const yaml::Value* v = definition.get(key);
    if (!v || !v->is_string()) return std::shared_ptr<const re2::RE2>();
    re2::RE2::Options options;
    options.set_log_errors(false);
    auto re = std::make_shared<const re2::RE2>(v->as_string(), options);
    if (!re->ok()) return fail(kBadFilter);
    return re;
}

Result<NodeFilter> read_group_filters(const yaml::Value& definition) {
    NodeFilter result;
    auto filter = compile_node_filter(definition, "filter");
    if (!filter) return fail(filter.error());
    result.filter = std::move(*filter);
    auto exclude = compile_node_filter(definition, "exclude-filter");
    if (!exclude) return fail(exclude.error());
    result.exclude_filter = std::move(*exclude);
    if (const yaml::Value* types = definition.get("exclude-type"); types && types->is_string()) {
        std::string_view rest = types->as_string();
        for (;;) {
            const auto bar = rest.find('|');
            result.exclude_types.emplace_back(trim_unicode_space(rest.substr(0, bar)));
            if (bar == std::string_view::npos) break;
            rest.remove_prefix(bar + 1);
        }
    }
    return result;
}

bool node_filter_matches(const NodeFilter& filter, const yaml::Value& proxy) {
    const std::string_view name = text_under(proxy, "name");
    if (filter.filter && !re2::RE2::PartialMatch(name, *filter.filter)) return false;
    if (filter.exclude_filter && re2::RE2::PartialMatch(name, *filter.exclude_filter)) return false;
    if (const yaml::Value* type = proxy.get("type"); type && type->is_string()) {
        for (const auto& excluded : filter.exclude_types) {
            if (type->as_string() == excluded) return false;
        }
    }
    return true;
}

bool group_includes_all(const yaml::Value& group) {
    return flag_set(group, kIncludeAll) || flag_set(group, kIncludeAllProxies) ||
           flag_set(group, kIncludeAllProviders);
}

Result<std::string> expand_subscription(std::string_view text, const DownloadOptions& download) {
    auto expanded = expand_subscription_document(text, download);
    if (!expanded) return std::unexpected(std::move(expanded.error()));
    return std::move(expanded->text);
}

Result<ExpandedSubscription> expand_subscription_document(std::string_view text, const DownloadOptions& download) {
    if (text.size() > kSubscriptionMaxBytes) return fail(kTooLarge);
    auto parsed = yaml::parse(text);
    if (!parsed) return fail(kNotYaml);
    yaml::Value& document = *parsed;
    if (!document.is_mapping()) return fail(kNotMapping);
    yaml::Mapping& top = document.map();

    // Providers: downloaded one after another, each narrowed by its own filter.
    std::vector<yaml::Value> provider_proxies;
    std::unordered_map<std::string, Provider> providers;
    if (yaml::Value* section = top.find("proxy-providers")) {
        yaml::Value definitions = std::move(*section);
        top.remove("proxy-providers");
        if (!definitions.is_mapping()) return fail(kBadProviders);
        if (definitions.map().size() > kMaxProviders) return fail(kTooManyProviders);
        for (const auto& [key, definition] : definitions.map().entries()) {
            if (definition.get("override")) return fail(kOverride);
            if (text_under(definition, "type") != "http") return fail(kNotHttpProvider);
            const yaml::Value* address = definition.get("url");
            if (!address || !address->is_string()) return fail(kNoProviderUrl);
            auto body = fetch_subscription(address->as_string(), download);
            if (!body) return fail(body.error());
            auto provider_document = yaml::parse(*body);
            if (!provider_document) return fail(kProviderNotYaml);
            yaml::Value* proxies = provider_document->get("proxies");
            if (!proxies || !proxies->is_sequence()) return fail(kProviderNoProxies);
            auto filter = read_group_filters(definition);
            if (!filter) return fail(filter.error());
            Provider provider;
            std::vector<yaml::Value> kept;
            for (yaml::Value& proxy : proxies->items()) {
                if (!node_filter_matches(*filter, proxy)) continue;
                if (const std::string* name = name_of(proxy)) provider.names.push_back(*name);
                kept.push_back(std::move(proxy));
            }
            if (!key.is_string()) return fail(kBadProviderName);
            providers[key.as_string()] = std::move(provider);
            for (auto& proxy : kept) provider_proxies.push_back(std::move(proxy));
        }
    }

    // The own proxies stay the first entries of "proxies"; the provider
    // proxies follow them.
    std::size_t own_count = 0;
    if (const yaml::Value* own = top.find("proxies"); own && own->is_sequence()) own_count = own->items().size();
    if (!provider_proxies.empty()) {
        if (!top.contains("proxies")) top.insert(std::string("proxies"), yaml::Value::sequence());
        yaml::Value* proxies = top.find("proxies");
        if (!proxies->is_sequence()) return fail(kProxiesNotList);
        auto& items = proxies->items();
        items.reserve(items.size() + provider_proxies.size());
        for (auto& proxy : provider_proxies) items.push_back(std::move(proxy));
    }

    // The proxy list is not changed from here on, so the index may point into it.
    static const std::vector<yaml::Value> none;
    const yaml::Value* all_value = top.find("proxies");
    const std::vector<yaml::Value>& all = all_value && all_value->is_sequence() ? all_value->items() : none;
    std::unordered_map<std::string_view, const yaml::Value*> index;
    index.reserve(all.size());
    for (const auto& proxy : all) {
        if (const std::string* name = name_of(proxy)) index.try_emplace(*name, &proxy);
    }

    yaml::Value* groups = top.find("proxy-groups");
    if (groups && groups->is_sequence()) {
        for (yaml::Value& group : groups->items()) {
            if (!group.is_mapping()) return fail(kBadGroup);
            const bool includes = group_includes_all(group);
            if (!includes && !group.map().contains("use")) continue;
            auto filter = read_group_filters(group);
            if (!filter) return fail(filter.error());

            if (includes) {
                std::vector<std::string> added;
                // Candidates in order: all proxies, or the own then the provider ones.
                const auto take = [&](std::size_t from, std::size_t to) {
                    for (std::size_t i = from; i < to; ++i) {
                        const std::string* name = name_of(all[i]);
                        if (name && node_filter_matches(*filter, all[i])) added.push_back(*name);
                    }
                };
                if (flag_set(group, kIncludeAll)) {
                    take(0, all.size());
                } else {
                    if (flag_set(group, kIncludeAllProxies)) take(0, own_count);
                    if (flag_set(group, kIncludeAllProviders)) take(own_count, all.size());
                }
                auto members = members_of(group);
                if (!members) return fail(members.error());
                for (auto& name : added) (*members)->emplace_back(std::move(name));
                group.map().remove(kIncludeAll);
                group.map().remove(kIncludeAllProxies);
                group.map().remove(kIncludeAllProviders);
            }

            if (yaml::Value* use_slot = group.map().find("use")) {
                yaml::Value use = std::move(*use_slot);
                group.map().remove("use");
                if (!use.is_sequence()) return fail(kBadGroupUse);
                std::vector<const std::string*> collected;
                for (const yaml::Value& element : use.items()) {
                    const std::string empty;
                    const auto found = providers.find(element.is_string() ? element.as_string() : empty);
                    if (found == providers.end()) return fail(kUnknownProvider);
                    for (const auto& name : found->second.names) collected.push_back(&name);
                }
                std::vector<std::string> added;
                for (const std::string* name : collected) {
                    const auto entry = index.find(*name);
                    if (entry != index.end() && node_filter_matches(*filter, *entry->second)) added.push_back(*name);
                }
                auto members = members_of(group);
                if (!members) return fail(members.error());
                for (auto& name : added) (*members)->emplace_back(std::move(name));
            }
        }
    }

    auto written = yaml::emit(document);
    if (!written) return fail(kCannotWrite);
    if (written->size() > kSubscriptionMaxBytes) return fail(kExpandedTooLarge);
    return ExpandedSubscription{std::move(*written), std::move(*parsed)};
}

}  // namespace quorvel
