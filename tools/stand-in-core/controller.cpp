#include "controller.hpp"

#include <httplib.h>
#include <openssl/crypto.h>

#include <chrono>
#include <memory>
#include <thread>

#include "url.hpp"

namespace standin {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The delay a node reports when nothing scripts it.
constexpr std::int64_t kDefaultDelay = 10;

// Every connection gets its own thread: /traffic answers never end, and a
// stalled one must not starve the requests behind it.
class ThreadPerTask : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override { std::thread(std::move(fn)).detach(); }
    void shutdown() override {}
};

void answer_json(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json; charset=utf-8");
}

void answer_error(httplib::Response& res, int status, const std::string& message) {
    answer_json(res, status, json{{"message", message}});
}

// A decimal number as the core reads its delay time-out: an optional sign,
// at least one digit, nothing else, from -32768 to 32767.
std::optional<std::int64_t> parse_int16(const std::string& text) {
    std::size_t at = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
    if (at == text.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9') return std::nullopt;
        value = value * 10 + (text[at] - '0');
        if (value > 32768) return std::nullopt;
    }
    if (text[0] == '-') value = -value;
    if (value > 32767) return std::nullopt;
    return value;
}

// Bodies go to the journal with anything secret blanked out.
json redact(const json& value) {
    if (value.is_object()) {
        json out = json::object();
        for (auto& [key, item] : value.items()) {
            out[key] = (key == "secret" || key == "authentication" || key == "password") ? json("<hidden>")
                                                                                          : redact(item);
        }
        return out;
    }
    if (value.is_array()) {
        json out = json::array();
        for (const auto& item : value) out.push_back(redact(item));
        return out;
    }
    return value;
}

