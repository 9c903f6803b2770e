/*
 * Runs the controller client against an in-process fake HTTP server and checks port reservation,
 * request encoding, answer handling, node selection and readiness polling. Most tests set an
 * answer on the FakeController, send calls through a record built by controller_for, then compare
 * the result with what the fake recorded. The recorded requests add up over a whole test, and an
 * answer stays in force until the next one replaces it, so indexes and sizes depend on the order
 * of the calls. The readiness tests also spawn a shell script as the core, because that wait
 * depends on the process as well as on HTTP.
 */
#include <atomic>

#include <nlohmann/json.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include "controller.hpp"
#include "core_process.hpp"
#include "fake_controller.hpp"
#include "scripts.hpp"
#include "temp_dir.hpp"

using namespace quorvel;
using namespace std::chrono_literals;
using quorvel::test::FakeController;
using quorvel::test::TempDir;
using nlohmann::json;

namespace {

// A controller record pointed at the fake.
CoreController controller_for(const FakeController& fake, std::uint16_t mixed_port = 7890) {
    // A real reservation supplies the secret, and only the two ports are replaced. mixed_port is
    // the value the readiness tests expect to find again as "mixed-port" in the configs answer.
    auto controller = reserve_core_ports();
    EXPECT_TRUE(controller) << controller.error();
    controller->controller_port = fake.port();
    controller->mixed_port = mixed_port;
    return *controller;
}

// A core that stays up until it is dropped.
CoreProcess sleeping_core(const TempDir& t) {
    // With exec, sleep takes over the shell's process, so the spawned process is the sleeper
    // itself and not a shell waiting for it.
    auto exe = test::write_script(t / "core.sh", "exec sleep 30\n");
    auto core = spawn_core_process(exe, (t / "run").string(), "mode: rule\n");
    EXPECT_TRUE(core) << core.error();
    // *core is an lvalue, so the move is needed to hand the process on instead of asking for a
    // copy.
    return std::move(*core);
}

}  // namespace

TEST(ReserveCorePorts, GivesTwoDistinctFreePortsAndANewSecret) {
    auto a = reserve_core_ports();
    auto b = reserve_core_ports();
    ASSERT_TRUE(a) << a.error();
    ASSERT_TRUE(b) << b.error();
    EXPECT_NE(a->controller_port, 0);
    EXPECT_NE(a->mixed_port, 0);
    EXPECT_NE(a->controller_port, a->mixed_port);
    EXPECT_EQ(a->secret.size(), 36u);
    // Only the secrets are compared between the two calls. The ports of a are released by the time
    // b is reserved, so the system may give them out again.
    EXPECT_NE(a->secret, b->secret);
    // Both sockets are closed again, so a core can bind the ports.
    httplib::Server server;
    // This server stays bound while the second one binds below, so the two ports are also shown to
    // be usable at the same time.
    EXPECT_TRUE(server.bind_to_port("127.0.0.1", a->controller_port));
    httplib::Server proxy;
    EXPECT_TRUE(proxy.bind_to_port("127.0.0.1", a->mixed_port));
}

TEST(ControllerRequest, SendsSecretMethodAndSortedCompactBody) {
    FakeController fake;
    // The blanks around the object show that whitespace next to the JSON value is accepted.
    fake.answer(200, R"( {"ok": true} )");
    auto controller = controller_for(fake);

    // "mode" is given first, but nlohmann::json keeps object keys sorted, so the body goes out
    // with "allow-lan" in front.
    auto answer = controller_request(controller, HttpMethod::Patch, {"configs"},
                                     json{{"mode", "global"}, {"allow-lan", false}}, kControllerTimeout);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, json({{"ok", true}}));

    auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "PATCH");
    EXPECT_EQ(requests[0].target, "/configs");
    EXPECT_EQ(requests[0].authorization, "Bearer " + controller.secret);
    EXPECT_EQ(requests[0].content_type, "application/json");
    EXPECT_EQ(requests[0].body, R"({"allow-lan":false,"mode":"global"})");

    // nullopt sends an empty body, and the two names are joined by a slash into /connections/abc.
    ASSERT_TRUE(controller_request(controller, HttpMethod::Delete, {"connections", "abc"}, std::nullopt,
                                   kControllerTimeout));
    requests = fake.requests();
    EXPECT_EQ(requests[1].method, "DELETE");
    EXPECT_EQ(requests[1].target, "/connections/abc");
    EXPECT_EQ(requests[1].body, "");
}

