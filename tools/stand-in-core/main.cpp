// stand-in-core: takes the proxy core's place where the real one is not
// available. Same command line, same configuration file, same controller.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "controller.hpp"
#include "mixed.hpp"
#include "model.hpp"
#include "support.hpp"

namespace {

using namespace standin;

[[noreturn]] void die(const std::string& message, int code = 1) {
    std::fprintf(stderr, "level=fatal msg=\"%s\"\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(code);
}

void on_signal(int) { ::_exit(0); }

struct Options {
    std::string home;
    std::string config;
    std::string controller;
    std::string secret;
    bool secret_given = false;
    bool test = false;
    bool version = false;
};

// Go-style flags as the core takes them: -name value, -name=value, --name.
Options parse_options(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.size() < 2 || arg[0] != '-') die("unexpected argument: " + arg, 2);
        std::string name = arg.substr(arg[1] == '-' ? 2 : 1);
        std::optional<std::string> value;
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.erase(eq);
        }
        auto take = [&]() -> std::string {
            if (value) return *value;
            if (i + 1 >= argc) die("flag needs an argument: -" + name, 2);
            return argv[++i];
        };
        if (name == "d") o.home = take();
        else if (name == "f") o.config = take();
        else if (name == "ext-ctl") o.controller = take();
        else if (name == "secret") {
            o.secret = take();
            o.secret_given = true;
        } else if (name == "t") o.test = true;
        else if (name == "v") o.version = true;
        else die("flag provided but not defined: -" + name, 2);
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    Options options = parse_options(argc, argv);
    if (options.version) {
        std::printf("Mihomo Meta stand-in linux\n");
        return 0;
    }
    namespace fs = std::filesystem;
    if (options.home.empty()) {
        const char* home = std::getenv("HOME");
        options.home = (fs::path(home ? home : ".") / ".config" / "mihomo").string();
    }
    std::error_code ec;
    fs::create_directories(options.home, ec);
    if (ec) die("Initial configuration directory error: " + ec.message());
    if (options.config.empty()) options.config = (fs::path(options.home) / "config.yaml").string();

    auto text = read_whole_file(options.config);
    if (!text) die("Parse config error: cannot read " + options.config);
    auto loaded = load_config(*text);
    if (!loaded) die(loaded.error());
    CoreConfig config = std::move(*loaded);
    if (!options.controller.empty()) {
        auto at = parse_endpoint(options.controller, std::nullopt);
        if (!at) die("Parse config error: invalid external-controller " + options.controller);
        config.controller = *at;
    }
    if (options.secret_given) config.secret = options.secret;
    if (options.test) {
        std::printf("configuration file %s test is successful\n", options.config.c_str());
        return 0;
    }

    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGTERM, on_signal);
    ::signal(SIGINT, on_signal);
    ::signal(SIGHUP, on_signal);
    open_journal();

    // Everything below lives until the process ends; threads are never joined.
    auto* core = new Core(std::move(config));
    auto* hosts = new HostsMap;
    hosts->set_config_entries(core->config().hosts);
    auto* connections = new Connections;
    auto* mixed = new MixedPort(*core, *hosts, *connections);

    core->apply_tun();
    mixed->start(core->config().mixed_port);
    std::uint16_t controller_port = 0;
    if (core->config().controller) {
        controller_port = start_controller(*core->config().controller, *core, *connections, *mixed);
        if (controller_port == 0) die("External controller listen error: " + core->config().controller->text());
    }
    json start = {{"kind", "start"},
                  {"pid", ::getpid()},
                  {"home", options.home},
                  {"config", options.config},
                  {"mixed-port", mixed->port()},
                  {"tun", core->tun_up()}};
    if (controller_port) start["controller"] = "127.0.0.1:" + std::to_string(controller_port);
    journal(start);
    if (controller_port) {
        std::printf("level=info msg=\"RESTful API listening at: 127.0.0.1:%u\"\n", controller_port);
        std::fflush(stdout);
    }

    // The control file may ask the core to end abruptly, as a crash would.
    while (true) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        json control = read_control();
        if (auto e = control.find("exit"); e != control.end() && e->is_number_integer()) {
            journal({{"kind", "exit"}, {"code", e->get<int>()}});
            ::_exit(e->get<int>());
        }
    }
}
