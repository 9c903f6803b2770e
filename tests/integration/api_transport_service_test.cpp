// The service API transport end to end: the api_transport command against a
// loopback fake service, directly and through worker cores of the stand-in
// core, with the policy discovery, its cache and the health test.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "api_commands.hpp"
#include "monitor.hpp"
#include "api_transport.hpp"
#include "fake_service.hpp"
#include "harness_process.hpp"
#include "node_link.hpp"
#include "stand_in_core.hpp"
#include "temp_dir.hpp"
#include "yaml.hpp"

namespace quorvel {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kToken = "map-token-1";

std::string policy_text(bool enabled, std::optional<std::string> node_input, std::uint64_t revision) {
    json doc = {{"enabled", enabled}, {"revision", revision}};
    doc["node_input"] = node_input ? json(*node_input) : json(nullptr);
    return doc.dump();
}

const std::string kNode = "socks5://exit.example:1080";

std::vector<std::uint8_t> bytes_of(const json& list) { return list.get<std::vector<std::uint8_t>>(); }

unsigned file_mode(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

// A clock the test moves by hand; the wall clock follows the same offset.
struct ManualClock {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::uint64_t unix_start = 1'700'000'000;
    std::shared_ptr<std::atomic<std::int64_t>> offset = std::make_shared<std::atomic<std::int64_t>>(0);
    TransportClock clock() const {
        auto o = offset;
        auto s = start;
        auto u = unix_start;
        return TransportClock{[o, s] { return s + std::chrono::seconds(o->load()); },
                              [o, u] { return u + static_cast<std::uint64_t>(o->load()); }};
    }
    void advance(std::chrono::seconds by) const { offset->fetch_add(by.count()); }
};

class ApiTransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::write_file(dir_ / "hosts.json", json{{test::kServiceName, "127.0.0.1"}}.dump());
        ::setenv("QUORVEL_STAND_IN_HOSTS", (dir_ / "hosts.json").c_str(), 1);
        ::setenv("QUORVEL_STAND_IN_JOURNAL", (dir_ / "journal.jsonl").c_str(), 1);
        ::unsetenv("QUORVEL_STAND_IN_CONTROL");
        options_.extra_ca_file = test::test_certificates().ca_file().string();
        options_.connect_to = {service_.connect_to()};
        set_transport_test_options(options_);
        make_transport(test::stand_in_core_path());
    }
    void TearDown() override {
        if (auto lock = transport_->lock()) (*lock)->shutdown();
        set_transport_test_options({});
    }

    void make_transport(const std::string& core) {
        if (transport_) {
            if (auto lock = transport_->lock()) (*lock)->shutdown();
        }
        transport_ = std::make_unique<SharedTransport>(core, folder().string(), clock_.clock());
    }
    fs::path folder() const { return dir_ / "api-transport"; }

    Result<json> call(std::string_view op, const json& args = nullptr) { return api_transport(*transport_, op, args); }
    json ok(std::string_view op, const json& args = nullptr) {
        auto reply = call(op, args);
        EXPECT_TRUE(reply.has_value()) << op << " " << args.dump() << ": " << reply.error();
        return reply.value_or(json());
    }
    std::string error(std::string_view op, const json& args = nullptr) {
        auto reply = call(op, args);
        EXPECT_FALSE(reply.has_value()) << op << " " << args.dump() << " gave " << reply.value_or(json()).dump();
        return reply.has_value() ? std::string() : reply.error();
    }
    json configure(const std::string& origin, bool force = false, const std::string& token = kToken) {
        return ok("configure", {{"origin", origin}, {"map_token", token}, {"force", force}});
    }
    json fetch_args(const std::string& origin, const std::string& path, json extra = json::object()) {
        json args = {{"origin", origin}, {"map_token", kToken}, {"path", path}, {"headers", json::object()}};
        args.update(extra);
        return args;
    }
    std::vector<json> journal(const std::string& kind) const {
        std::vector<json> out;
        std::string text;
        try {
            text = test::read_file(dir_ / "journal.jsonl");
        } catch (...) {
            return out;
        }
        std::size_t start = 0;
        while (start < text.size()) {
            auto end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            auto line = json::parse(text.substr(start, end - start), nullptr, false);
            if (!line.is_discarded() && line.value("kind", "") == kind) out.push_back(line);
            start = end + 1;
        }
        return out;
    }
    // The transport switched on and aimed at the named (not loopback) origin
    // with a policy that asks for the worker.
    void use_worker(const std::string& node = kNode) {
        service_.set_policy(200, policy_text(true, node, 7));
        ok("enable", {{"enabled", true}});
        configure(service_.named_origin(), true);
    }

    test::TempDir dir_;
    test::FakeService service_;
    TransportTestOptions options_;
    ManualClock clock_;
    std::unique_ptr<SharedTransport> transport_;
};

// ---- relay -----------------------------------------------------------------------