TEST(ControllerRequest, EachNameTravelsAsOneEncodedSegment) {
    FakeController fake;
    fake.answer(204, "");
    auto controller = controller_for(fake);
    struct Case {
        std::string name;
        std::string segment;
    };
    // A name must stay one path segment: "a/b" sent as it is would be two, so the slash becomes
    // %2F. Text outside ASCII is encoded byte by byte from its UTF-8 form, three bytes for each
    // Chinese character here. Tab, CR and LF are dropped, while other control bytes are encoded,
    // such as 0x01 to %01. "." and ".." are encoded because URL handling would otherwise resolve
    // them as relative path steps.
    const std::vector<Case> cases = {
        {"Hong Kong 01", "Hong%20Kong%2001"},
        {"a/b", "a%2Fb"},
        {"100%", "100%25"},
        {"why?#not", "why%3F%23not"},
        {"香港", "%E9%A6%99%E6%B8%AF"},
        {"tab\there\r\n", "tabhere"},
        {"q\"<>\\`{}", "q%22%3C%3E%5C%60%7B%7D"},
        {"ok!$&'()*+,;=:@[]^|~", "ok!$&'()*+,;=:@[]^|~"},
        {std::string("ctl\x01\x7f", 5), "ctl%01%7F"},
        {".", "%2E"},
        {"..", "%2E%2E"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto done = select_proxy(controller, c.name, "node");
        ASSERT_TRUE(done) << done.error();
        // The fake keeps the requests of earlier cases too, so the newest is at the back.
        EXPECT_EQ(fake.requests().back().target, "/proxies/" + c.segment);
    }
}

TEST(ControllerRequest, DelayQueryCarriesTheTestAddressAndTimeout) {
    FakeController fake;
    fake.answer(200, R"({"delay": 42})");
    auto controller = controller_for(fake);
    // The caller passes only names and a timeout; the query string is added by the request code
    // for this delay path.
    auto answer = controller_request(controller, HttpMethod::Get, {"proxies", "Node A", "delay"},
                                     std::nullopt, 1500ms);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["delay"], 42);

    std::string encoded;
    for (char c : delay_test_url()) {
        if (c == ':') encoded += "%3A";
        else if (c == '/') encoded += "%2F";
        else encoded += c;
    }
    EXPECT_TRUE(delay_test_url().starts_with("https://"));
    EXPECT_TRUE(delay_test_url().ends_with("/generate_204"));
    EXPECT_EQ(fake.requests().back().target, "/proxies/Node%20A/delay?url=" + encoded + "&timeout=1500");
}

