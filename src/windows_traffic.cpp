#include "windows_traffic.hpp"

#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include "curl_support.hpp"

namespace quorvel {

namespace {

constexpr const char* kCannotCreate = "Cannot create a Mihomo traffic client";
constexpr auto kReconnectAfter = std::chrono::milliseconds(250);
constexpr auto kPollEvery = std::chrono::seconds(1);
constexpr long kConnectTimeoutMs = 3000;
constexpr long kPollTimeoutMs = 3000;

struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = EasyHandle;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// One task's own HTTP machinery: an easy handle driven through a multi handle,
// so that a stop request can wake a transfer that is waiting for bytes.
struct TaskClient {
    Easy easy;
    Multi multi;
    // libcurl keeps only a pointer to this list, so it has to live as long as the requests that
    // use it.
    HeaderList headers;
    std::string url;
};

// Gives nullopt if any handle or the header list cannot be made; what was already made is freed by
// its owner.
std::optional<TaskClient> make_task_client(const std::string& url, const std::string& secret) {
    TaskClient client{make_easy_handle(), Multi(curl_multi_init()), nullptr, url};
    if (!client.easy || !client.multi) return std::nullopt;
    curl_slist* list = bearer_header(nullptr, secret);
    if (list == nullptr) return std::nullopt;
    client.headers.reset(list);
    return client;
}

// Options every request of the reader shares: loopback only, never a proxy
// (neither configured nor from the environment), no redirects.
void prepare_request(TaskClient& client) {
    // The reset comes first, so callers must set their own callbacks and time-outs after this
    // function, and again for each request.
    CURL* easy = client.easy.get();
    reset_easy_handle(easy);
    curl_easy_setopt(easy, CURLOPT_URL, client.url.c_str());
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, client.headers.get());
}

// Runs the prepared transfer to its end; a stop request ends it at once.
CURLcode perform_until_stopped(TaskClient& client, const std::stop_token& stop) {
    CURLM* multi = client.multi.get();
    if (curl_multi_add_handle(multi, client.easy.get()) != CURLM_OK) return CURLE_FAILED_INIT;
    // This value stands when a stop request ends the loop before libcurl reports a result of its
    // own.
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    {
        // A wakeup sent between the loop's check and curl_multi_poll is not lost: it makes the
        // next poll return at once. The inner scope ends the callback's registration, waiting for
        // a running call, before the handle is removed.
        std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });
        while (!stop.stop_requested()) {
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
            if (running == 0) {
                int queued = 0;
                while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                    if (message->msg == CURLMSG_DONE) result = message->data.result;
                }
                break;
            }
            // The one-second cap brings curl_multi_perform round even on a silent connection,
            // which is what keeps stream_progress being called.
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
    }
    // The easy handle must leave the multi handle on every path, or adding it for the next request
    // would fail.
    curl_multi_remove_handle(multi, client.easy.get());
    return result;
}

// Gives 0 while no response has arrived, which is_error_status does not count as an error.
long response_status(CURL* easy) {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

bool is_error_status(long status) { return status >= 400 && status <= 599; }

// Waits `duration` unless a stop request comes first; false when stopped.
bool wait_or_stop(const std::stop_token& stop, std::chrono::steady_clock::duration duration) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate stays false, so a spurious wakeup does not shorten the pause; the mutex is
    // local and guards nothing.
    wake.wait_for(lock, stop, duration, [] { return false; });
    return !stop.stop_requested();
}

// Made anew for each connection, so half a line left by a broken stream is not joined to the next
// one. last_bytes starts at construction, so time spent connecting counts towards read_timeout
// too.
struct StreamContext {
    TaskClient* client;
    Guarded<TrafficState>* state;
    const std::stop_token* stop;
    TrafficLineReader lines;
    bool status_checked = false;
    std::chrono::milliseconds read_timeout = kTrafficReadTimeout;
    std::chrono::steady_clock::time_point last_bytes = std::chrono::steady_clock::now();
};