TEST_F(ApiTransportTest, DirectRelayCarriesTheRequestAsTheUiBuiltIt) {
    const json status = configure(service_.origin());
    EXPECT_EQ(status, (json{{"revision", nullptr}, {"cached", false}, {"enabled", false}, {"configured", false},
                            {"active", false}, {"available", false}, {"bypassed", true}}));

    const json reply = ok("fetch", fetch_args(service_.origin(), "/echo/a%20b?x=1&y=two",
                                              {{"method", "PUT"},
                                               {"headers",
                                                {{"X-Map-Token", kToken},
                                                 {"Content-Type", "text/plain"},
                                                 {"X-Empty", ""},
                                                 {"Host", "evil.example"},
                                                 {"CONNECTION", "close"},
                                                 {"content-length", "99"},
                                                 {"Proxy-Connection", "keep-alive"},
                                                 {"proxy-AUTHORIZATION", "Basic eDp5"}}},
                                               {"body", {0, 1, 255, 10}}}));
    EXPECT_EQ(reply["status"], 200);
    EXPECT_EQ(reply["headers"]["x-echo-method"], "PUT");
    EXPECT_EQ(bytes_of(reply["body"]), (std::vector<std::uint8_t>{0, 1, 255, 10}));

    const auto arrived = service_.last("/echo/a b");
    EXPECT_EQ(arrived.method, "PUT");
    EXPECT_EQ(arrived.target, "/echo/a%20b?x=1&y=two");
    EXPECT_EQ(arrived.body, std::string("\x00\x01\xff\n", 4));
    EXPECT_EQ(arrived.header("x-map-token"), kToken);
    EXPECT_EQ(arrived.header("content-type"), "text/plain");
    EXPECT_EQ(arrived.header("host"), "127.0.0.1:" + std::to_string(service_.port()));
    EXPECT_EQ(arrived.header("content-length"), "4");
    for (const char* absent : {"accept", "expect", "proxy-connection", "proxy-authorization", "user-agent"}) {
        EXPECT_FALSE(arrived.header(absent).has_value()) << absent;
    }
    EXPECT_NE(arrived.header("connection"), "close");

    // No method means GET; no body means none, and no content type is added.
    const json get = ok("fetch", fetch_args(service_.origin(), "/echo", {{"method", 7}}));
    EXPECT_EQ(get["headers"]["x-echo-method"], "GET");
    const auto plain = service_.last("/echo");
    EXPECT_FALSE(plain.header("content-type").has_value());
    EXPECT_FALSE(plain.header("content-length").has_value());

    // An empty list is a present, empty body.
    ok("fetch", fetch_args(service_.origin(), "/echo", {{"method", "POST"}, {"body", json::array()}}));
    EXPECT_EQ(service_.last("/echo").header("content-length"), "0");
}

