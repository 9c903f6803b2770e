// The network diagnosis: every request goes to the core's local mixed port as
// an HTTP proxy, so what it measures is the road through the current node.

#include "diagnosis.hpp"

#include <array>
#include <cctype>
#include <chrono>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "curl_support.hpp"
#include "platform/ip_address.hpp"
#include "json_record.hpp"
#include "monitor.hpp"
#include "utf8.hpp"

// The six public endpoints are build settings: a build may point them
// elsewhere, as long as each answers in the form read below.
#ifndef QUORVEL_DIAGNOSIS_IP_INFORMATION_URL
#define QUORVEL_DIAGNOSIS_IP_INFORMATION_URL "https://ipwho.is/"
#endif
#ifndef QUORVEL_DIAGNOSIS_TRACE_URL
#define QUORVEL_DIAGNOSIS_TRACE_URL "https://www.cloudflare.com/cdn-cgi/trace"
#endif
#ifndef QUORVEL_DIAGNOSIS_GOOGLE_URL
#define QUORVEL_DIAGNOSIS_GOOGLE_URL "https://www.gstatic.com/generate_204"
#endif
#ifndef QUORVEL_DIAGNOSIS_GITHUB_URL
#define QUORVEL_DIAGNOSIS_GITHUB_URL "https://github.com/"
#endif
#ifndef QUORVEL_DIAGNOSIS_YOUTUBE_URL
#define QUORVEL_DIAGNOSIS_YOUTUBE_URL "https://www.youtube.com/generate_204"
#endif
#ifndef QUORVEL_DIAGNOSIS_OPENAI_URL
#define QUORVEL_DIAGNOSIS_OPENAI_URL "https://chatgpt.com/"
#endif

