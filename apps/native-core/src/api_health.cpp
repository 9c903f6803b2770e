#include "api_health.hpp"

#include <chrono>

namespace quorvel {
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