TEST_F(ApiTransportTest, AnswersReturnAsTheyAreWhateverTheirStatus) {
    configure(service_.origin());
    struct Case {
        const char* what;
        test::ScriptedAnswer answer;
        json expected_headers;  // subset
        std::vector<const char*> missing;
    };
    const std::vector<Case> cases = {
        {"redirect not followed", {302, {{"Location", "/elsewhere"}}, "moved"}, {{"location", "/elsewhere"}}, {}},
        {"server error", {500, {}, R"({"error":"boom"})"}, json::object(), {}},
        {"two cookies keep the last", {200, {{"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}}, "x"}, {{"set-cookie", "b=2"}}, {}},
        {"non-ASCII value left out", {200, {{"X-Latin", "caf\xc3\xa9"}, {"X-Tab", "a\tb"}}, "x"}, {{"x-tab", "a\tb"}}, {"x-latin"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        service_.set_answer(c.answer);
        const json reply = ok("fetch", fetch_args(service_.origin(), "/answer"));
        EXPECT_EQ(reply["status"], c.answer.status);
        const std::string body(reinterpret_cast<const char*>(bytes_of(reply["body"]).data()), reply["body"].size());
        EXPECT_EQ(body, c.answer.body);
        for (auto it = c.expected_headers.begin(); it != c.expected_headers.end(); ++it) {
            EXPECT_EQ(reply["headers"].value(it.key(), ""), it.value());
        }
        for (const char* name : c.missing) EXPECT_FALSE(reply["headers"].contains(name)) << name;
    }
    EXPECT_EQ(service_.count("/elsewhere"), 0u);

    const json head = ok("fetch", fetch_args(service_.origin(), "/echo", {{"method", "HEAD"}}));
    EXPECT_EQ(head["status"], 200);
    EXPECT_EQ(head["body"], json::array());
}

TEST_F(ApiTransportTest, BodiesUpTo8MiBPassAndOneByteMoreGivesItsCode) {
    Result<ApiRoute> route = fail("");
    {
        auto lock = transport_->lock();
        ASSERT_TRUE((*lock)->configure(service_.origin(), kToken));
        route = (*lock)->choose_route("/echo");
    }
    ASSERT_TRUE(route.has_value());
    const std::string full(kMaxRelayBody, 'b');
    auto echoed = ApiTransport::relay(*route, "POST", {}, full);
    ASSERT_TRUE(echoed.has_value()) << echoed.error();
    EXPECT_EQ(echoed->body.size(), kMaxRelayBody);
    EXPECT_EQ(echoed->body, full);

    const std::size_t before = service_.count("/echo");
    auto too_big = ApiTransport::relay(*route, "POST", {}, full + "b");
    ASSERT_FALSE(too_big.has_value());
    EXPECT_EQ(too_big.error(), "API_PROXY_REQUEST_INVALID");
    EXPECT_EQ(service_.count("/echo"), before);

    service_.set_answer({200, {}, full + "b", "application/octet-stream"});
    {
        auto lock = transport_->lock();
        route = (*lock)->choose_route("/answer");
    }
    auto answer = ApiTransport::relay(*route, "GET", {}, std::nullopt);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "API_PROXY_RESPONSE_TOO_LARGE");
}

TEST_F(ApiTransportTest, HeadersThatCouldWriteOwnLinesNeverReachTheWire) {
    configure(service_.origin());
    const std::vector<json> bad = {
        {{"X-A", "a\r\nInjected: 1"}}, {{"X-A", "a\nb"}}, {{"X-A", std::string("a\0b", 3)}},
        {{"Bad Name", "v"}},           {{"X:Colon", "v"}}, {{"", "v"}},
    };
    for (const auto& headers : bad) {
        EXPECT_EQ(error("fetch", fetch_args(service_.origin(), "/echo", {{"headers", headers}})), "API_PROXY_REQUEST_INVALID")
            << headers.dump();
    }
    EXPECT_EQ(service_.count("/echo"), 0u);
}

TEST_F(ApiTransportTest, CommandArgumentsAreCheckedInTheirOrder) {
    const std::string origin = service_.origin();
    EXPECT_EQ(error("fetch", fetch_args(origin, "/echo")), "API_PROXY_CONFIG_UNAVAILABLE");
    EXPECT_EQ(error("test", {{"origin", origin}, {"map_token", kToken}}), "API_PROXY_CONFIG_UNAVAILABLE");
    EXPECT_EQ(error("configure"), "API_PROXY_REQUEST_INVALID");
    configure(origin);

    struct Case {
        std::string op;
        json args;
        std::string code;
    };
    const std::vector<Case> cases = {
        {"Status", nullptr, "API_PROXY_REQUEST_INVALID"},
        {"FETCH", fetch_args(origin, "/echo"), "API_PROXY_REQUEST_INVALID"},
        {"fetch", fetch_args(origin, "/echo", {{"headers", nullptr}}), "API_PROXY_REQUEST_INVALID"},
        {"fetch", fetch_args("nonsense", "/echo", {{"headers", json::array()}}), "API_PROXY_REQUEST_INVALID"},
        {"fetch", fetch_args(origin, "/echo", {{"headers", {{"X-N", 1}}}}), "API_PROXY_REQUEST_INVALID"},
        {"fetch", [&] { auto a = fetch_args(origin, "/echo"); a.erase("headers"); return a; }(), "API_PROXY_REQUEST_INVALID"},
        {"fetch", fetch_args(origin, "/echo", {{"body", {256}}}), "API_PROXY_REQUEST_INVALID"},
        {"fetch", fetch_args(origin, "/echo", {{"body", {-1}}}), "API_PROXY_REQUEST_INVALID"},
        {"fetch", fetch_args(origin, "/echo", {{"body", {1.5}}}), "API_PROXY_REQUEST_INVALID"},
        {"fetch", fetch_args(origin, "/echo", {{"body", "text"}}), "API_PROXY_REQUEST_INVALID"},
        {"fetch", fetch_args(origin, "/echo", {{"map_token", 5}}), "API_PROXY_REQUEST_INVALID"},
        {"fetch", fetch_args(origin, "/echo", {{"map_token", "other"}}), "API_PROXY_CONFIG_UNAVAILABLE"},
        {"fetch", fetch_args("ftp://127.0.0.1/", "/echo"), "API_PROXY_ORIGIN_INVALID"},
        {"fetch", fetch_args(origin, "/echo", {{"path", 3}}), "API_PROXY_ORIGIN_INVALID"},
        {"fetch", fetch_args(origin, "//echo"), "API_PROXY_ORIGIN_INVALID"},
        {"fetch", fetch_args(origin, "/echo", {{"method", "get"}}), "API_PROXY_REQUEST_INVALID"},
        {"fetch", fetch_args(origin, "/echo", {{"method", "TRACE"}}), "API_PROXY_REQUEST_INVALID"},
        {"fetch", fetch_args(origin, "/echo", {{"method", ""}}), "API_PROXY_REQUEST_INVALID"},
        {"test", {{"origin", origin}, {"map_token", kToken}}, "API_PROXY_LOCAL_ORIGIN"},
        {"enable", {{"enabled", "true"}}, "API_PROXY_REQUEST_INVALID"},
        {"enable", nullptr, "API_PROXY_REQUEST_INVALID"},
        {"configure", {{"origin", origin}}, "API_PROXY_REQUEST_INVALID"},
        {"configure", {{"origin", "http://api.example"}, {"map_token", kToken}}, "API_PROXY_ORIGIN_INVALID"},
    };
    for (const auto& c : cases) EXPECT_EQ(error(c.op, c.args), c.code) << c.op << " " << c.args.dump();
    EXPECT_EQ(service_.count("/echo"), 0u);

    for (const json& args : {json(nullptr), json("x"), json::array({1}), json::object()}) {
        EXPECT_EQ(ok("status", args).size(), 7u);
    }
    // A poisoned transport answers every operation with one code, except a
    // fetch whose headers are malformed.
    transport_->poison();
    EXPECT_EQ(error("status"), "API_PROXY_TRANSPORT_FAILED");
    EXPECT_EQ(error("nonsense"), "API_PROXY_TRANSPORT_FAILED");
    EXPECT_EQ(error("fetch", fetch_args(origin, "/echo")), "API_PROXY_TRANSPORT_FAILED");
    EXPECT_EQ(error("fetch", fetch_args(origin, "/echo", {{"headers", nullptr}})), "API_PROXY_REQUEST_INVALID");
    transport_ = std::make_unique<SharedTransport>(test::stand_in_core_path(), folder().string(), clock_.clock());
}

// ---- switch, configuration and route --------------------------------------------------

TEST_F(ApiTransportTest, FlagFileCountsOnlyForExactlyTrue) {
    for (const auto& [content, on] : std::vector<std::pair<std::string, bool>>{
             {"true", true}, {"true\n", false}, {" true", false}, {"TRUE", false}, {"false", false}, {"", false}}) {
        fs::create_directories(folder());
        test::write_file(folder() / "enabled", content);
        ApiTransport transport(test::stand_in_core_path(), folder().string());
        EXPECT_EQ(transport.enabled(), on) << content;
    }
    fs::remove_all(folder());
    EXPECT_FALSE(ApiTransport(test::stand_in_core_path(), folder().string()).enabled());

    make_transport(test::stand_in_core_path());
    EXPECT_EQ(ok("enable", {{"enabled", true}})["enabled"], true);
    EXPECT_EQ(test::read_file(folder() / "enabled"), "true");
    EXPECT_EQ(file_mode(folder() / "enabled"), 0600u);
    EXPECT_EQ(file_mode(folder()), 0700u);
    EXPECT_EQ(ok("enable", {{"enabled", false}})["enabled"], false);
    EXPECT_EQ(test::read_file(folder() / "enabled"), "false");

    // A flag that cannot be replaced: switching on fails and stays off.
    fs::remove(folder() / "enabled");
    fs::create_directories(folder() / "enabled" / "blocker");
    EXPECT_EQ(error("enable", {{"enabled", true}}), "API_PROXY_SAVE_FAILED");
    EXPECT_EQ(ok("status")["enabled"], false);
    for (const auto& entry : fs::directory_iterator(folder())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("enabled-")) << entry.path();
    }
}

TEST_F(ApiTransportTest, RouteFollowsSwitchPolicyAndOrigin) {
    const std::string named = service_.named_origin();
    // On, policy unknown (the endpoint fails), not loopback: nothing goes out.
    service_.set_policy(500, "{}");
    ok("enable", {{"enabled", true}});
    EXPECT_EQ(error("configure", {{"origin", named}, {"map_token", kToken}}), "API_PROXY_CONFIG_UNAVAILABLE");
    EXPECT_EQ(error("fetch", fetch_args(named, "/echo")), "API_PROXY_CONFIG_UNAVAILABLE");
    // On, policy unknown, loopback: direct.
    configure(service_.origin());
    EXPECT_EQ(ok("fetch", fetch_args(service_.origin(), "/echo"))["status"], 200);

    // The endpoint not deployed: a known, disabled policy; direct.
    service_.set_policy(404, "");
    const json status = configure(named, true);
    EXPECT_EQ(status["revision"], 0);
    EXPECT_EQ(status["available"], false);
    EXPECT_EQ(status["configured"], false);
    EXPECT_EQ(status["bypassed"], false);
    EXPECT_EQ(ok("fetch", fetch_args(named, "/echo"))["status"], 200);
    EXPECT_EQ(service_.last("/echo").header("host"), std::string(test::kServiceName) + ":" + std::to_string(service_.port()));
    EXPECT_TRUE(journal("start").empty());
}

TEST_F(ApiTransportTest, SameOriginWrittenDifferentlyResetsNothing) {
    use_worker();
    ok("fetch", fetch_args(service_.named_origin(), "/echo"));
    ASSERT_EQ(ok("status")["active"], true);
    const std::string variant = "HTTPS://API.Service.TEST:" + std::to_string(service_.port()) + "/";
    configure(variant);
    EXPECT_EQ(ok("status")["active"], true);
    EXPECT_EQ(ok("fetch", fetch_args(variant, "/echo"))["status"], 200);
    // A new token alone is a new deployment: the worker stops and the policy
    // is looked up for the new pair (nothing cached for it).
    ok("configure", {{"origin", variant}, {"map_token", "other"}});
    {
        auto lock = transport_->lock();
        EXPECT_FALSE((*lock)->worker_job());
    }
}

// ---- worker ---------------------------------------------------------------------------

TEST_F(ApiTransportTest, EnabledPolicySendsRequestsThroughTheWorker) {
    use_worker();
    json status = ok("status");
    EXPECT_EQ(status["available"], true);
    EXPECT_EQ(status["configured"], true);
    EXPECT_EQ(status["revision"], 7);
    EXPECT_EQ(status["active"], false);
    EXPECT_EQ(file_mode(folder() / "policy.json"), 0600u);

    const json reply = ok("fetch", fetch_args(service_.named_origin(), "/echo?via=worker", {{"method", "POST"}, {"body", {104, 105}}}));
    EXPECT_EQ(reply["status"], 200);
    EXPECT_EQ(bytes_of(reply["body"]), (std::vector<std::uint8_t>{104, 105}));
    const auto arrived = service_.last("/echo");
    EXPECT_EQ(arrived.body, "hi");
    EXPECT_FALSE(arrived.header("proxy-authorization").has_value());
    // The proxy's CONNECT answer does not show among the relayed headers.
    EXPECT_FALSE(reply["headers"].contains("proxy-agent"));

    const auto starts = journal("start");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_FALSE(fs::exists(starts[0]["config"].get<std::string>()));
    const auto proxied = journal("proxy");
    ASSERT_FALSE(proxied.empty());
    EXPECT_EQ(proxied.back()["inbound"], "connect");
    EXPECT_EQ(proxied.back()["target"], std::string(test::kServiceName) + ":" + std::to_string(service_.port()));
    EXPECT_EQ(proxied.back()["user"], "internal");
    EXPECT_EQ(proxied.back()["outcome"], "connected");
    EXPECT_EQ(ok("status")["active"], true);

    // Switched off, even when the flag cannot be written: the worker stops at
    // once and requests go direct.
    fs::remove(folder() / "enabled");
    fs::create_directories(folder() / "enabled" / "blocker");
    EXPECT_EQ(error("enable", {{"enabled", false}}), "API_PROXY_SAVE_FAILED");
    status = ok("status");
    EXPECT_EQ(status["active"], false);
    EXPECT_EQ(status["enabled"], false);
    const pid_t pid = starts[0]["pid"].get<pid_t>();
    for (int i = 0; i < 200 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_NE(::kill(pid, 0), 0);
    const std::size_t before = journal("proxy").size();
    EXPECT_EQ(ok("fetch", fetch_args(service_.named_origin(), "/echo"))["status"], 200);
    EXPECT_EQ(journal("proxy").size(), before);
}

TEST_F(ApiTransportTest, WorkerConfigurationDemandsThePasswordFromEveryone) {
    auto node = parse_node_link(kNode);
    ASSERT_TRUE(node.has_value());
    CoreController controller;
    controller.secret = "11111111-2222-4333-8444-555555555555";
    controller.controller_port = 40001;
    controller.mixed_port = 40002;
    WorkerSpec spec{test::stand_in_core_path(), *node, (dir_ / "w").string(), false};
    auto text = worker_config(spec, controller, "0123456789abcdef0123456789abcdef");
    ASSERT_TRUE(text.has_value()) << text.error();
    auto doc = yaml::parse(*text);
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(doc->get("mode")->as_string(), "global");
    EXPECT_EQ(doc->get("mixed-port")->as_int(), 40002);
    EXPECT_TRUE(doc->get("skip-auth-prefixes")->is_sequence());
    EXPECT_TRUE(doc->get("skip-auth-prefixes")->items().empty());
    const auto& auth = doc->get("authentication")->items();
    ASSERT_EQ(auth.size(), 1u);
    EXPECT_EQ(auth[0].as_string(), "internal:0123456789abcdef0123456789abcdef");
}

TEST_F(ApiTransportTest, ConcurrentRequestsShareOneWorkerStart) {
    use_worker();
    std::vector<std::future<Result<json>>> calls;
    for (int i = 0; i < 4; ++i) {
        calls.push_back(std::async(std::launch::async, [&] { return call("fetch", fetch_args(service_.named_origin(), "/echo")); }));
    }
    for (auto& c : calls) {
        auto reply = c.get();
        ASSERT_TRUE(reply.has_value()) << reply.error();
        EXPECT_EQ((*reply)["status"], 200);
    }
    EXPECT_EQ(journal("start").size(), 1u);
}

TEST_F(ApiTransportTest, DeadOrFailedWorkerIsReplacedByTheNextRequest) {
    use_worker();
    ok("fetch", fetch_args(service_.named_origin(), "/echo"));
    auto starts = journal("start");
    ASSERT_EQ(starts.size(), 1u);
    ::kill(starts[0]["pid"].get<pid_t>(), SIGKILL);
    bool inactive = false;
    for (int i = 0; i < 200 && !inactive; ++i) {
        inactive = ok("status")["active"] == false;
        if (!inactive) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(inactive);
    EXPECT_EQ(ok("fetch", fetch_args(service_.named_origin(), "/echo"))["status"], 200);
    EXPECT_EQ(journal("start").size(), 2u);

    // A core that cannot start fails every waiter with one code.
    make_transport("/bin/false");
    use_worker();
    EXPECT_EQ(error("fetch", fetch_args(service_.named_origin(), "/echo")), "API_PROXY_START_FAILED");
    EXPECT_EQ(error("fetch", fetch_args(service_.named_origin(), "/echo")), "API_PROXY_START_FAILED");
    EXPECT_EQ(ok("status")["active"], false);
}

TEST_F(ApiTransportTest, UnparseableDescriptionIsConfiguredButInvalid) {
    use_worker("wireguard://k@h.example:1");
    const json status = ok("status");
    EXPECT_EQ(status["configured"], true);
    EXPECT_EQ(status["available"], true);
    EXPECT_EQ(error("fetch", fetch_args(service_.named_origin(), "/echo")), "API_PROXY_CONFIG_INVALID");
    EXPECT_EQ(error("test", {{"origin", service_.named_origin()}, {"map_token", kToken}}), "API_PROXY_CONFIG_INVALID");
}

// ---- discovery -----------------------------------------------------------------------

TEST_F(ApiTransportTest, ConfigureFetchesAtMostOnceAMinuteUnlessForced) {
    service_.set_policy(200, policy_text(false, std::nullopt, 3));
    ok("enable", {{"enabled", true}});
    const std::string named = service_.named_origin();
    EXPECT_EQ(configure(named)["revision"], 3);
    EXPECT_EQ(service_.count("/_proxy/app-transport"), 1u);
    EXPECT_EQ(service_.last("/_proxy/app-transport").header("x-map-token"), kToken);
    clock_.advance(59s);
    configure(named);
    EXPECT_EQ(service_.count("/_proxy/app-transport"), 1u);
    clock_.advance(1s);
    configure(named);
    EXPECT_EQ(service_.count("/_proxy/app-transport"), 2u);
    configure(named, true);
    EXPECT_EQ(service_.count("/_proxy/app-transport"), 3u);

    // Switched off or local: no fetch unless forced.
    ok("enable", {{"enabled", false}});
    clock_.advance(120s);
    configure(named);
    configure(service_.origin());
    EXPECT_EQ(service_.count("/_proxy/app-transport"), 3u);
    configure(service_.origin(), true);
    EXPECT_EQ(service_.count("/_proxy/app-transport"), 4u);
}

TEST_F(ApiTransportTest, ConcurrentConfiguresShareOneFetch) {
    service_.set_policy({200, {}, policy_text(false, std::nullopt, 5), "application/json", 300ms});
    ok("enable", {{"enabled", true}});
    auto a = std::async(std::launch::async, [&] { return call("configure", {{"origin", service_.named_origin()}, {"map_token", kToken}}); });
    auto b = std::async(std::launch::async, [&] { return call("configure", {{"origin", service_.named_origin()}, {"map_token", kToken}}); });
    auto ra = a.get();
    auto rb = b.get();
    ASSERT_TRUE(ra.has_value()) << ra.error();
    ASSERT_TRUE(rb.has_value()) << rb.error();
    EXPECT_EQ((*ra)["revision"], 5);
    EXPECT_EQ((*rb)["revision"], 5);
    EXPECT_EQ(service_.count("/_proxy/app-transport"), 1u);
}

TEST_F(ApiTransportTest, UnreachableServiceBacksOffAndKeepsACachedPolicy) {
    const std::uint16_t closed = test::closed_loopback_port();
    const std::string origin = std::string("https://") + test::kServiceName + ":" + std::to_string(closed);
    options_.connect_to.push_back(std::string(test::kServiceName) + ":" + std::to_string(closed) + ":127.0.0.1:" +
                                  std::to_string(closed));
    set_transport_test_options(options_);
    ok("enable", {{"enabled", true}});
    for (const int delay : {5, 10, 20, 40, 60, 60}) {
        EXPECT_EQ(error("configure", {{"origin", origin}, {"map_token", kToken}}), "API_PROXY_CONFIG_UNAVAILABLE");
        auto lock = transport_->lock();
        const auto wait = *(*lock)->retry_after() - clock_.clock().monotonic();
        EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(wait).count(), delay);
        const auto attempts = (*lock)->attempts();
        lock.reset();
        // Inside the delay: the same answer, no new attempt.
        EXPECT_EQ(error("configure", {{"origin", origin}, {"map_token", kToken}}), "API_PROXY_CONFIG_UNAVAILABLE");
        EXPECT_EQ((*transport_->lock())->attempts(), attempts);
        clock_.advance(std::chrono::seconds(delay));
    }

    // A policy saved for this deployment carries the transport meanwhile.
    auto parsed = parse_api_origin(origin);
    ASSERT_TRUE(save_cached_policy(folder().string(), *parsed, kToken, Policy{false, std::nullopt, 9},
                                   clock_.clock().unix_seconds()));
    make_transport(test::stand_in_core_path());
    const json status = configure(origin);
    EXPECT_EQ(status["cached"], true);
    EXPECT_EQ(status["revision"], 9);
    // The route is the cached policy's (direct), so the request is tried.
    EXPECT_EQ(error("fetch", fetch_args(origin, "/echo")), "API_PROXY_REQUEST_FAILED");
}

TEST_F(ApiTransportTest, PolicyAnswersAreCheckedAndRefusalsDropTheCache) {
    const std::string origin = service_.origin();
    const std::string long_input = std::string(kMaxNodeInput - kNode.size(), ' ') + kNode;
    struct Case {
        const char* what;
        int status;
        std::string body;
        std::optional<std::string> code;  // none: accepted
    };
    std::string padded = policy_text(false, std::nullopt, 1);
    padded += std::string(kMaxPolicyBytes - padded.size(), ' ');
    const std::vector<Case> cases = {
        {"64 KiB exactly", 200, padded, std::nullopt},
        {"one byte more", 200, padded + " ", "API_PROXY_CONFIG_INVALID"},
        {"node_input at its limit", 200, policy_text(true, long_input, 2), std::nullopt},
        {"node_input one byte more", 200, policy_text(true, " " + long_input, 2), "API_PROXY_CONFIG_INVALID"},
        {"blank node_input when enabled", 200, policy_text(true, " \n ", 2), "API_PROXY_CONFIG_INVALID"},
        // Ideographic and no-break spaces are as blank to the description parser.
        {"Unicode-blank node_input when enabled", 200, policy_text(true, "\xe3\x80\x80\xc2\xa0\t", 2),
         "API_PROXY_CONFIG_INVALID"},
        {"blank node_input when disabled", 200, policy_text(false, " \n ", 2), std::nullopt},
        {"enabled without node_input", 200, policy_text(true, std::nullopt, 2), "API_PROXY_CONFIG_INVALID"},
        {"unknown key", 200, R"({"enabled":false,"revision":4,"extra":[1]})", std::nullopt},
        {"array form", 200, R"([false,null,4])", std::nullopt},
        {"no revision", 200, R"({"enabled":false})", "API_PROXY_CONFIG_INVALID"},
        {"repeated key", 200, R"({"enabled":false,"revision":1,"revision":2})", "API_PROXY_CONFIG_INVALID"},
        {"server error", 500, "{}", "API_PROXY_CONFIG_UNAVAILABLE"},
        {"redirect", 302, "", "API_PROXY_CONFIG_UNAVAILABLE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a held, cached policy.
        service_.set_policy(200, policy_text(false, std::nullopt, 77));
        configure(origin, true);
        ASSERT_TRUE(fs::exists(folder() / "policy.json"));
        service_.set_policy(c.status, c.body);
        auto reply = call("configure", {{"origin", origin}, {"map_token", kToken}, {"force", true}});
        if (!c.code) {
            ASSERT_TRUE(reply.has_value()) << reply.error();
            EXPECT_NE((*reply)["revision"], 77);
            EXPECT_TRUE(fs::exists(folder() / "policy.json"));
        } else {
            ASSERT_FALSE(reply.has_value());
            EXPECT_EQ(reply.error(), *c.code);
            EXPECT_EQ(ok("status")["revision"], nullptr);
            EXPECT_FALSE(fs::exists(folder() / "policy.json"));
        }
    }
    // Not deployed: revision 0, and the cache goes.
    service_.set_policy(200, policy_text(false, std::nullopt, 78));
    configure(origin, true);
    ASSERT_TRUE(fs::exists(folder() / "policy.json"));
    service_.set_policy(404, "");
    EXPECT_EQ(configure(origin, true)["revision"], 0);
    EXPECT_FALSE(fs::exists(folder() / "policy.json"));
}

TEST_F(ApiTransportTest, SamePolicyKeepsTheWorkerAndANewRevisionReplacesIt) {
    use_worker();
    ok("fetch", fetch_args(service_.named_origin(), "/echo"));
    configure(service_.named_origin(), true);
    EXPECT_EQ(ok("status")["active"], true);
    service_.set_policy(200, policy_text(true, kNode, 8));
    configure(service_.named_origin(), true);
    EXPECT_EQ(ok("status")["active"], false);
    ok("fetch", fetch_args(service_.named_origin(), "/echo"));
    EXPECT_EQ(journal("start").size(), 2u);
}

TEST_F(ApiTransportTest, DiscoveryOvertakenByReconfigurationIsRefused) {
    service_.set_policy({200, {}, policy_text(false, std::nullopt, 5), "application/json", 500ms});
    auto slow = std::async(std::launch::async, [&] {
        return call("configure", {{"origin", service_.origin()}, {"map_token", kToken}, {"force", true}});
    });
    for (int i = 0; i < 500 && service_.count("/_proxy/app-transport") == 0; ++i) std::this_thread::sleep_for(2ms);
    const json fresh = configure(service_.origin(), false, "other-token");
    EXPECT_EQ(fresh["revision"], nullptr);
    auto outcome = slow.get();
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), "API_PROXY_CONFIG_UNAVAILABLE");
    EXPECT_EQ(ok("status")["revision"], nullptr);
    EXPECT_FALSE(fs::exists(folder() / "policy.json"));
    EXPECT_TRUE(call("fetch", {{"origin", service_.origin()}, {"map_token", "other-token"}, {"path", "/echo"}, {"headers", json::object()}}));
}

TEST_F(ApiTransportTest, CacheServesOnlyItsDeploymentForOneDay) {
    auto origin = parse_api_origin(service_.named_origin());
    ASSERT_TRUE(origin.has_value());
    const std::uint64_t now = clock_.clock().unix_seconds();
    const Policy policy{true, kNode, 12};
    const std::string dir = folder().string();
    ASSERT_TRUE(save_cached_policy(dir, *origin, kToken, policy, now - 100));
    auto loaded = load_cached_policy(dir, *origin, kToken, now);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->policy, policy);
    EXPECT_EQ(loaded->remaining_seconds, 86300u);
    EXPECT_FALSE(load_cached_policy(dir, *origin, "other", now));
    EXPECT_FALSE(load_cached_policy(dir, *origin, kToken, now - 101));  // saved in the future
    EXPECT_EQ(load_cached_policy(dir, *origin, kToken, now - 100 + 86400)->remaining_seconds, 0u);
    EXPECT_FALSE(load_cached_policy(dir, *origin, kToken, now - 100 + 86401));

    const std::string text = test::read_file(folder() / "policy.json");
    EXPECT_EQ(text, R"({"deployment":")" + deployment_digest(*origin, kToken) + R"(","saved_at":)" +
                        std::to_string(now - 100) + R"(,"policy":{"enabled":true,"node_input":")" + kNode +
                        R"(","revision":12}})");

    // A record exactly one day old is used and expires at once.
    ASSERT_TRUE(save_cached_policy(dir, *origin, kToken, policy, now - 86400));
    EXPECT_EQ(configure(service_.named_origin())["revision"], nullptr);
    ASSERT_TRUE(save_cached_policy(dir, *origin, "t2", policy, now - 10));
    EXPECT_EQ(configure(service_.named_origin(), false, "t2")["revision"], 12);
    EXPECT_EQ(configure(service_.named_origin(), false, "t2")["cached"], false);
}

