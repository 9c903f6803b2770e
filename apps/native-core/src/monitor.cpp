#include "monitor.hpp"

#include "platform/memory.hpp"
#include "utf8.hpp"

namespace quorvel {

namespace {

const nlohmann::json& member(const nlohmann::json& object, const char* key) {
    static const nlohmann::json null_value;
    if (!object.is_object()) return null_value;
    auto it = object.find(key);
    return it == object.end() ? null_value : *it;
}

// A member that is a JSON string, cut to the summary's bound; anything else
// is the empty text.
std::string text_of(const nlohmann::json& value) {
    if (!value.is_string()) return {};
    return truncate_chars(value.get_ref<const std::string&>(), kMaxSummaryText);
}

std::uint64_t count_of(const nlohmann::json& value) {
    return value.is_number_unsigned() ? value.get<std::uint64_t>() : 0;
}

}  // namespace

std::string truncate_chars(std::string_view text, std::size_t n) {
    std::size_t at = 0;
    for (std::size_t count = 0; at < text.size() && count < n; ++count) at += utf8_step(text, at).length;
    return std::string(text.substr(0, at));
}

nlohmann::json summarize_connection(const nlohmann::json& connection) {
    const nlohmann::json& metadata = member(connection, "metadata");
    nlohmann::json chains = nlohmann::json::array();
    const nlohmann::json& given = member(connection, "chains");
    if (given.is_array()) {
        for (std::size_t i = 0; i < given.size() && i < kMaxSummaryChains; ++i) chains.push_back(text_of(given[i]));
    }
    return nlohmann::json{
        {"id", text_of(member(connection, "id"))},
        {"host", text_of(member(metadata, "host"))},
        {"destination", text_of(member(metadata, "destinationIP"))},
        {"port", text_of(member(metadata, "destinationPort"))},
        {"source", text_of(member(metadata, "sourceIP"))},
        {"network", text_of(member(metadata, "network"))},
        {"kind", text_of(member(metadata, "type"))},
        {"process", text_of(member(metadata, "process"))},
        {"rule", text_of(member(connection, "rule"))},
        {"rule_payload", text_of(member(connection, "rulePayload"))},
        {"chains", std::move(chains)},
        {"upload", count_of(member(connection, "upload"))},
        {"download", count_of(member(connection, "download"))},
        {"start", text_of(member(connection, "start"))},
    };
}

nlohmann::json connections_summary(const nlohmann::json& value) {
    const nlohmann::json& list = member(value, "connections");
    nlohmann::json items = nlohmann::json::array();
    std::size_t total = 0;
    if (list.is_array()) {
        total = list.size();
        const std::size_t kept = total < kMaxSummaryItems ? total : kMaxSummaryItems;
        items.get_ref<nlohmann::json::array_t&>().reserve(kept);
        for (std::size_t i = 0; i < kept; ++i) items.push_back(summarize_connection(list[i]));
    }
    return nlohmann::json{
        {"items", std::move(items)},
        {"total", total},
        {"truncated", total > kMaxSummaryItems},
        {"upload_total", member(value, "uploadTotal")},
        {"download_total", member(value, "downloadTotal")},
    };
}

std::optional<std::uint64_t> process_memory_bytes(platform::ProcessId process_id) {
    if (process_id == current_process_id()) return platform::current_process_working_set();
    return platform::process_working_set(process_id);
}

}  // namespace quorvel
