// The back end as start-up builds it (the core runtime and the probe
// registry), without any window. One JSON command per line on standard input:
//
//   {"id": 1, "command": "core_action", "op": "prepare", "args": {...}}
//   {"id": 2, "command": "api_transport", "op": "status", "args": null}
//   {"id": 3, "command": "quit"}
//
// and one JSON line per reply ({"id": ..., "reply": value} or
// {"id": ..., "error": text}) and per event ({"event": name, "payload": value})
// on standard output. Commands run concurrently, as the window's would; the
// optional "id" is echoed so that a caller can match replies of commands in
// flight. At the end of input the exit clean-up runs and the program ends.
//
//   quorvel-harness --data <application data folder> --resources <resource folder>
//                   [--ca-file <PEM file trusted for subscription downloads, API
//                              requests and the network diagnosis>]
//                   [--connect-to <libcurl CONNECT_TO entry for the transport's
//                                 direct requests>]...

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "api_commands.hpp"
#include "app_handle.hpp"
#include "leftover_files.hpp"
#include "probe_jobs.hpp"
#include "test_hooks.hpp"
#include "windows.hpp"
#include "core_state_reporter.hpp"

namespace {

using quorvel::AppHandle;
using nlohmann::json;

std::mutex output_mutex;

void write_line(const json& line) {
    std::lock_guard<std::mutex> lock(output_mutex);
    std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class HarnessApp final : public AppHandle {
public:
    void emit_to(const std::string& window, const std::string& event, const json& payload) override {
        write_line({{"event", event}, {"window", window}, {"payload", payload}});
    }
    void emit_all(const std::string& event, const json& payload) override {
        write_line({{"event", event}, {"payload", payload}});
    }
    void post_status_to_desktop(const json&) override {}
    void flush_preferences(bool) override {}
    bool quitting() const override { return quitting_.load(); }
    // False when a quit was already under way.
    bool begin_quit() { return !quitting_.exchange(true); }
    void clear_quit() { quitting_.store(false); }

private:
    std::atomic<bool> quitting_{false};
};

struct Options {
    std::filesystem::path data;
    std::filesystem::path resources;
    std::string ca_file;
    std::vector<std::string> connect_to;
};

bool read_options(int argc, char** argv, Options& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        if (name == "--data") {
            options.data = argv[i + 1];
        } else if (name == "--resources") {
            options.resources = argv[i + 1];
        } else if (name == "--ca-file") {
            options.ca_file = argv[i + 1];
        } else if (name == "--connect-to") {
            options.connect_to.push_back(argv[i + 1]);
        } else {
            return false;
        }
    }
    return argc % 2 == 1 && !options.data.empty() && !options.resources.empty();
}

// The quit task: cancel a probe, stop the connection (the system proxy comes
// back), then leave. A failed stop clears the flag and is reported.
bool quit(HarnessApp& app, quorvel::SharedRuntime& core, quorvel::ProbeJobs& probes,
          quorvel::SharedTransport& transport, std::string& error) {
    quorvel::cancel_active_probe(probes);
    auto runtime = core.lock();
    if (!runtime) {
        error = "Core state unavailable";
    } else if (auto stopped = quorvel::disconnect_core(**runtime); !stopped) {
        error = stopped.error();
    } else {
        // Releasing the transport stops its worker cores; a poisoned one is skipped.
        if (auto api = transport.lock()) (*api)->shutdown();
        return true;
    }
    app.clear_quit();
    app.emit_all("core-tray-error", error);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!read_options(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: quorvel-harness --data DIR --resources DIR [--ca-file FILE] [--connect-to ENTRY]...\n");
        return 2;
    }
    if (auto failed = quorvel::harness::install_test_hooks(options.data / "windows-core" / "proxy-recovery.json")) {
        write_line({{"fatal", *failed}});
        return 1;
    }

    auto created = quorvel::Runtime::create(options.resources / "windows-core" / "mihomo.exe",
                                            options.data / "windows-core");
    if (!created) {
        write_line({{"fatal", created.error()}});
        return 1;
    }
    quorvel::remove_leftover_files(options.data);
    created->download.ca_file = options.ca_file;
    created->diagnosis.ca_file = options.ca_file;
    quorvel::SharedRuntime core(std::move(*created));
    quorvel::SharedTransport transport((options.resources / "windows-core" / "mihomo.exe").string(),
                                       (options.data / "api-transport").string());
    if (!options.ca_file.empty() || !options.connect_to.empty()) {
        quorvel::TransportTestOptions testing;
        testing.extra_ca_file = options.ca_file;
        testing.connect_to = options.connect_to;
        quorvel::set_transport_test_options(testing);
    }
    quorvel::ProbeJobs probes;
    HarnessApp app;
    write_line({{"event", "ready"}, {"payload", nullptr}});
    // Started last, as the desktop's set-up does; stopped before the runtime
    // goes away at the end.
    std::jthread status_thread(
        [&app, &core](std::stop_token stop) { quorvel::core_state_emitter(app, core, std::move(stop)); });

    std::vector<std::jthread> commands;
    std::atomic<bool> leave{false};
    std::string line;
    while (!leave.load() && std::getline(std::cin, line)) {
        if (line.empty()) continue;
        json command = json::parse(line, nullptr, false);
        if (!command.is_object()) {
            write_line({{"id", nullptr}, {"error", "Invalid harness command"}});
            continue;
        }
        json id = command.contains("id") ? command["id"] : json(nullptr);
        std::string name = command.value("command", "");
        if (name == "quit") {
            if (!app.begin_quit()) {
                // A quit under way: nothing more happens.
                write_line({{"id", id}, {"reply", nullptr}});
                continue;
            }
            std::string error;
            if (quit(app, core, probes, transport, error)) {
                write_line({{"id", id}, {"reply", nullptr}});
                leave.store(true);
            } else {
                write_line({{"id", id}, {"error", error}});
            }
            continue;
        }
        if (name == "api_transport") {
            commands.emplace_back([&transport, command = std::move(command), id] {
                std::string op = command.contains("op") && command["op"].is_string() ? command["op"].get<std::string>() : "";
                json args = command.contains("args") ? command["args"] : json(nullptr);
                auto reply = quorvel::api_transport(transport, op, args);
                if (reply) {
                    write_line({{"id", id}, {"reply", *reply}});
                } else {
                    write_line({{"id", id}, {"error", reply.error()}});
                }
            });
            continue;
        }
        if (name != "core_action") {
            write_line({{"id", id}, {"error", "Invalid harness command"}});
            continue;
        }
        commands.emplace_back([&app, &core, &probes, command = std::move(command), id] {
            std::string op = command.contains("op") && command["op"].is_string() ? command["op"].get<std::string>() : "";
            json args = command.contains("args") ? command["args"] : json(nullptr);
            auto reply = quorvel::core_action_command(app, core, probes, op, args);
            if (reply) {
                write_line({{"id", id}, {"reply", *reply}});
            } else {
                write_line({{"id", id}, {"error", reply.error()}});
            }
        });
    }
    for (auto& command : commands) command.join();
    if (!leave.load() && app.begin_quit()) {
        // The end of input is the end of the event loop: the same clean-up.
        std::string error;
        quit(app, core, probes, transport, error);
    }
    return 0;
}