// ---- test ----------------------------------------------------------------------------

TEST_F(ApiTransportTest, TestMeasuresHealthThroughAProbeThatGoesAway) {
    service_.set_policy(200, policy_text(true, kNode, 7));
    configure(service_.named_origin(), true);  // transport off: the probe's business
    const json reply = ok("test", {{"origin", service_.named_origin()}, {"map_token", kToken}});
    EXPECT_TRUE(reply["latency"].is_number_unsigned());
    EXPECT_EQ(service_.last("/health").header("cache-control"), "no-cache, no-store");
    EXPECT_EQ(journal("start").size(), 1u);
    EXPECT_EQ(journal("proxy").back()["user"], "internal");
    for (const auto& entry : fs::directory_iterator(folder())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("probe-")) << entry.path();
    }
    EXPECT_EQ(ok("status")["enabled"], false);

    // With a main worker the test goes through it and starts nothing.
    use_worker();
    ok("fetch", fetch_args(service_.named_origin(), "/echo"));
    ok("test", {{"origin", service_.named_origin()}, {"map_token", kToken}});
    EXPECT_EQ(journal("start").size(), 2u);
}

TEST_F(ApiTransportTest, HealthAnswersDecideTheOutcome) {
    use_worker();
    ok("fetch", fetch_args(service_.named_origin(), "/echo"));
    const json args = {{"origin", service_.named_origin()}, {"map_token", kToken}};
    struct Case {
        test::ScriptedAnswer answer;
        bool healthy;
    };
    const std::vector<Case> cases = {
        {{200, {}, R"({"status":"ok","version":"1"})"}, true},
        {{200, {}, "[\"ok\"]"}, true},
        {{200, {}, "{\"status\":\"ok\"}\r\n"}, true},
        {{200, {}, "{\"status\":\"ok\"}x"}, false},
        {{200, {}, R"({"status":"OK"})"}, false},
        {{200, {}, R"({"status":"ok","status":"ok"})"}, false},
        {{200, {}, R"({"status":1})"}, false},
        {{204, {}, ""}, false},
        {{301, {{"Location", "/health2"}}, R"({"status":"ok"})"}, false},
        {{503, {}, R"({"status":"ok"})"}, false},
        {{200, {}, R"({"status":"ok"})" + std::string(4096 - 15 + 1, ' ')}, false},
        {{200, {}, R"({"status":"ok"})" + std::string(4096 - 15, ' ')}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.body.substr(0, 40) + " " + std::to_string(c.answer.status));
        service_.set_health(c.answer);
        auto reply = call("test", args);
        if (c.healthy) {
            EXPECT_TRUE(reply.has_value()) << reply.error();
        } else {
            ASSERT_FALSE(reply.has_value());
            EXPECT_EQ(reply.error(), "API_PROXY_TEST_FAILED");
        }
    }
    EXPECT_EQ(journal("start").size(), 1u);
}

