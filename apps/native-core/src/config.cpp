#include "config.hpp"

#include "base64.hpp"
#include "settings.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <unordered_set>
#include <utility>

namespace quorvel {
namespace {

using yaml::Value;

constexpr std::array<std::string_view, 7> kCopiedSections = {
    "proxies", "proxy-groups", "rules", "sub-rules", "rule-providers", "proxy-providers", "sniffer"};
constexpr std::array<std::string_view, 2> kProviderSections = {"rule-providers", "proxy-providers"};
constexpr std::array<std::string_view, 5> kWalkedSections = {
    "proxies", "proxy-groups", "rules", "sub-rules", "sniffer"};
// Names the core itself gives meaning to, or that our fallback group takes.
constexpr std::array<std::string_view, 4> kReservedNodeNames = {"Quorvel", "DIRECT", "REJECT", "GLOBAL"};

// The core's built-in resolvers are the defaults of the user's DNS settings,
// so that "custom off" and "custom on with the defaults" mean the same lists.
constexpr const auto& kBootstrapResolvers = kDefaultBootstrapServers;
constexpr const auto& kDohResolvers = kDefaultNameservers;

// RFC 7468 boundaries: an inline certificate opens with the first, any inline
// PEM block with the second.
constexpr std::string_view kPemCertificate = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kPemBegin = "-----BEGIN";
// base64 of a 32-byte WireGuard key, padding included.
constexpr std::size_t kWireguardKeyBytes = 44;

// Node types whose "state-dir" the core reads and writes as a folder of this
// computer; the zerotier node also reads its "planet" file. None of them has an
// inline form.
constexpr std::array<std::string_view, 3> kStateDirTypes = {"tailscale", "zerotier", "easytier"};

constexpr std::string_view kTooLarge = "订阅超过 8 MiB 限制";
constexpr std::string_view kNotYaml = "订阅不是有效的 Clash YAML 配置";
constexpr std::string_view kNotMapping = "订阅必须是完整 Clash 配置";
constexpr std::string_view kBadProvider = "无效的 provider 配置";
constexpr std::string_view kProviderType = "第一版仅支持 HTTPS provider";
constexpr std::string_view kProviderNoUrl = "provider 缺少 URL";
constexpr std::string_view kProviderNotHttps = "provider 必须使用 HTTPS";
constexpr std::string_view kLocalFile = "订阅包含不允许的本机文件引用";
constexpr std::string_view kKeyNotInline = "订阅私钥必须为内联内容";
constexpr std::string_view kPathKey = "订阅包含不允许的文件路径参数";
constexpr std::string_view kBadNodeName = "节点名称为空、保留或重复";
constexpr std::string_view kNoNodes = "订阅没有可用节点";
constexpr std::string_view kBadGroupName = "策略组名称为空或重复";
constexpr std::string_view kProviderNeedsGroup = "provider 订阅必须包含可选择的策略组";
constexpr std::string_view kNoSelectGroup = "订阅没有可手动选择的出口组";
constexpr std::string_view kCannotWrite = "无法生成运行配置";
constexpr std::string_view kOutputTooLarge = "生成的运行配置超过 8 MiB 限制";

std::unexpected<std::string> fail_with(std::string_view message) { return fail(std::string(message)); }

// The text under `key`; empty when the key is absent or holds no text. Tags
// are looked through: the model keeps a tagged value's own kind.
std::string_view text_under(const Value& mapping, std::string_view key) {
    const Value* value = mapping.get(key);
    if (value == nullptr || !value->is_string()) return {};
    return value->as_string();
}

bool contains(std::string_view text, std::string_view needle) {
    return text.find(needle) != std::string_view::npos;
}

// Only the listing steps care whether a section carries a tag: a tagged
// "proxies" or "proxy-groups" section is copied and checked but not listed.
bool untagged_sequence(const Value* value) {
    return value != nullptr && value->is_sequence() && value->tag().empty();
}

// A DER SEQUENCE (tag 0x30) whose length, in its shortest form, covers
// exactly the rest of the bytes.
bool is_der_sequence(std::string_view bytes) {
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0x30) return false;
    const auto first = static_cast<unsigned char>(bytes[1]);
    std::size_t header = 2;
    std::size_t length = first;
    if (first >= 0x80) {
        const std::size_t octets = first & 0x7F;
        if (octets == 0 || octets > 4 || bytes.size() < 2 + octets) return false;
        if (static_cast<unsigned char>(bytes[2]) == 0) return false;
        length = 0;
        for (std::size_t i = 0; i < octets; ++i) length = (length << 8) | static_cast<unsigned char>(bytes[2 + i]);
        if (length < 0x80) return false;
        header += octets;
    }
    return bytes.size() - header == length;
}

// The form the core takes for a masque node's key: standard base64 of DER.
bool is_inline_der_key(std::string_view text) {
    auto der = decode_base64(text, false, true);
    return der && is_der_sequence(*der);
}

Status check_entry(const Value& mapping, std::string_view key, const Value& value) {
    if (value.is_string()) {
        const std::string& text = value.as_string();
        if (key == "ca" || key == "ca-str" || key == "certificate") {
            if (!contains(text, kPemCertificate)) return fail_with(kLocalFile);
        } else if (key == "private-key") {
            if (!contains(text, kPemBegin)) {
                const std::string_view type = text_under(mapping, "type");
                const bool inline_key = (type == "wireguard" && text.size() == kWireguardKeyBytes) ||
                                        (type == "masque" && is_inline_der_key(text));
                if (!inline_key) return fail_with(kKeyNotInline);
            }
        }
    }
    if (key == "state-dir" || key == "planet") {
        const std::string_view type = text_under(mapping, "type");
        if (key == "planet" ? type == "zerotier" : std::ranges::find(kStateDirTypes, type) != kStateDirTypes.end()) {
            return fail_with(kLocalFile);
        }
    }
    // "path" alone is the providers' cache file, which we set ourselves.
    if (key.size() >= 5 && key.ends_with("-path")) return fail_with(kPathKey);
    return {};
}

Value text_sequence(std::vector<std::string> texts) {
    std::vector<Value> items;
    items.reserve(texts.size());
    for (auto& text : texts) items.emplace_back(std::move(text));
    return Value(std::move(items));
}

template <std::size_t N>
Value text_sequence(const std::array<std::string_view, N>& texts, std::size_t count = N) {
    std::vector<Value> items;
    items.reserve(count);
    for (std::size_t i = 0; i < count; ++i) items.emplace_back(texts[i]);
    return Value(std::move(items));
}

std::string hex(std::uint16_t number) {
    char digits[4];
    auto end = std::to_chars(digits, digits + sizeof digits, number, 16).ptr;
    return std::string(digits, end);
}

void append(yaml::Mapping& mapping, std::string_view key, Value value) {
    mapping.insert(std::string(key), std::move(value));
}

Status check_providers(yaml::Mapping& out) {
    for (std::string_view section : kProviderSections) {
        Value* providers = out.find(section);
        if (providers == nullptr || !providers->is_mapping()) continue;
        std::size_t index = 0;
        for (auto& entry : providers->map().entries_mut()) {
            Value& provider = entry.second;
            if (!provider.is_mapping()) return fail_with(kBadProvider);
            if (text_under(provider, "type") != "http") return fail_with(kProviderType);
            const Value* url = provider.get("url");
            if (url == nullptr || !url->is_string()) return fail_with(kProviderNoUrl);
            if (!url->as_string().starts_with("https://")) return fail_with(kProviderNotHttps);
            // The cache file goes into the core's working folder, whatever the
            // subscription named.
            provider.map().remove("path");
            if (auto checked = reject_local_references(provider); !checked) return checked;
            append(provider.map(), "path", Value("./providers/" + std::string(section) + "-" + std::to_string(index) + ".yaml"));
            ++index;
        }
    }
    return {};
}

Result<std::vector<Node>> list_nodes(const yaml::Mapping& out, std::unordered_set<std::string>& names) {
    std::vector<Node> nodes;
    const Value* proxies = out.find("proxies");
    if (!untagged_sequence(proxies)) return nodes;
    nodes.reserve(proxies->items().size());
    for (const Value& proxy : proxies->items()) {
        const std::string_view name = text_under(proxy, "name");
        const std::string_view type = text_under(proxy, "type");
        if (name.empty() || type.empty()) return fail_with(kBadNodeName);
        for (std::string_view reserved : kReservedNodeNames) {
            if (name == reserved) return fail_with(kBadNodeName);
        }
        if (!names.emplace(name).second) return fail_with(kBadNodeName);
        if (type == "dns" || type == "direct" || type == "reject") continue;
        nodes.push_back(Node{std::string(name), std::string(type)});
    }
    return nodes;
}

Result<std::vector<Group>> list_groups(const yaml::Mapping& out, std::unordered_set<std::string>& names) {
    std::vector<Group> groups;
    const Value* definitions = out.find("proxy-groups");
    if (!untagged_sequence(definitions)) return groups;
    for (const Value& definition : definitions->items()) {
        const std::string_view name = text_under(definition, "name");
        if (name.empty() || !names.emplace(name).second) return fail_with(kBadGroupName);
        if (text_under(definition, "type") != "select") continue;
        Group group{std::string(name), {}};
        if (const Value* members = definition.get("proxies"); members != nullptr && members->is_sequence()) {
            for (const Value& member : members->items()) {
                if (member.is_string()) group.members.push_back(member.as_string());
            }
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

// The "proxy-groups" section holding only the fallback group.
Value fallback_groups(std::vector<std::string> members) {
    yaml::Mapping group;
    append(group, "name", Value(kFallbackGroupName));
    append(group, "proxies", text_sequence(std::move(members)));
    append(group, "type", Value("select"));
    std::vector<Value> groups;
    groups.emplace_back(std::move(group));
    return Value(std::move(groups));
}

// The number of top-level keys append_fixed_block writes, last in the document.
constexpr std::size_t kFixedBlockKeys = 12;

void append_fixed_block(yaml::Mapping& out, std::uint16_t port, std::string_view secret, bool tun) {
    append(out, "unified-delay", Value(true));
    append(out, "mixed-port", Value(0));
    append(out, "allow-lan", Value(false));
    append(out, "bind-address", Value("127.0.0.1"));
    append(out, "mode", Value("rule"));
    append(out, "log-level", Value("warning"));
    append(out, "ipv6", Value(true));
    append(out, "external-controller", Value("127.0.0.1:" + std::to_string(port)));
    append(out, "secret", Value(secret));

    yaml::Mapping profile;
    append(profile, "store-fake-ip", Value(false));
    append(profile, "store-selected", Value(false));
    append(out, "profile", Value(std::move(profile)));

    // Device name and address follow the controller port, so two cores of
    // this client (connection and probe) never claim the same interface.
    yaml::Mapping tun_block;
    append(tun_block, "auto-detect-interface", Value(true));
    append(tun_block, "auto-route", Value(true));
    append(tun_block, "device", Value("utun" + std::to_string(port % 1000 + 100)));
    append(tun_block, "dns-hijack", text_sequence(std::array<std::string_view, 2>{"any:53", "tcp://any:53"}));
    append(tun_block, "enable", Value(tun));
    append(tun_block, "inet6-address", text_sequence({"fdfe:ed00:" + hex(port) + "::1/126"}));
    append(tun_block, "route-exclude-address",
           text_sequence(std::array<std::string_view, 11>{
               "0.0.0.0/8", "10.0.0.0/8", "127.0.0.0/8", "169.254.0.0/16", "172.16.0.0/12", "192.168.0.0/16",
               "224.0.0.0/4", "255.255.255.255/32", "fc00::/7", "fe80::/10", "ff00::/8"}));
    append(tun_block, "stack", Value("mixed"));
    append(tun_block, "strict-route", Value(false));
    append(out, "tun", Value(std::move(tun_block)));

    yaml::Mapping dns;
    append(dns, "default-nameserver", text_sequence(kBootstrapResolvers));
    append(dns, "enable", Value(true));
    append(dns, "enhanced-mode", Value("fake-ip"));
    append(dns, "fake-ip-range", Value("198.19.0.1/16"));
    append(dns, "ipv6", Value(true));
    append(dns, "listen", Value(tun ? "127.0.0.1:53" : "127.0.0.1:0"));
    append(dns, "nameserver", text_sequence(kDohResolvers));
    append(dns, "proxy-server-nameserver", text_sequence(kDohResolvers, 2));
    append(out, "dns", Value(std::move(dns)));
}

constexpr std::size_t kKeySizeBound = 64;     // more than any key of the fixed block takes
constexpr std::size_t kDocumentEndBound = 8;  // a closing "..." line

// More bytes than the writer can take for `value` as a block value: each
// byte of a scalar at most four (a \xXX escape) or, as a line break in a
// block scalar, one plus the indentation of the next line; each node its
// quotes, indicators, indentation and line break.
std::size_t written_size_bound(const Value& value) {
    std::size_t bound = 0;
    std::vector<std::pair<const Value*, std::size_t>> pending{{&value, 1}};
    while (!pending.empty()) {
        const auto [item, depth] = pending.back();
        pending.pop_back();
        const std::size_t layout = 2 * depth + 16 + 4 * item->tag().size();
        if (item->is_sequence()) {
            bound += layout;
            for (const Value& element : item->items()) pending.emplace_back(&element, depth + 1);
        } else if (item->is_mapping()) {
            bound += layout;
            for (const auto& [key, element] : item->map().entries()) {
                pending.emplace_back(&key, depth + 1);
                pending.emplace_back(&element, depth + 1);
            }
        } else {
            const std::size_t text = item->is_string() ? item->as_string().size() : item->scalar_text().size();
            bound += layout + (4 + 2 * depth) * text;
        }
    }
    return bound;
}

}  // namespace

Status reject_local_references(const Value& value) {
    if (value.is_sequence()) {
        for (const Value& item : value.items()) {
            if (auto checked = reject_local_references(item); !checked) return checked;
        }
    } else if (value.is_mapping()) {
        for (const auto& [key, item] : value.map().entries()) {
            if (key.is_string()) {
                if (auto checked = check_entry(value, key.as_string(), item); !checked) return checked;
            }
            if (auto checked = reject_local_references(item); !checked) return checked;
        }
    }
    return {};
}

Result<RuntimeDocument> build_runtime_document(std::string_view subscription, std::uint16_t controller_port,
                                               std::string_view controller_secret, bool tun) {
    if (subscription.size() > kMaxConfigBytes) return fail_with(kTooLarge);
    auto parsed = yaml::parse(subscription);
    if (!parsed) return fail_with(kNotYaml);
    return build_runtime_document(ReadSubscription{std::move(*parsed), subscription.size()}, controller_port,
                                  controller_secret, tun);
}

Result<RuntimeDocument> build_runtime_document(ReadSubscription subscription, std::uint16_t controller_port,
                                               std::string_view controller_secret, bool tun) {
    if (subscription.text_size > kMaxConfigBytes) return fail_with(kTooLarge);
    Value& document = subscription.document;
    if (!document.is_mapping()) return fail_with(kNotMapping);

    // The parsed document is ours alone, so its sections move into the output
    // instead of being copied; everything left behind is dropped.
    yaml::Mapping out;
    for (std::string_view section : kCopiedSections) {
        if (Value* value = document.map().find(section)) append(out, section, std::move(*value));
    }

    if (auto checked = check_providers(out); !checked) return std::unexpected(std::move(checked.error()));
    for (std::string_view section : kWalkedSections) {
        const Value* value = out.find(section);
        if (value == nullptr) continue;
        if (auto checked = reject_local_references(*value); !checked) {
            return std::unexpected(std::move(checked.error()));
        }
    }

    // Nodes and groups share one name space: the core resolves a group's
    // member by name, whichever of the two it is.
    std::unordered_set<std::string> names;
    auto nodes = list_nodes(out, names);
    if (!nodes) return std::unexpected(std::move(nodes.error()));
    if (nodes->empty() && !out.contains("proxy-providers")) return fail_with(kNoNodes);

    auto groups = list_groups(out, names);
    if (!groups) return std::unexpected(std::move(groups.error()));
    if (!out.contains("proxy-groups")) {
        if (nodes->empty()) return fail_with(kProviderNeedsGroup);
        std::vector<std::string> members;
        members.reserve(nodes->size());
        for (const Node& node : *nodes) members.push_back(node.name);
        append(out, "proxy-groups", fallback_groups(members));
        groups->push_back(Group{std::string(kFallbackGroupName), std::move(members)});
    }
    if (groups->empty()) return fail_with(kNoSelectGroup);

    if (!out.contains("rules")) {
        append(out, "rules", text_sequence({"MATCH," + groups->front().name}));
    }
    append_fixed_block(out, controller_port, controller_secret, tun);
    return RuntimeDocument{Value(std::move(out)), std::move(*nodes), std::move(*groups)};
}

Result<std::string> write_runtime_config(const yaml::Value& document) {
    auto text = yaml::emit(document);
    if (!text) return fail_with(kCannotWrite);
    if (text->size() > kMaxConfigBytes) return fail_with(kOutputTooLarge);
    return std::move(*text);
}

namespace {

Result<GeneratedConfig> written(Result<RuntimeDocument> made) {
    if (!made) return std::unexpected(std::move(made.error()));
    auto text = write_runtime_config(made->document);
    if (!text) return std::unexpected(std::move(text.error()));
    return GeneratedConfig{std::move(*text), std::move(made->nodes), std::move(made->groups)};
}

}  // namespace

Result<GeneratedConfig> build_runtime_config(std::string_view subscription, std::uint16_t controller_port,
                                             std::string_view controller_secret, bool tun) {
    return written(build_runtime_document(subscription, controller_port, controller_secret, tun));
}

Result<GeneratedConfig> build_runtime_config(ReadSubscription subscription, std::uint16_t controller_port,
                                             std::string_view controller_secret, bool tun) {
    return written(build_runtime_document(std::move(subscription), controller_port, controller_secret, tun));
}

Result<std::string> write_edited_runtime_config(yaml::Value document, const RuntimeEdit& edit,
                                                std::string_view cannot_write) {
    if (!document.is_mapping() || document.map().size() < kFixedBlockKeys) return fail_with(kCannotWrite);
    yaml::Mapping& top = document.map();
    const std::size_t generated = top.size();
    const std::size_t fixed_from = generated - kFixedBlockKeys;
    std::vector<Value> fixed;
    fixed.reserve(kFixedBlockKeys);
    for (std::size_t i = fixed_from; i < generated; ++i) fixed.push_back(top.entries()[i].second);

    // The generator's own document again: the fixed block as it wrote it and
    // no key the edit added.
    const auto restore = [&] {
        while (top.size() > generated) top.remove_key(Value(top.entries().back().first));
        for (std::size_t i = 0; i < kFixedBlockKeys; ++i) top.entries_mut()[fixed_from + i].second = std::move(fixed[i]);
    };
    // What the generator alone would have answered, given its whole text.
    const auto generator_outcome = [&]() -> Status {
        restore();
        if (auto text = write_runtime_config(document); !text) return std::unexpected(std::move(text.error()));
        return {};
    };

    if (auto edited = edit(top); !edited) {
        if (auto generator = generator_outcome(); !generator) return std::unexpected(std::move(generator.error()));
        return std::unexpected(std::move(edited.error()));
    }
    auto text = yaml::emit(document);
    if (!text) {
        if (auto generator = generator_outcome(); !generator) return std::unexpected(std::move(generator.error()));
        return fail(std::string(cannot_write));
    }
    // The generator's text differs from this one only in the fixed block and
    // the added keys, so their sizes bound how far apart the two lengths lie.
    // Only a text that close to the cap needs the generator's own length.
    std::size_t spread = 0;
    for (const Value& value : fixed) spread += written_size_bound(value);
    for (std::size_t i = fixed_from; i < top.size(); ++i) {
        spread += written_size_bound(top.entries()[i].first) + written_size_bound(top.entries()[i].second);
    }
    spread += kFixedBlockKeys * kKeySizeBound + kDocumentEndBound;
    if (text->size() + spread > kMaxConfigBytes) {
        if (text->size() > kMaxConfigBytes + spread) return fail_with(kOutputTooLarge);
        if (auto generator = generator_outcome(); !generator) return std::unexpected(std::move(generator.error()));
    }
    return std::move(*text);
}

}  // namespace quorvel