// The read time-out counts from the last bytes received. (libcurl's low-speed
// check averages over several seconds and gives up on a silent stream only
// after about nine.) Called by libcurl at least once a second.
int stream_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* context = static_cast<StreamContext*>(user);
    return std::chrono::steady_clock::now() - context->last_bytes > context->read_timeout ? 1 : 0;
}

// Returning fewer bytes than were offered makes libcurl abort the transfer; the 0 returns use this
// to end it on a stop, an error status or an overlong line.
size_t stream_write(char* data, size_t size, size_t count, void* user) {
    auto* context = static_cast<StreamContext*>(user);
    const size_t length = size * count;
    if (context->stop->stop_requested()) return 0;
    context->last_bytes = std::chrono::steady_clock::now();
    if (!context->status_checked) {
        context->status_checked = true;
        if (is_error_status(response_status(context->client->easy.get()))) return 0;
    }
    bool kept = context->lines.feed(std::string_view(data, length), [&](std::string_view line) {
        auto rates = parse_rates(line);
        // A line that does not parse is skipped and the stream goes on; the lock is taken only
        // once there are rates to store.
        if (!rates || context->stop->stop_requested()) return;
        if (auto state = context->state->lock()) {
            (*state)->rates = *rates;
            (*state)->rates_at = std::chrono::steady_clock::now();
        }
    });
    // A line past the bound abandons the whole answer; the task reconnects.
    return kept ? length : 0;
}