TEST_F(ApiTransportTest, TestIsBusyTimesOutAndIsCancelled) {
    use_worker();
    ok("fetch", fetch_args(service_.named_origin(), "/echo"));
    const json args = {{"origin", service_.named_origin()}, {"map_token", kToken}};
    auto wait_for_health = [&](std::size_t n) {
        for (int i = 0; i < 1000 && service_.count("/health") < n; ++i) std::this_thread::sleep_for(2ms);
    };

    service_.set_health({200, {}, R"({"status":"ok"})", "application/json", 400ms});
    auto first = std::async(std::launch::async, [&] { return call("test", args); });
    wait_for_health(1);
    EXPECT_EQ(error("test", args), "API_PROXY_TEST_BUSY");
    EXPECT_TRUE(first.get().has_value());

    options_.health_timeout = 150ms;
    set_transport_test_options(options_);
    EXPECT_EQ(error("test", args), "API_PROXY_TEST_TIMEOUT");
    options_.health_timeout.reset();
    set_transport_test_options(options_);

    // Switching off mid-test: the answer arrives healthy, the test is cancelled.
    auto cancelled = std::async(std::launch::async, [&] { return call("test", args); });
    wait_for_health(3);
    ok("enable", {{"enabled", false}});
    auto outcome = cancelled.get();
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error(), "API_PROXY_TEST_CANCELLED");
}