namespace quorvel {

namespace {

constexpr long kMaxRedirects = 10;

using Clock = std::chrono::steady_clock;

using Answer = DiagnosisClient::Response;

struct Transfer {
    std::optional<std::size_t> body_limit;  // none: the body is not read at all
    Answer answer;
    bool head_seen = false;
    bool stopped_on_purpose = false;
    ResponseHead head;  // the head being read
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    // The empty line closes a head; with redirects and interim answers the
    // last one closed is the final answer's.
    if (transfer->head.take(std::string_view(data, size * count)) == ResponseHead::Line::End) {
        transfer->answer.head_at = Clock::now();
        transfer->head_seen = true;
        // A head that is neither interim nor followed is the final answer's:
        // when only the head is wanted, a body that is slow to come must not
        // turn an answered request into a failed one.
        const long status = transfer->head.status();
        const bool interim = status < 200;
        const bool followed = status >= 300 && status <= 399 && transfer->head.field("location") != nullptr;
        if (!transfer->body_limit && !interim && !followed) {
            transfer->stopped_on_purpose = true;
            return 0;
        }
    }
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    if (!transfer->body_limit) {
        transfer->stopped_on_purpose = true;
        return 0;  // the head is all that was wanted
    }
    std::string& body = transfer->answer.body;
    const std::size_t room = *transfer->body_limit - body.size();
    if (length > room) {
        body.append(data, room);
        transfer->answer.cut = true;
        transfer->stopped_on_purpose = true;
        return 0;
    }
    body.append(data, length);
    return length;
}

bool reads_as_ip_address(const std::string& text) { return platform::parse_ip_address(text).has_value(); }

// The address in its usual text form, or none when it is not an address.
std::optional<std::string> normal_ip_text(const std::string& text) {
    auto ip = platform::parse_ip_address(text);
    if (!ip) return std::nullopt;
    std::string normal = platform::ip_address_text(*ip);
    if (normal.empty()) return std::nullopt;
    return normal;
}

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const std::string* text_member(const nlohmann::json& object, const char* key) {
    const nlohmann::json* value = member(object, key);
    return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

bool has_address_ip(const nlohmann::json& value) {
    const std::string* ip = text_member(value, "ip");
    return ip != nullptr && reads_as_ip_address(*ip);
}

bool two_capital_letters(std::string_view text) {
    return text.size() == 2 && text[0] >= 'A' && text[0] <= 'Z' && text[1] >= 'A' && text[1] <= 'Z';
}

// The first line of the trace whose key is exactly `key`, split at its first
// "=" (a carriage return stays part of its line).
std::optional<std::string_view> trace_value(std::string_view text, std::string_view key) {
    while (true) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        const std::size_t equals = line.find('=');
        if (equals != std::string_view::npos && line.substr(0, equals) == key) return line.substr(equals + 1);
        if (end == std::string_view::npos) return std::nullopt;
        text.remove_prefix(end + 1);
    }
}

}  // namespace

const DiagnosisEndpoints& diagnosis_endpoints() {
    static const DiagnosisEndpoints endpoints{
        QUORVEL_DIAGNOSIS_IP_INFORMATION_URL,
        QUORVEL_DIAGNOSIS_TRACE_URL,
        {{
            {"google", QUORVEL_DIAGNOSIS_GOOGLE_URL},
            {"github", QUORVEL_DIAGNOSIS_GITHUB_URL},
            {"youtube", QUORVEL_DIAGNOSIS_YOUTUBE_URL},
            {"openai", QUORVEL_DIAGNOSIS_OPENAI_URL},
        }},
    };
    return endpoints;
}

// ---- the client ----------------------------------------------------------------

Result<DiagnosisClient> DiagnosisClient::create(std::uint16_t mixed_port, DiagnosisOptions options) {
    if (!curl_ready()) return fail("QUORVEL:networkFailed");
    DiagnosisClient client;
    client.proxy_ = "http://127.0.0.1:" + std::to_string(mixed_port);
    client.options_ = std::move(options);
    return client;
}

Result<DiagnosisClient::Response> DiagnosisClient::get(const std::string& url, std::chrono::milliseconds timeout,
                                                       std::optional<std::size_t> body_limit) const {
    // Every request goes to the core; the system's proxy settings and the
    // environment's proxy variables never apply.
    EasyHandle easy = make_easy_handle(proxy_);
    if (!easy) return fail("request failed");
    CURL* handle = easy.get();
    Transfer transfer;
    transfer.body_limit = body_limit;
    bool set = true;
    auto option = [&](CURLcode code) { set = set && code == CURLE_OK; };
    option(curl_easy_setopt(handle, CURLOPT_URL, url.c_str()));
    option(curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L));
    option(curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L));
    option(curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects));
    option(curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https"));
    option(curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
    option(curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L));
    option(curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L));
    option(curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count())));
    option(curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &on_header));
    option(curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer));
    option(curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_body));
    option(curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer));
    if (!options_.ca_file.empty()) option(curl_easy_setopt(handle, CURLOPT_CAINFO, options_.ca_file.c_str()));
    if (!set) return fail("request failed");
    const CURLcode code = curl_easy_perform(handle);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    easy.reset();
    const bool stopped = code == CURLE_WRITE_ERROR && transfer.stopped_on_purpose;
    if ((code != CURLE_OK && !stopped) || status == 0) return fail("request failed");
    transfer.answer.status = status;
    if (!transfer.head_seen) transfer.answer.head_at = Clock::now();
    return std::move(transfer.answer);
}

// ---- the parts of a diagnosis ------------------------------------------------------

nlohmann::json probe_site(const DiagnosisClient& client, const std::string& name, const std::string& url) {
    const auto started = Clock::now();
    auto answer = client.get(url, client.options().probe_timeout, std::nullopt);
    if (!answer) return nlohmann::json{{"latency", nullptr}, {"name", name}, {"status", "failed"}};
    const auto elapsed = answer->head_at - started;
    const auto milliseconds =
        elapsed.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    const bool reachable = answer->status >= 200 && answer->status <= 399;
    return nlohmann::json{{"latency", static_cast<std::uint64_t>(milliseconds)},
                          {"name", name},
                          {"status", reachable ? "reachable" : "restricted"}};
}