TEST(ControllerRequest, AnswerRules) {
    FakeController fake;
    auto controller = controller_for(fake);
    struct Case {
        int status;
        std::string body;
        std::optional<json> value;  // empty: the message below
        std::string message;
    };
    // 204 gives JSON null without a body, but an empty body with 200 is an error. One value with a
    // trailing newline parses; two values in a row do not. The error statuses fail whatever the
    // body holds: 503 with a valid "{}" still fails, and the 404 message is not passed on.
    const std::vector<Case> cases = {
        {204, "", json(nullptr), ""},
        {200, "[1, 2]\n", json::array({1, 2}), ""},
        {200, "", std::nullopt, "Invalid Mihomo controller response"},
        {200, "{\"a\": 1} {\"b\": 2}", std::nullopt, "Invalid Mihomo controller response"},
        {200, "not json", std::nullopt, "Invalid Mihomo controller response"},
        {404, R"({"message": "not found"})", std::nullopt, "Mihomo controller request failed"},
        {401, "", std::nullopt, "Mihomo controller request failed"},
        {503, "{}", std::nullopt, "Mihomo controller request failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        SCOPED_TRACE(c.body);
        fake.answer(c.status, c.body);
        auto answer = controller_get(controller, {"configs"});
        // An optional holding JSON null still counts as set, so the 204 case takes this branch.
        if (c.value) {
            ASSERT_TRUE(answer) << answer.error();
            EXPECT_EQ(*answer, *c.value);
        } else {
            ASSERT_FALSE(answer);
            EXPECT_EQ(answer.error(), c.message);
        }
    }
}

TEST(ControllerRequest, NoControllerListeningFails) {
    FakeController fake;
    auto controller = controller_for(fake);
    auto unused = reserve_core_ports();  // closed again: nobody listens there
    ASSERT_TRUE(unused);
    controller.controller_port = unused->controller_port;
    auto answer = controller_get(controller, {"configs"});
    ASSERT_FALSE(answer);
    // A refused connection gives the same text as an error status, so callers cannot tell the two
    // apart by the message.
    EXPECT_EQ(answer.error(), "Mihomo controller request failed");
}

TEST(ControllerRequest, WaitsOneSecondBeyondTheCallersTimeoutAndNoLonger) {
    FakeController fake;
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    // The handler runs on a thread of the fake's server, so the flag it shares with the test body
    // is guarded by the mutex.
    fake.on_request([&](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/slow") {
            // Well inside the extra second, well past the caller's own 0 ms.
            std::this_thread::sleep_for(250ms);
            response.set_content("{}", "application/json");
            return;
        }
        std::unique_lock<std::mutex> lock(mutex);
        // The 10 s limit only keeps the handler from blocking forever; the client gives up after
        // about one second.
        released.wait_for(lock, 10s, [&] { return release; });
        response.set_content("{}", "application/json");
    });
    auto controller = controller_for(fake);

    // The time allowed is 0 ms plus the extra second, so an answer after 250 ms still arrives in
    // time.
    auto slow = controller_request(controller, HttpMethod::Get, {"slow"}, std::nullopt, 0ms);
    EXPECT_TRUE(slow) << slow.error();

    auto stuck = controller_request(controller, HttpMethod::Get, {"stuck"}, std::nullopt, 0ms);
    {
        // Setting the flag under the lock keeps the change from falling between the handler's
        // check and its sleep, where the notification would be missed.
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    released.notify_all();
    // Checked only after the release, because a failing ASSERT leaves the test at once and the
    // handler would stay blocked.
    ASSERT_FALSE(stuck);
    EXPECT_EQ(stuck.error(), "Mihomo controller request failed");
}

TEST(ControllerRequest, EnvironmentProxyIsNeverUsed) {
    FakeController fake;
    fake.answer(200, "{}");
    // A proxy that refuses everything: a request sent there would fail.
    auto dead = reserve_core_ports();
    ASSERT_TRUE(dead);
    const std::string proxy = "http://127.0.0.1:" + std::to_string(dead->controller_port);
    ::setenv("http_proxy", proxy.c_str(), 1);
    ::setenv("HTTP_PROXY", proxy.c_str(), 1);
    ::setenv("ALL_PROXY", proxy.c_str(), 1);
    // Built after the variables are set, so a proxy setting read at construction would be noticed
    // as well as one read per request.
    auto controller = controller_for(fake);
    auto answer = controller_get(controller, {"configs"});
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
    ::unsetenv("ALL_PROXY");
    // Checked once the variables are gone, so a failure cannot leak them into later tests.
    EXPECT_TRUE(answer) << answer.error();
}

TEST(ControllerRequest, KeptConnectionsAreNotInheritedByChildProcesses) {
    FakeController fake;
    fake.answer(200, "{}");
    auto controller = controller_for(fake);
    ASSERT_TRUE(controller_get(controller, {"configs"}));

    // The client keeps its connection to the controller for the next request;
    // that socket must be closed on exec like every other descriptor.
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        // Keeps only sockets whose remote end is the fake's port. getpeername fails for files and
        // listening sockets, and the fake's own accepted sockets drop out because their peer is
        // the client's port.
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET ||
            ntohs(peer.sin_port) != fake.port()) {
            continue;
        }
        ++seen;
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "descriptor " << fd;
    }
    // Without this the test would pass with nothing checked if no connection had been kept open.
    EXPECT_GE(seen, 1);
}

TEST(ControllerRequest, CopiesServeRequestsFromSeveralThreads) {
    FakeController fake;
    fake.answer(200, R"({"up": 1})");
    auto controller = controller_for(fake);
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        // Each thread owns its copy of the record; only the atomic counter is shared.
        threads.emplace_back([copy = controller, &good] {
            for (int j = 0; j < 10; ++j) {
                if (controller_get(copy, {"traffic"})) ++good;
            }
        });
    }
    // Joining comes first so that the count is final, and because destroying a joinable
    // std::thread ends the program.
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), 40);
}