void traffic_stream_task(std::stop_token stop, TaskClient client, std::shared_ptr<Guarded<TrafficState>> state,
                         std::chrono::milliseconds read_timeout) {
    while (!stop.stop_requested()) {
        prepare_request(client);
        StreamContext context{&client, state.get(), &stop, {}, false, read_timeout};
        // libcurl leaves the progress callback off by default, and without it the read time-out
        // would not work.
        curl_easy_setopt(client.easy.get(), CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(client.easy.get(), CURLOPT_XFERINFOFUNCTION, stream_progress);
        curl_easy_setopt(client.easy.get(), CURLOPT_XFERINFODATA, &context);
        curl_easy_setopt(client.easy.get(), CURLOPT_WRITEFUNCTION, stream_write);
        curl_easy_setopt(client.easy.get(), CURLOPT_WRITEDATA, &context);
        // The result is ignored because a closed stream, a time-out and a refused connection are
        // all handled alike: pause 250 ms, then reopen.
        perform_until_stopped(client, stop);
        if (!wait_or_stop(stop, kReconnectAfter)) return;
    }
}

size_t collect_body(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

void connections_poll_task(std::stop_token stop, TaskClient client, std::shared_ptr<Guarded<TrafficState>> state) {
    std::string body;
    while (!stop.stop_requested()) {
        prepare_request(client);
        // This limits the whole request, unlike the stream's limit, which starts again with new
        // bytes.
        curl_easy_setopt(client.easy.get(), CURLOPT_TIMEOUT_MS, kPollTimeoutMs);
        body.clear();
        curl_easy_setopt(client.easy.get(), CURLOPT_WRITEFUNCTION, collect_body);
        curl_easy_setopt(client.easy.get(), CURLOPT_WRITEDATA, &body);
        CURLcode result = perform_until_stopped(client, stop);
        if (stop.stop_requested()) return;
        if (result == CURLE_OK && !is_error_status(response_status(client.easy.get()))) {
            if (auto totals = read_connections_totals(body)) {
                // All three values are replaced under one lock, so a snapshot does not mix two
                // answers. A failed or unparsable answer leaves the earlier values in place.
                if (auto locked = state->lock()) {
                    (*locked)->connections = totals->connections;
                    (*locked)->upload_total = totals->upload_total;
                    (*locked)->download_total = totals->download_total;
                }
            }
        }
        // The pause follows the answer, so a request that takes 200 ms is repeated after about 1.2
        // s.
        if (!wait_or_stop(stop, kPollEvery)) return;
    }
}

// Accepts only non-negative integers: 7 is read, while -1, 1.5 and "7" give nullopt.
std::optional<std::uint64_t> unsigned_member(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<std::uint64_t>();
}

}  // namespace

struct TrafficClient::Tasks {
    std::jthread stream;
    std::jthread poll;
};

TrafficClient::TrafficClient(std::shared_ptr<Guarded<TrafficState>> state, std::unique_ptr<Tasks> tasks)
    : state_(std::move(state)), tasks_(std::move(tasks)) {}

TrafficClient::TrafficClient(TrafficClient&&) noexcept = default;
// Assigning over a running client destroys its old tasks, whose threads are stopped and joined, so
// this can block.
TrafficClient& TrafficClient::operator=(TrafficClient&&) noexcept = default;

TrafficClient::~TrafficClient() {
    // Empty after a move. Both stops are requested before either join, so the threads wind down
    // side by side.
    if (tasks_) {
        tasks_->stream.request_stop();
        tasks_->poll.request_stop();
    }
    state_.reset();
    tasks_.reset();  // joins: no store happens after this
}

Result<TrafficClient> create_traffic_client(const CoreController& controller, std::chrono::milliseconds read_timeout) {
    if (!curl_ready()) return fail(kCannotCreate);
    const std::string base = "http://127.0.0.1:" + std::to_string(controller.controller_port);
    auto stream_client = make_task_client(base + "/traffic", controller.secret);
    auto poll_client = make_task_client(base + "/connections", controller.secret);
    // Both clients are checked before any thread starts, so a failure leaves nothing running.
    if (!stream_client || !poll_client) return fail(kCannotCreate);

    auto state = std::make_shared<Guarded<TrafficState>>();
    auto tasks = std::make_unique<TrafficClient::Tasks>();
    tasks->stream = std::jthread(traffic_stream_task, std::move(*stream_client), state, read_timeout);
    tasks->poll = std::jthread(connections_poll_task, std::move(*poll_client), state);
    return TrafficClient(std::move(state), std::move(tasks));
}

TrafficSnapshot snapshot_of(const TrafficState& state, std::chrono::steady_clock::time_point now) {
    TrafficSnapshot snapshot;
    // Only the rates expire: a sample taken at 10 s is shown up to 13 s, while the count and
    // totals keep the last stored answer however old.
    if (state.rates && now - state.rates_at <= kRatesFreshFor) snapshot.rates = state.rates;
    snapshot.connections = state.connections;
    snapshot.upload_total = state.upload_total;
    snapshot.download_total = state.download_total;
    return snapshot;
}

TrafficSnapshot traffic_snapshot(const TrafficClient& client) {
    // A moved-from client has no record and yields an empty snapshot.
    if (!client.state_) return {};
    auto state = client.state_->lock();
    if (!state) return {};
    return snapshot_of(**state, std::chrono::steady_clock::now());
}

json::JsonResult<Rates> parse_rates(std::string_view bytes) { return json::parse_record<Rates>(bytes); }

std::optional<ConnectionsTotals> read_connections_totals(std::string_view body) {
    auto parsed = json::parse_bounded_value(body);
    if (!parsed) return std::nullopt;
    const nlohmann::json& value = *parsed;
    ConnectionsTotals totals;
    // JSON that is not an object, such as [1], yields totals with nothing set, which clears the
    // stored values; nullopt would keep them.
    if (!value.is_object()) return totals;
    // The core answers null, not [], while no connection is open: that is a
    // count of 0, or an idle core would read as one that never answered.
    auto list = value.find("connections");
    if (list != value.end() && list->is_array()) totals.connections = list->size();
    if (list != value.end() && list->is_null()) totals.connections = 0;
    totals.upload_total = unsigned_member(value, "uploadTotal");
    totals.download_total = unsigned_member(value, "downloadTotal");
    return totals;
}

}  // namespace quorvel