std::optional<nlohmann::json> lookup_public_ip(const DiagnosisClient& client) {
    const DiagnosisEndpoints& endpoints = client.options().endpoints;
    if (auto answer = client.get(endpoints.ip_information, client.options().lookup_timeout, kMaxIpInformationBody);
        answer && answer->status >= 200 && answer->status <= 299 && !answer->cut) {
        auto value = json::parse_bounded_value(answer->body);
        if (value) {
            const nlohmann::json* success = member(*value, "success");
            if (success != nullptr && success->is_boolean() && success->get<bool>() && has_address_ip(*value)) {
                return std::move(*value);
            }
        }
    }

    auto trace = client.get(endpoints.trace, client.options().lookup_timeout, kMaxTraceBody);
    if (!trace || (trace->status >= 400 && trace->status <= 599)) return std::nullopt;
    if (!is_valid_utf8(trace->body)) return std::nullopt;
    const auto ip = trace_value(trace->body, "ip");
    if (!ip) return std::nullopt;
    const auto address = normal_ip_text(std::string(*ip));
    if (!address) return std::nullopt;
    const auto loc = trace_value(trace->body, "loc");
    nlohmann::json country = nullptr;
    if (loc && two_capital_letters(*loc)) country = std::string(*loc);
    return nlohmann::json{{"country_code", std::move(country)}, {"ip", *address}};
}

NetworkDiagnostics run_network_diagnostics(const DiagnosisClient& client) {
    const auto& targets = client.options().endpoints.targets;
    std::optional<nlohmann::json> lookup;
    std::vector<std::optional<nlohmann::json>> sites(targets.size());
    {
        // A thread that cannot start or ends abnormally leaves its slot
        // empty: a failed lookup, or no entry for that site.
        std::vector<std::jthread> threads;
        threads.reserve(targets.size() + 1);
        auto start = [&threads](auto&& work) {
            try {
                threads.emplace_back([work = std::forward<decltype(work)>(work)]() mutable {
                    try {
                        work();
                    } catch (...) {
                    }
                });
            } catch (...) {
            }
        };
        start([&] { lookup = lookup_public_ip(client); });
        for (std::size_t i = 0; i < targets.size(); ++i) {
            start([&, i] { sites[i] = probe_site(client, targets[i].name, targets[i].url); });
        }
    }  // every thread has finished here
    NetworkDiagnostics outcome;
    outcome.lookup = std::move(lookup);
    for (auto& site : sites) {
        if (site) outcome.sites.push_back(std::move(*site));
    }
    return outcome;
}

Result<nlohmann::json> exit_information(std::uint16_t mixed_port) { return exit_information(mixed_port, {}); }

Result<nlohmann::json> exit_information(std::uint16_t mixed_port, const DiagnosisOptions& options) {
    if (mixed_port == 0) return fail("QUORVEL:connectFirst");
    auto client = DiagnosisClient::create(mixed_port, options);
    if (!client) return fail(client.error());
    NetworkDiagnostics outcome = run_network_diagnostics(*client);

    nlohmann::json ip = nullptr;
    nlohmann::json country = nullptr;
    nlohmann::json organization = nullptr;
    if (outcome.lookup) {
        const nlohmann::json& lookup = *outcome.lookup;
        if (const std::string* text = text_member(lookup, "ip"); text != nullptr && reads_as_ip_address(*text)) {
            ip = *text;
        }
        if (const std::string* text = text_member(lookup, "country_code"); text != nullptr) country = *text;
        if (const nlohmann::json* connection = member(lookup, "connection"); connection != nullptr) {
            if (const std::string* org = text_member(*connection, "org"); org != nullptr) {
                organization = truncate_chars(*org, kMaxOrganizationChars);
            }
        }
    }
    return nlohmann::json{{"ip", std::move(ip)},
                          {"country", std::move(country)},
                          {"organization", std::move(organization)},
                          {"quality", nullptr},
                          {"network_type", nullptr},
                          {"services", std::move(outcome.sites)}};
}

}  // namespace quorvel