TEST(SelectNode, GlobalGroupOnceOtherGroupsTwiceAndAFailureStops) {
    FakeController fake;
    auto controller = controller_for(fake);
    fake.answer(204, "");

    ASSERT_TRUE(select_node_with_global(controller, "GLOBAL", "n1"));
    auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(requests[0].target, "/proxies/GLOBAL");
    EXPECT_EQ(requests[0].body, R"({"name":"n1"})");

    // A group other than GLOBAL takes two requests, the group first and then GLOBAL with the same
    // node, so the total goes from 1 to 3.
    ASSERT_TRUE(select_node_with_global(controller, "Proxy", "n 2"));
    requests = fake.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].target, "/proxies/Proxy");
    EXPECT_EQ(requests[2].target, "/proxies/GLOBAL");
    EXPECT_EQ(requests[2].body, R"({"name":"n 2"})");

    // "global" is another group: the name is matched exactly.
    ASSERT_TRUE(select_node_with_global(controller, "global", "n3"));
    EXPECT_EQ(fake.requests().size(), 5u);

    fake.answer(404, R"({"message":"proxy not found"})");
    auto failed = select_node_with_global(controller, "Proxy", "gone");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Mihomo controller request failed");
    // The first PUT fails and the one for GLOBAL is never sent, so the total rises from 5 to 6,
    // not 7.
    EXPECT_EQ(fake.requests().size(), 6u);
}

TEST(WaitUntilReady, ReadyOnlyWithTheReservedPortAndWithTunAnEnabledTun) {
    TempDir t;
    auto core = sleeping_core(t);
    FakeController fake;
    auto controller = controller_for(fake, 7890);
    struct Case {
        std::string configs;
        bool tun;
        bool ready;
    };
    // The port must be a JSON integer equal to the reserved one: "7890" as a string and 7890.0 as
    // a float both fail. "enable" must be the boolean true, and the tun object matters only when
    // TUN was asked for.
    const std::vector<Case> cases = {
        {R"({"mixed-port": 7890})", false, true},
        {R"({"mixed-port": 7890, "tun": {"enable": true}})", true, true},
        {R"({"mixed-port": 7890, "tun": {"enable": false}})", true, false},
        {R"({"mixed-port": 7890, "tun": {"enable": "true"}})", true, false},
        {R"({"mixed-port": 7890})", true, false},
        {R"({"mixed-port": "7890"})", false, false},
        {R"({"mixed-port": 7891})", false, false},
        {R"({"mixed-port": 7890.0})", false, false},
        {R"({"mixed-port": -7890})", false, false},
        {R"([7890])", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configs);
        fake.answer(200, c.configs);
        // A wrong answer means "not ready yet", so each failing case uses up its whole 300 ms. The
        // eight of them take about 2.4 s, well within the 30 s the core sleeps. The 10 s for the
        // good cases is only an upper limit.
        auto ready = wait_until_ready_within(controller, c.tun, core, c.ready ? 10s : 300ms);
        if (c.ready) {
            EXPECT_TRUE(ready) << ready.error();
        } else {
            ASSERT_FALSE(ready);
            // The message follows from the TUN flag, not from what was wrong in the answer.
            EXPECT_EQ(ready.error(), c.tun ? "Mihomo TUN did not become ready" : "Mihomo did not start");
        }
    }
    EXPECT_EQ(fake.requests().front().target, "/configs");
}

TEST(WaitUntilReady, KeepsPollingUntilTheCoreAnswers) {
    TempDir t;
    auto core = sleeping_core(t);
    FakeController fake;
    std::atomic<int> polls{0};
    fake.on_request([&](const httplib::Request&, httplib::Response& response) {
        // Polls 1 and 2 get 503, which must count as not ready instead of ending the wait; poll 3
        // gets the matching port.
        if (++polls < 3) {
            response.status = 503;
            return;
        }
        response.set_content(R"({"mixed-port": 7890})", "application/json");
    });
    auto controller = controller_for(fake, 7890);
    auto ready = wait_until_ready(controller, false, core);
    EXPECT_TRUE(ready) << ready.error();
    // Exactly three also shows that polling stops at the first good answer.
    EXPECT_EQ(polls.load(), 3);
}

TEST(WaitUntilReady, EndsWhenTheCoreExitsLongBeforeTheDeadline) {
    TempDir t;
    auto exe = test::write_script(t / "core.sh", "exit 1\n");
    auto core = spawn_core_process(exe, (t / "run").string(), "mode: rule\n");
    ASSERT_TRUE(core) << core.error();
    FakeController fake;
    // Port 1 never matches the expected 7890, so the fake's answers cannot end the wait with
    // success.
    fake.answer(200, R"({"mixed-port": 1})");
    auto controller = controller_for(fake, 7890);
    // A deadline this far away is never reached: only the ended core can stop
    // the wait (a broken wait hangs until the suite's time-out).
    auto ready = wait_until_ready_within(controller, true, *core, std::chrono::hours(1));
    ASSERT_FALSE(ready);
    // An exited core is reported with the same text as a wait that ran out of time.
    EXPECT_EQ(ready.error(), "Mihomo TUN did not become ready");
}
