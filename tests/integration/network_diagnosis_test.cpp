// The network diagnosis through a stand-in core's mixed port. The core's hosts
// map sends the six public endpoints to one loopback HTTPS fixture that
// answers by host name with a certificate made for those names, so every
// request really crosses the proxy and TLS, and nothing leaves the machine.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "diagnosis.hpp"
#include "monitor.hpp"
#include "diagnosis_fixture.hpp"
#include "stand_in_core.hpp"

namespace quorvel {
namespace {

using nlohmann::json;
using Handler = test::FixtureHandler;
using test::answer;
using test::host_of;
using test::json_answer;
using Fixture = test::DiagnosisFixture;

// A handler that holds its answer until the case ends, for time-outs that
// must pass while the connection is open.
// Holds answers until opened. The handler shares the gate's state, so a
// request that reaches the fixture after the test body ended (the core may
// still be passing it on) finds it open instead of a destroyed gate.
class Gate {
public:
    // Releases held handlers also when a case leaves early through a failed assertion, so the
    // fixture's threads do not sit out the full wait.
    ~Gate() { open(); }
    void open() {
        // The flag changes under the mutex so that a handler cannot check it, find it closed and
        // then miss the notification before it starts to wait.
        std::lock_guard lock(state_->mutex);
        state_->open = true;
        state_->changed.notify_all();
    }
    // Every handler taken from one gate shares its state, so a single open() releases them all,
    // and a request arriving after that passes straight through.
    Handler hold() {
        return [state = state_](const httplib::Request&, httplib::Response& response) {
            std::unique_lock lock(state->mutex);
            // The wait is bounded, so a gate that is never opened cannot hang the fixture. Its
            // result is not looked at: the answer is 200 either way. Five seconds is far beyond
            // the 300 and 500 ms time-outs used below, so the client gives up first.
            state->changed.wait_for(lock, std::chrono::seconds(5), [&] { return state->open; });
            response.status = 200;
        };
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Redirects the target's own path to "/hop/1", ... up to "/hop/<hops>", which
// answers `final_status`.
Handler redirect_chain(int hops, int final_status) {
    // Captures by value because the handler is called long after this function has returned.
    return [=](const httplib::Request& request, httplib::Response& response) {
        // "/hop/" has five characters, so "/hop/2" gives 2 and any other path gives 0. With hops =
        // 2 the client goes from the target's path to /hop/1 and /hop/2, and only the last sends
        // final_status: exactly `hops` redirects.
        const int at = request.path.starts_with("/hop/") ? std::stoi(request.path.substr(5)) : 0;
        if (at < hops) {
            response.status = 302;
            // The location has no host, so the client stays on the same name and the fixture,
            // which picks handlers by host, keeps using this one.
            response.set_header("Location", "/hop/" + std::to_string(at + 1));
        } else {
            response.status = final_status;
            response.set_content("final", "text/plain");
        }
    };
}

// In direct mode the core needs no nodes. With dead_node, global mode sends every request to the
// GLOBAL group, whose only member is marked to fail, so no request can get past the core.
std::string core_config(std::uint16_t mixed_port, bool dead_node) {
    std::string config = "external-controller: 127.0.0.1:0\nmixed-port: " + std::to_string(mixed_port) + "\n";
    if (!dead_node) return config + "mode: direct\n";
    return config +
           "mode: global\n"
           "proxies:\n  - {name: dead, type: ss, x-stand-in-fail: true}\n"
           "proxy-groups:\n  - {name: GLOBAL, type: select, proxies: [dead]}\n";
}

class NetworkDiagnosisTest : public ::testing::Test {
protected:
    // One fixture and one core serve all the cases of this suite. The fixture comes first because
    // the core is started with its hosts map.
    static void SetUpTestSuite() {
        fixture_ = new Fixture();
        mixed_port_ = test::free_loopback_port();
        core_ = new test::StandInCore(core_config(mixed_port_, false), fixture_->hosts_map());
    }
    static void TearDownTestSuite() {
        // The core goes first, since it may still be passing requests on to the fixture.
        delete core_;
        delete fixture_;
    }
    // The fixture outlives the single case, so answers set by one must be cleared before the next
    // relies on the defaults.
    void SetUp() override { fixture_->reset(); }

    // Names the fixture's own authority, without which every handshake with it fails, and leaves
    // the default time-outs in force.
    static DiagnosisOptions options() {
        DiagnosisOptions options;
        options.ca_file = fixture_->ca_file();
        return options;
    }
    // The default argument needs its class name: the parameter is also called options and is
    // already in scope there, so a plain options() would refer to the parameter itself.
    static json diagnose(const DiagnosisOptions& options = NetworkDiagnosisTest::options()) {
        auto result = exit_information(mixed_port_, options);
        // gtest evaluates the streamed part only when the check fails, so error() is not touched
        // on a result that holds a value.
        EXPECT_TRUE(result.has_value()) << result.error();
        // On failure callers get a null value. Looking up a key in it gives null again, so their
        // checks fail with a message and do not crash.
        return result ? *result : json();
    }

    // Carries a field more than the diagnosis reports: "asn" has no counterpart in the result,
    // whose exact set of keys is checked below.
    static json good_information() {
        return {{"success", true},
                {"ip", "203.0.113.7"},
                {"country_code", "NL"},
                {"connection", {{"asn", 64500}, {"org", "Example Net B.V."}}}};
    }
    static std::string information_host() { return host_of(diagnosis_endpoints().ip_information); }
    static std::string trace_host() { return host_of(diagnosis_endpoints().trace); }
    // The index is also the position in the reported services: 0 google, 1 github, 2 youtube, 3
    // openai.
    static std::string target_host(std::size_t i) { return host_of(diagnosis_endpoints().targets[i].url); }

    static inline Fixture* fixture_ = nullptr;
    static inline test::StandInCore* core_ = nullptr;
    static inline std::uint16_t mixed_port_ = 0;
};

// Port zero stands for "not connected" and is an error. A port on which nobody listens is
// different: it gives an ordinary result full of failures, as the last case shows.
TEST_F(NetworkDiagnosisTest, PortZeroAsksForAConnectionAndSendsNothing) {
    auto result = exit_information(0, options());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "QUORVEL:connectFirst");
    EXPECT_EQ(fixture_->requests(), 0);
}

TEST_F(NetworkDiagnosisTest, ReportsTheExitAndEveryServiceThroughTheCore) {
    fixture_->set(information_host(), json_answer(good_information()));
    fixture_->set(target_host(1), answer(200, "<html>home</html>", "text/html"));
    json result = diagnose();

    EXPECT_EQ(result["ip"], "203.0.113.7");
    EXPECT_EQ(result["country"], "NL");
    EXPECT_EQ(result["organization"], "Example Net B.V.");
    EXPECT_TRUE(result["quality"].is_null());
    EXPECT_TRUE(result["network_type"].is_null());
    std::set<std::string> keys;
    for (const auto& [key, value] : result.items()) keys.insert(key);
    // Comparing the whole set catches an added or renamed field as well as a missing one. The two
    // null fields checked above must be present, not left out.
    EXPECT_EQ(keys, (std::set<std::string>{"country", "ip", "network_type", "organization", "quality", "services"}));

    ASSERT_EQ(result["services"].size(), 4u);
    const std::vector<std::string> names{"google", "github", "youtube", "openai"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const json& site = result["services"][i];
        EXPECT_EQ(site["name"], names[i]);
        EXPECT_EQ(site["status"], "reachable");
        EXPECT_TRUE(site["latency"].is_number_unsigned()) << site;
        // Name, status and latency, and nothing else.
        EXPECT_EQ(site.size(), 3u);
    }

    // Every request went through the mixed port as a tunnel to the named host,
    // and the trace service was not needed.
    std::set<std::string> tunnelled;
    for (const auto& entry : core_->journal()) {
        if (entry.value("kind", "") == "proxy" && entry.value("inbound", "") == "connect") {
            // The journal holds the target as the client asked for it, the public name with its
            // port, and not the loopback address the hosts map leads to. That is what shows the
            // name was left for the core to resolve.
            tunnelled.insert(entry.value("target", ""));
        }
    }
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_TRUE(tunnelled.count(target_host(i) + ":443")) << i;
    EXPECT_TRUE(tunnelled.count(information_host() + ":443"));
}

// The status comes from the last answer after redirects: 204 and 304 are reachable, 403, 451 and
// 500 restricted. Ten redirects are followed and an eleventh makes the site failed, so the two
// long chains sit on either side of that limit.
TEST_F(NetworkDiagnosisTest, SiteStatusFollowsTheFinalAnswer) {
    struct Case {
        const char* what;
        Handler handler;
        const char* status;
        bool has_latency;
    };
    // Four targets per diagnosis; each row is one target.
    const std::vector<std::vector<Case>> rounds = {
        {{"204", answer(204), "reachable", true},
         {"redirects to a final 403", redirect_chain(2, 403), "restricted", true},
         {"451", answer(451, "blocked"), "restricted", true},
         {"eleven redirects", redirect_chain(11, 200), "failed", false}},
        {{"ten redirects then 200", redirect_chain(10, 200), "reachable", true},
         {"500", answer(500, "oops"), "restricted", true},
         {"a final 399-range answer", answer(304), "reachable", true},
         {"redirect to a final 204", redirect_chain(1, 204), "reachable", true}},
    };
    for (const auto& round : rounds) {
        fixture_->reset();
        // Row i answers for target i, so each round must have exactly one row per target; the size
        // check below depends on it.
        for (std::size_t i = 0; i < round.size(); ++i) fixture_->set(target_host(i), round[i].handler);
        json services = diagnose()["services"];
        ASSERT_EQ(services.size(), round.size());
        for (std::size_t i = 0; i < round.size(); ++i) {
            EXPECT_EQ(services[i]["status"], std::string(round[i].status)) << round[i].what;
            EXPECT_EQ(services[i]["latency"].is_number_unsigned(), round[i].has_latency) << round[i].what;
            // Latency is null exactly when no final answer was reached. A restricted site still
            // has one, because it did reply.
            EXPECT_EQ(services[i]["latency"].is_null(), !round[i].has_latency) << round[i].what;
        }
    }
}

TEST_F(NetworkDiagnosisTest, AddressLookupFallsBackToTheTraceService) {
    // Of these lines only ip and loc are used. The trace names no operator, so every row that
    // falls back to it expects a null organization.
    const std::string good_trace = "fl=12f\nh=example\nip=198.51.100.2\nts=1.5\nloc=DE\nwarp=off\n";
    const json null_value;
    struct Case {
        const char* what;
        // The address service is asked first. An error status, "success" false, an invalid ip, or
        // a body too long or too deeply nested sends the lookup to the trace. A missing operator
        // or country does not: the field becomes null and the address is kept.
        Handler information;
        // The trace is read strictly. The first ip line decides even when a later one is valid, a
        // trailing carriage return spoils the address, and loc counts only as two capital letters.
        // Text that is not UTF-8 is refused whole.
        Handler trace;
        json ip;
        json country;
        json organization;
    };
    std::string padded_exact = good_information().dump();
    // Blanks after a JSON document are legal, so padding changes the size and not the meaning. A
    // document of 100 bytes gets 65436 blanks to reach 64 KiB; the row that adds one more is over
    // the limit and must fall back.
    padded_exact += std::string(kMaxIpInformationBody - padded_exact.size(), ' ');
    // Well-formed and only 400 bytes long, so it is the depth and not the size that gets it
    // refused.
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    std::string accented;
    for (int i = 0; i < 200; ++i) accented += "\xc3\xa9";  // "é" two bytes each

    json org_200 = good_information();
    org_200["connection"]["org"] = accented;
    json odd_country = good_information();
    // The address service's country and address are passed on as they stand, whereas the trace's
    // country must look like a code and its address is rewritten: 2001:DB8:0:0::1 becomes
    // 2001:db8::1.
    odd_country["country_code"] = "narnia";
    odd_country["ip"] = "2001:DB8::1";
    json no_org = good_information();
    // Text where an object is expected, and a number where text is expected: both fields must come
    // out as null without the lookup failing.
    no_org["connection"] = "Example";
    no_org["country_code"] = 31;

    // The two services give different addresses, so each result tells which one it came from. Rows
    // that should use the first answer pair it with a trace that returns 500, so a wrong fallback
    // would show as a null address. The last row's body is longer than what is read, yet its ip
    // and loc lie in the first 23 bytes and survive the cut.
    const std::vector<Case> cases = {
        {"information used", json_answer(good_information()), answer(500), "203.0.113.7", "NL", "Example Net B.V."},
        {"64 KiB exactly still reads", answer(200, padded_exact, "application/json"), answer(500), "203.0.113.7",
         "NL", "Example Net B.V."},
        {"operator cut to 160 characters", json_answer(org_200), answer(500), "203.0.113.7", "NL",
         [&] {
             // The limit counts characters: 160 of them are 320 bytes here. Cutting at 160 bytes
             // would leave only 80.
             std::string cut;
             for (int i = 0; i < 160; ++i) cut += "\xc3\xa9";
             return json(cut);
         }()},
        {"country of any text, address as given", json_answer(odd_country), answer(500), "2001:DB8::1", "narnia",
         "Example Net B.V."},
        {"non-text country and operator", json_answer(no_org), answer(500), "203.0.113.7", null_value, null_value},
        {"success false", json_answer({{"success", false}, {"ip", "203.0.113.7"}}), answer(200, good_trace),
         "198.51.100.2", "DE", null_value},
        {"ip not an address", json_answer({{"success", true}, {"ip", "203.0.113.999"}}), answer(200, good_trace),
         "198.51.100.2", "DE", null_value},
        {"body over 64 KiB", answer(200, padded_exact + " ", "application/json"), answer(200, good_trace),
         "198.51.100.2", "DE", null_value},
        {"too deeply nested", answer(200, deep, "application/json"), answer(200, good_trace), "198.51.100.2", "DE",
         null_value},
        {"information error status", answer(503, "{}"), answer(200, good_trace), "198.51.100.2", "DE", null_value},
        {"trace address in its usual form", answer(404), answer(200, "ip=2001:DB8:0:0::1\nloc=JP\n"), "2001:db8::1",
         "JP", null_value},
        {"lower-case loc", answer(404), answer(200, "ip=198.51.100.2\nloc=de\n"), "198.51.100.2", null_value,
         null_value},
        {"three-letter loc", answer(404), answer(200, "ip=198.51.100.2\nloc=DEU\n"), "198.51.100.2", null_value,
         null_value},
        {"no loc", answer(404), answer(200, "ip=198.51.100.2\n"), "198.51.100.2", null_value, null_value},
        {"loc before ip, lines without '='", answer(404), answer(200, "loc=FR\nnoise\nip=198.51.100.2"),
         "198.51.100.2", "FR", null_value},
        {"trace ip with a carriage return", answer(404), answer(200, "ip=198.51.100.2\r\nloc=DE\r\n"), null_value,
         null_value, null_value},
        {"first ip line decides", answer(404), answer(200, "ip=unknown\nip=198.51.100.2\n"), null_value, null_value,
         null_value},
        {"no ip line", answer(404), answer(200, "loc=DE\n"), null_value, null_value, null_value},
        {"trace error status", answer(404), answer(503, good_trace), null_value, null_value, null_value},
        {"trace not UTF-8", answer(404), answer(200, "ip=198.51.100.2\nloc=DE\nh=\xff\n"), null_value, null_value,
         null_value},
        {"trace cut at 8 KiB still reads", answer(404),
         answer(200, "ip=198.51.100.2\nloc=DE\n" + std::string(20000, 'z')), "198.51.100.2", "DE", null_value},
    };
    for (const auto& c : cases) {
        fixture_->reset();
        fixture_->set(information_host(), c.information);
        fixture_->set(trace_host(), c.trace);
        json result = diagnose();
        EXPECT_EQ(result["ip"], c.ip) << c.what;
        EXPECT_EQ(result["country"], c.country) << c.what;
        EXPECT_EQ(result["organization"], c.organization) << c.what;
        // The sites are probed whatever becomes of the address lookup, even when both services
        // fail.
        EXPECT_EQ(result["services"].size(), 4u) << c.what;
    }
}

TEST_F(NetworkDiagnosisTest, SlowAnswersCountAsFailuresAfterTheirTimeOut) {
    Gate gate;
    // The address service accepts the request but stays silent past the time-out, which must lead
    // to the trace service just as an error status does.
    fixture_->set(information_host(), gate.hold());
    fixture_->set(trace_host(), answer(200, "ip=198.51.100.2\nloc=DE\n"));
    fixture_->set(target_host(2), gate.hold());
    DiagnosisOptions shortened = options();
    shortened.lookup_timeout = std::chrono::milliseconds(300);
    shortened.probe_timeout = std::chrono::milliseconds(300);
    json result = diagnose(shortened);
    // Opened only after the diagnosis has returned, so the held answers cannot have arrived in
    // time.
    gate.open();
    EXPECT_EQ(result["ip"], "198.51.100.2");
    EXPECT_EQ(result["country"], "DE");
    EXPECT_EQ(result["services"][2], (json{{"latency", nullptr}, {"name", "youtube"}, {"status", "failed"}}));
    // One silent site must not drag down the others in the same diagnosis.
    EXPECT_EQ(result["services"][0]["status"], "reachable");
}

TEST_F(NetworkDiagnosisTest, ASiteIsJudgedByItsHeadWhateverItsBodyDoes) {
    // The head comes at once; the body would only follow when the gate opens,
    // long after the probe's time-out.
    Gate gate;
    Handler slow_body = [hold = gate.hold()](const httplib::Request& request, httplib::Response& response) {
        response.status = 403;
        // The server sends the head first and calls this provider after the handler has returned,
        // so the request is captured by copy and not by reference.
        response.set_chunked_content_provider("text/html", [hold, request](std::size_t, httplib::DataSink& sink) {
            httplib::Response ignored;
            // The gate's handler is used only for its waiting. It also sets status 200, which goes
            // into a throwaway response and leaves the real one alone.
            hold(request, ignored);
            sink.write("late", 4);
            sink.done();
            return true;
        });
    };
    fixture_->set(target_host(1), slow_body);
    fixture_->set(target_host(3), [slow_body](const httplib::Request& request, httplib::Response& response) {
        slow_body(request, response);
        // Replacing the status afterwards works because nothing is sent until this handler
        // returns. The body is held back in the same way.
        response.status = 200;
    });
    DiagnosisOptions shortened = options();
    // Well below the gate's five seconds: a probe that waited for the body would run out of time
    // and report "failed" with no latency.
    shortened.probe_timeout = std::chrono::milliseconds(500);
    json services = diagnose(shortened)["services"];
    gate.open();
    ASSERT_EQ(services.size(), 4u);
    EXPECT_EQ(services[1]["status"], "restricted") << services[1];
    EXPECT_TRUE(services[1]["latency"].is_number_unsigned()) << services[1];
    EXPECT_EQ(services[3]["status"], "reachable") << services[3];
    EXPECT_TRUE(services[3]["latency"].is_number_unsigned()) << services[3];
}

TEST_F(NetworkDiagnosisTest, OnlyTheTestAuthorityMakesTheFixturesTrusted) {
    // Without the fixture's authority every TLS handshake fails: the client
    // trusts the system's store only, and nothing a user sets changes that.
    fixture_->set(information_host(), json_answer(good_information()));
    DiagnosisOptions untrusted;
    // A genuine authority file, but not the one that issued the fixture's certificate. The
    // handshake is therefore refused for lack of trust and not because the file cannot be read.
    untrusted.ca_file = test::test_certificates().ca_file().string();
    json result = diagnose(untrusted);
    EXPECT_TRUE(result["ip"].is_null());
    // "failed" and not "restricted", because no HTTP answer exists when the handshake breaks off.
    for (const auto& site : result["services"]) EXPECT_EQ(site["status"], "failed");
}

// Has its own fixture and core, since the suite's shared core runs in direct mode and would let
// the requests through.
TEST(NetworkDiagnosisDeadNode, EverythingFailsWhenTheNodeRefuses) {
    Fixture fixture;
    const std::uint16_t mixed_port = test::free_loopback_port();
    test::StandInCore core(core_config(mixed_port, true), fixture.hosts_map());
    DiagnosisOptions options;
    options.ca_file = fixture.ca_file();
    auto result = exit_information(mixed_port, options);
    ASSERT_TRUE(result.has_value()) << result.error();
    json expected_sites = json::array();
    for (const char* name : {"google", "github", "youtube", "openai"}) {
        expected_sites.push_back({{"latency", nullptr}, {"name", name}, {"status", "failed"}});
    }
    // Compares the complete result: even when nothing can be reached, the diagnosis returns a
    // value with every field present, not an error.
    EXPECT_EQ(*result, (json{{"country", nullptr},
                             {"ip", nullptr},
                             {"network_type", nullptr},
                             {"organization", nullptr},
                             {"quality", nullptr},
                             {"services", expected_sites}}));
    // The requests ended at the dead node. Without this check, a fixture that was reached but
    // answered badly might look the same.
    EXPECT_EQ(fixture.requests(), 0);
}

TEST(NetworkDiagnosisClosedPort, ACoreThatIsGoneGivesFailuresNotAnError) {
    // Needs neither fixture nor hosts map: with nothing listening on the proxy port, no request
    // gets as far as an endpoint. The default options will do, because a refused connection fails
    // without waiting for a time-out.
    auto result = exit_information(test::closed_loopback_port());
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE((*result)["ip"].is_null());
    ASSERT_EQ((*result)["services"].size(), 4u);
    for (const auto& site : (*result)["services"]) EXPECT_EQ(site["status"], "failed");
}

}  // namespace
}  // namespace quorvel