TEST_F(ApiTransportTest, TestGateAndAProbeThatCannotStart) {
    service_.set_policy(200, policy_text(false, std::nullopt, 7));
    configure(service_.named_origin(), true);
    EXPECT_EQ(error("test", {{"origin", service_.named_origin()}, {"map_token", kToken}}), "API_PROXY_NOT_CONFIGURED");

    make_transport("/bin/false");
    service_.set_policy(200, policy_text(true, kNode, 7));
    configure(service_.named_origin(), true);
    EXPECT_EQ(error("test", {{"origin", service_.named_origin()}, {"map_token", kToken}}), "API_PROXY_START_FAILED");
    for (const auto& entry : fs::directory_iterator(folder())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("probe-")) << entry.path();
    }
}

// ---- the headless back end --------------------------------------------------------------

TEST_F(ApiTransportTest, HarnessCarriesTheCommandAndQuitsWithoutAWorkerLeft) {
    const fs::path resources = dir_ / "resources";
    fs::create_directories(resources / "windows-core");
    fs::create_symlink(test::stand_in_core_path(), resources / "windows-core" / "mihomo.exe");
    test::HarnessProcess harness(dir_ / "data", resources, test::test_certificates().ca_file().string());
    ASSERT_TRUE(harness.started()) << harness.fatal();
    auto command = [&](const std::string& op, const json& args) {
        return harness.wait_reply(harness.send({{"command", "api_transport"}, {"op", op}, {"args", args}}));
    };
    EXPECT_EQ(command("status", nullptr).value["revision"], nullptr);
    auto configured = command("configure", {{"origin", service_.origin()}, {"map_token", kToken}});
    ASSERT_TRUE(configured.ok) << configured.error;
    auto fetched = command("fetch", fetch_args(service_.origin(), "/echo", {{"method", "POST"}, {"body", {7}}}));
    ASSERT_TRUE(fetched.ok) << fetched.error;
    EXPECT_EQ(fetched.value["body"], json::array({7}));
    EXPECT_EQ(command("Status", nullptr).error, "API_PROXY_REQUEST_INVALID");
    EXPECT_EQ(command("enable", {{"enabled", true}}).value["enabled"], true);
    EXPECT_EQ(test::read_file(dir_ / "data" / "api-transport" / "enabled"), "true");
    EXPECT_EQ(harness.finish(), 0);
}

}  // namespace
}  // namespace quorvel
