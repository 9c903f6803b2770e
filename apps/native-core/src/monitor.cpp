#include "monitor.hpp"

#include <chrono>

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

// ---- the transport test ----------------------------------------------------------
namespace {

using namespace api_codes;

constexpr std::chrono::milliseconds kHealthTimeout{8000};
constexpr std::size_t kMaxHealthBytes = 4096;

Result<std::uint64_t> measure(const TestJob& test) {
    auto client = ApiTransport::worker_client(*test.worker_job);
    if (!client) return std::unexpected(client.error());
    const auto timeout = transport_test_options().health_timeout.value_or(kHealthTimeout);
    HttpRequest request;
    request.method = "GET";
    request.url = test.url;
    request.headers = {{"cache-control", "no-cache, no-store"}};
    request.timeout = timeout;
    // One byte past the limit tells an over-long answer from a full one.
    request.body_cap = kMaxHealthBytes + 1;
    const auto start = std::chrono::steady_clock::now();
    auto answer = (*client)->send(request);
    if (!answer) {
        switch (answer.error().kind) {
            case HttpFailure::Timeout:
                return fail_code(kTestTimeout);
            case HttpFailure::BodyFailed:
                if (answer.error().status < 200 || answer.error().status > 299) return fail_code(kTestFailed);
                if (std::chrono::steady_clock::now() - start >= timeout) return fail_code(kTestTimeout);
                return fail_code(kTestFailed);
            default:
                return fail_code(kTestFailed);
        }
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (answer->status < 200 || answer->status > 299) return fail_code(kTestFailed);
    if (answer->body.size() > kMaxHealthBytes) return fail_code(kTestFailed);
    auto health = parse_health(answer->body);
    if (!health || health->status != "ok") return fail_code(kTestFailed);
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // namespace

json::JsonResult<Health> parse_health(std::string_view bytes) { return json::parse_record<Health>(bytes); }

Result<std::uint64_t> test_api_proxy(std::shared_ptr<TestJob> test_job) {
    Result<std::uint64_t> outcome = measure(*test_job);
    if (test_job->worker_job->stop_requested()) outcome = fail_code(kTestCancelled);
    test_job.reset();
    return outcome;
}

}  // namespace quorvel