bool constant_time_equal(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void sleep_ms(std::int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A scripted fault of the control file for this request, by "METHOD /path";
// a key ending in "*" matches every path that begins with what precedes it.
std::optional<json> fault_for(const std::string& method, const std::string& path) {
    json control = read_control();
    auto faults = control.find("faults");
    if (faults == control.end() || !faults->is_object()) return std::nullopt;
    for (auto& [key, value] : faults->items()) {
        auto space = key.find(' ');
        if (space == std::string::npos) continue;
        std::string m = key.substr(0, space);
        std::string p = key.substr(space + 1);
        if (m != "*" && m != method) continue;
        bool match = !p.empty() && p.back() == '*' ? path.starts_with(p.substr(0, p.size() - 1)) : path == p;
        if (match) return value.is_number_integer() ? json{{"status", value}} : value;
    }
    return std::nullopt;
}

class TrafficStream {
public:
    explicit TrafficStream(Connections& connections)
        : connections_(connections),
          last_write_(Clock::now()),
          last_up_(connections.upload_total()),
          last_down_(connections.download_total()) {}

    bool next(httplib::DataSink& sink) {
        // Wait for the next tick, watching the control file so that a change
        // (stall, close, new lines) applies at once.
        while (true) {
            json spec = current_spec();
            if (spec != spec_) {
                spec_ = spec;
                index_ = 0;
                break;
            }
            auto interval = std::chrono::milliseconds(std::max<std::int64_t>(1, spec_.value("interval_ms", 1000)));
            auto left = last_write_ + interval - Clock::now();
            if (left <= Clock::duration::zero()) break;
            std::this_thread::sleep_for(std::min<Clock::duration>(left, 50ms));
        }
        const json chunks = spec_.value("chunks", json::array());
        const std::string then = spec_.value("then", "live");
        last_write_ = Clock::now();
        if (index_ >= chunks.size() && then == "repeat" && !chunks.empty()) index_ = 0;
        if (index_ < chunks.size()) {
            const json& chunk = chunks[index_++];
            std::string text = chunk.is_string() ? chunk.get<std::string>() : chunk.dump() + "\n";
            return sink.write(text.data(), text.size());
        }
        if (then == "stall") return true;
        if (then == "close") {
            sink.done();
            return true;
        }
        std::string line = live_line().dump() + "\n";
        return sink.write(line.data(), line.size());
    }

private:
    static json current_spec() {
        json control = read_control();
        auto t = control.find("traffic");
        return t != control.end() && t->is_object() ? *t : json::object();
    }

    json live_line() {
        auto now = Clock::now();
        std::uint64_t up = connections_.upload_total();
        std::uint64_t down = connections_.download_total();
        auto ms = std::max<std::int64_t>(
            1, std::chrono::duration_cast<std::chrono::milliseconds>(now - last_sample_).count());
        json line = {{"up", (up - last_up_) * 1000 / static_cast<std::uint64_t>(ms)},
                     {"down", (down - last_down_) * 1000 / static_cast<std::uint64_t>(ms)},
                     {"upTotal", up},
                     {"downTotal", down}};
        last_up_ = up;
        last_down_ = down;
        last_sample_ = now;
        return line;
    }

    Connections& connections_;
    json spec_ = current_spec();
    std::size_t index_ = 0;
    Clock::time_point last_write_;
    Clock::time_point last_sample_ = Clock::now();
    std::uint64_t last_up_;
    std::uint64_t last_down_;
};

class Controller {
public:
    Controller(Core& core, Connections& connections, const MixedPort& mixed)
        : core_(core), connections_(connections), mixed_(mixed) {}

    void handle(const httplib::Request& req, httplib::Response& res) {
        const std::string& target = req.target;
        auto question = target.find('?');
        std::string path = target.substr(0, question);
        json query = json::object();
        if (question != std::string::npos) {
            for (auto& [name, value] : quorvel::url::parse_form(target.substr(question + 1))) {
                if (!query.contains(name)) query[name] = value;
            }
        }
        auto segments = path_segments(path);
        json entry = {{"kind", "controller"}, {"method", req.method}, {"path", path},
                      {"segments", segments}, {"query", query}};
        std::optional<json> body;
        if (!req.body.empty()) {
            json parsed = json::parse(req.body, nullptr, false);
            if (parsed.is_discarded()) {
                entry["body_invalid"] = true;
            } else {
                body = parsed;
                entry["body"] = redact(parsed);
            }
        }

        const std::string& secret = core_.config().secret;
        if (!secret.empty()) {
            std::string header = req.get_header_value("Authorization");
            auto space = header.find(' ');
            bool ok = space != std::string::npos && header.substr(0, space) == "Bearer" &&
                      constant_time_equal(header.substr(space + 1), secret);
            entry["auth"] = header.empty() ? "missing" : (ok ? "ok" : "wrong");
            if (!ok) {
                answer_error(res, 401, "Unauthorized");
                finish(entry, res);
                return;
            }
        }

        if (auto fault = fault_for(req.method, path)) {
            entry["fault"] = *fault;
            if (auto d = fault->find("delay_ms"); d != fault->end() && d->is_number_integer()) sleep_ms(*d);
            if (auto s = fault->find("status"); s != fault->end() && s->is_number_integer()) {
                res.status = s->get<int>();
                auto b = fault->find("body");
                std::string text = b == fault->end() ? json{{"message", "stand-in fault"}}.dump()
                                                     : (b->is_string() ? b->get<std::string>() : b->dump());
                if (res.status != 204) res.set_content(text, "application/json; charset=utf-8");
                finish(entry, res);
                return;
            }
        }

        dispatch(req.method, segments, query, req.body.empty() ? std::optional<json>(json()) : body, res);
        finish(entry, res);
    }

private:
    static void finish(json& entry, const httplib::Response& res) {
        entry["status"] = res.status;
        journal(entry);
    }

    // `body` is null for an empty body and empty for one that is not JSON.
    void dispatch(const std::string& method, const std::vector<std::string>& s, const json& query,
                  const std::optional<json>& body, httplib::Response& res) {
        auto is = [&](std::initializer_list<const char*> path) {
            if (path.size() != s.size()) return false;
            std::size_t i = 0;
            for (const char* p : path) {
                if (*p != '*' && s[i] != p) return false;
                ++i;
            }
            return true;
        };
        auto reply = [&](const Answer& a) {
            if (a.status == 204) res.status = 204;
            else answer_error(res, a.status, a.message);
        };
        if (s.empty() && method == "GET") return answer_json(res, 200, json{{"hello", "mihomo"}});
        if (is({"version"}) && method == "GET") {
            return answer_json(res, 200, json{{"meta", true}, {"version", "stand-in"}});
        }
        if (is({"configs"}) && method == "GET") {
            json configs = core_.configs_json(mixed_.port());
            // Run-time overrides, for a core that reports something unexpected.
            json control = read_control();
            if (auto o = control.find("configs"); o != control.end() && o->is_object()) configs.merge_patch(*o);
            return answer_json(res, 200, configs);
        }
        if (is({"configs"}) && method == "PATCH") {
            if (!body) return answer_error(res, 400, "Body invalid");
            return reply(core_.patch_configs(*body));
        }
        if (is({"proxies"}) && method == "GET") return answer_json(res, 200, core_.proxies_json());
        if (is({"proxies", "*"}) && method == "GET") {
            auto entry = core_.proxy_json(s[1]);
            if (!entry) return answer_error(res, 404, "Resource not found");
            return answer_json(res, 200, *entry);
        }
        if (is({"proxies", "*"}) && method == "PUT") {
            if (!body || !body->is_object() || !body->contains("name") || !(*body)["name"].is_string()) {
                if (!core_.proxy_json(s[1])) return answer_error(res, 404, "Resource not found");
                return answer_error(res, 400, "Body invalid");
            }
            return reply(core_.select(s[1], (*body)["name"].get<std::string>()));
        }
        if (is({"proxies", "*", "delay"}) && method == "GET") return delay(s[1], query, res);
        if (is({"connections"}) && method == "GET") return answer_json(res, 200, connections_.list());
        if (is({"connections"}) && method == "DELETE") {
            connections_.close_all();
            res.status = 204;
            return;
        }
        if (is({"connections", "*"}) && method == "DELETE") {
            connections_.close(s[1]);
            res.status = 204;
            return;
        }
        if (is({"traffic"}) && method == "GET") {
            auto stream = std::make_shared<TrafficStream>(connections_);
            res.status = 200;
            res.set_chunked_content_provider("application/json",
                                             [stream](std::size_t, httplib::DataSink& sink) { return stream->next(sink); });
            return;
        }
        res.status = 404;
        res.set_content("404 page not found\n", "text/plain; charset=utf-8");
    }

    void delay(const std::string& name, const json& query, httplib::Response& res) {
        // The core finds the proxy first, then reads the time-out as a signed
        // 16-bit decimal number, and only then tries the URL: an empty one
        // fails like an unreachable one.
        auto probe = core_.probe(name);
        if (!probe) return answer_error(res, 404, "Resource not found");
        auto timeout = parse_int16(query.value("timeout", ""));
        if (!timeout) return answer_error(res, 400, "Body invalid");
        if (query.value("url", "").empty() || probe->fail) {
            return answer_error(res, 503, "An error occurred in the delay test");
        }
        std::int64_t d = probe->delay.value_or(kDefaultDelay);
        if (d >= *timeout) {
            sleep_ms(std::max<std::int64_t>(0, *timeout));
            return answer_error(res, 504, "Timeout");
        }
        sleep_ms(d);
        answer_json(res, 200, json{{"delay", d}});
    }

    Core& core_;
    Connections& connections_;
    const MixedPort& mixed_;
};

}  // namespace

std::vector<std::string> path_segments(const std::string& path) {
    std::vector<std::string> out;
    std::size_t start = path.empty() || path.front() != '/' ? 0 : 1;
    if (start >= path.size()) return out;
    while (true) {
        auto slash = path.find('/', start);
        out.push_back(quorvel::url::percent_decode(path.substr(start, slash == std::string::npos ? std::string::npos
                                                                                                : slash - start)));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    // A trailing slash names the same resource.
    if (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

std::uint16_t start_controller(const Endpoint& at, Core& core, Connections& connections, const MixedPort& mixed) {
    // Lives as long as the process.
    auto* server = new httplib::Server;
    auto* controller = new Controller(core, connections, mixed);
    server->new_task_queue = [] { return new ThreadPerTask; };
    auto handler = [controller](const httplib::Request& req, httplib::Response& res) { controller->handle(req, res); };
    const char* any = R"([\s\S]*)";
    server->Get(any, handler);
    server->Put(any, handler);
    server->Patch(any, handler);
    server->Delete(any, handler);
    server->Post(any, handler);
    // The stand-in never listens beyond loopback, whatever the address asks.
    std::string host = is_loopback_host(at.host) && at.host != "localhost" ? at.host : "127.0.0.1";
    int port = at.port;
    if (port == 0) {
        port = server->bind_to_any_port(host);
        if (port < 0) return 0;
    } else if (!server->bind_to_port(host, port)) {
        return 0;
    }
    std::thread([server] { server->listen_after_bind(); }).detach();
    return static_cast<std::uint16_t>(port);
}

}  // namespace standin
