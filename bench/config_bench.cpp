// Generating the runtime configuration of a large subscription, and the whole
// connect path on the stored result (generated again for the core's
// controller, settings applied, mode and ports written), each against a bare
// libyaml pass over its own input text (every parser event handed straight to
// the emitter). Both budgets are 1.3 times the bare pass; the ratios are
// printed at the end of the run.

#include <benchmark/benchmark.h>
#include <yaml.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench_ratios.hpp"
#include "config.hpp"
#include "core_config.hpp"
#include "yaml.hpp"

namespace {

// A subscription in the shape panels hand out: thousands of proxies of the
// usual kinds, a few groups that list them all, and a long rule list.
std::string make_subscription(int nodes) {
    static const char* const kRegions[] = {"HK", "JP", "SG", "US", "TW", "DE", "GB", "KR"};
    std::string text;
    text.reserve(static_cast<std::size_t>(nodes) * 400);
    text += "port: 7890\nsocks-port: 7891\nallow-lan: false\nmode: rule\nlog-level: info\n"
            "external-controller: 127.0.0.1:9090\n"
            "dns:\n  enable: true\n  nameserver:\n    - 223.5.5.5\n    - 119.29.29.29\n";
    text += "proxies:\n";
    std::string names;
    for (int i = 0; i < nodes; ++i) {
        const std::string name =
            std::string(kRegions[i % 8]) + " 节点 " + std::to_string(i) + " | x" + std::to_string(1 + i % 3);
        names += "      - " + name + "\n";
        const std::string server = "s" + std::to_string(i) + ".node.example.invalid";
        switch (i % 4) {
        case 0:
            text += "  - name: " + name + "\n    type: ss\n    server: " + server + "\n    port: " +
                    std::to_string(10000 + i % 50000) +
                    "\n    cipher: aes-256-gcm\n    password: 'pw" + std::to_string(i * 7919) +
                    "'\n    udp: true\n    plugin: obfs\n    plugin-opts:\n      mode: tls\n      host: bing.com\n";
            break;
        case 1:
            text += "  - name: " + name + "\n    type: vmess\n    server: " + server + "\n    port: 443\n"
                    "    uuid: 6f1d0c3e-7e0b-4a47-9d2c-8b1c6f0a" + std::to_string(1000 + i % 9000) +
                    "\n    alterId: 0\n    cipher: auto\n    tls: true\n    skip-cert-verify: false\n"
                    "    servername: " + server + "\n    network: ws\n    ws-opts:\n      path: /ray\n"
                    "      headers:\n        Host: " + server + "\n";
            break;
        case 2:
            text += "  - {name: " + name + ", type: trojan, server: " + server +
                    ", port: 443, password: tj" + std::to_string(i) +
                    ", udp: true, sni: " + server + ", alpn: [h2, http/1.1], skip-cert-verify: false}\n";
            break;
        default:
            text += "  - name: " + name + "\n    type: hysteria2\n    server: " + server +
                    "\n    port: 8443\n    password: \"hy-" + std::to_string(i) +
                    "\"\n    up: 50 Mbps\n    down: 200 Mbps\n    sni: " + server + "\n";
            break;
        }
    }
    text += "proxy-groups:\n";
    text += "  - name: 节点选择\n    type: select\n    proxies:\n      - 自动选择\n" + names;
    text += "  - name: 自动选择\n    type: url-test\n    url: https://www.gstatic.com/generate_204\n"
            "    interval: 300\n    proxies:\n" + names;
    text += "  - name: 故障转移\n    type: fallback\n    url: https://www.gstatic.com/generate_204\n"
            "    interval: 300\n    proxies:\n" + names;
    text += "rules:\n";
    for (int i = 0; i < nodes; ++i) {
        text += "  - DOMAIN-SUFFIX,site" + std::to_string(i) + ".example.invalid," +
                (i % 3 ? "节点选择" : "DIRECT") + "\n";
    }
    text += "  - GEOIP,CN,DIRECT\n  - MATCH,节点选择\n";
    return text;
}

const std::string& subscription() {
    // Just under the 8 MiB a subscription may have.
    static const std::string text = make_subscription(21000);
    return text;
}

// What "prepare" stores and every connect starts from.
const std::string& stored_configuration() {
    static const std::string text = [] {
        auto generated = quorvel::build_runtime_config(subscription(), 0, "quorvel-preview-secret", false);
        return generated ? generated->yaml : std::string();
    }();
    return text;
}

int write_to_string(void* data, unsigned char* buffer, size_t size) {
    static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
    return 1;
}

// The reference: libyaml alone, parser events fed to the emitter one by one,
// with the reader's and writer's settings of the value model.
bool bare_parse_and_emit(const std::string& text, std::string& out) {
    yaml_parser_t parser;
    yaml_emitter_t emitter;
    yaml_parser_initialize(&parser);
    yaml_emitter_initialize(&emitter);
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    yaml_parser_set_encoding(&parser, YAML_UTF8_ENCODING);
    yaml_emitter_set_output(&emitter, write_to_string, &out);
    yaml_emitter_set_unicode(&emitter, 1);
    yaml_emitter_set_width(&emitter, -1);
    yaml_emitter_set_indent(&emitter, 2);
    yaml_emitter_set_break(&emitter, YAML_LN_BREAK);
    bool ok = true;
    for (bool done = false; ok && !done;) {
        yaml_event_t event;
        if (!yaml_parser_parse(&parser, &event)) {
            ok = false;
            break;
        }
        done = event.type == YAML_STREAM_END_EVENT;
        ok = yaml_emitter_emit(&emitter, &event) != 0;  // takes the event in any case
    }
    yaml_emitter_delete(&emitter);
    yaml_parser_delete(&parser);
    return ok;
}

void bare_pass(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        std::string out;
        out.reserve(text.size() * 2);
        if (!bare_parse_and_emit(text, out)) {
            state.SkipWithError("libyaml failed on the text");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_BareLibyaml(benchmark::State& state) { bare_pass(state, subscription()); }
void BM_BareLibyamlStored(benchmark::State& state) { bare_pass(state, stored_configuration()); }

void BM_BuildRuntimeConfig(benchmark::State& state) {
    const std::string& text = subscription();
    for (auto _ : state) {
        auto result = quorvel::build_runtime_config(text, 54321, "6f1d0c3e-7e0b-4a47-9d2c-8b1c6f0a9e21", true);
        if (!result) {
            state.SkipWithError(result.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(result->yaml.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// A TUN connection with custom DNS, so that every step has work to do.
void BM_ConnectPath(benchmark::State& state) {
    const std::string& text = stored_configuration();
    const quorvel::CoreController controller{"6f1d0c3e-7e0b-4a47-9d2c-8b1c6f0a9e21", nullptr, 54321, 54322};
    quorvel::CoreSettings settings = quorvel::default_core_settings();
    settings.dns.custom = true;
    for (auto _ : state) {
        auto result = quorvel::core_start_config(text, controller, true, "rule", settings, false);
        if (!result) {
            state.SkipWithError(result.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(result->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Repeated, so that the ratio compares medians and a busy machine moves it less.
BENCHMARK(BM_BareLibyaml)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BuildRuntimeConfig)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareLibyamlStored)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ConnectPath)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);


// The timed writer lays out such documents itself; the figure means nothing
// unless its text is the event emitter's.
void check_writer(const std::string& text) {
    auto generated = quorvel::build_runtime_config(text, 54321, "6f1d0c3e-7e0b-4a47-9d2c-8b1c6f0a9e21", true);
    if (!generated) {
        std::printf("build_runtime_config failed: %s\n", generated.error().c_str());
        return;
    }
    auto value = quorvel::yaml::parse(generated->yaml);
    auto direct = value ? quorvel::yaml::emit(*value) : quorvel::Result<std::string>();
    auto events = value ? quorvel::yaml::detail::emit_through_events(*value) : quorvel::Result<std::string>();
    bool same = value && direct && events && *direct == *events && *direct == generated->yaml;
    std::printf("runtime configuration: %.2f MiB; writer matches the event emitter: %s\n",
                static_cast<double>(generated->yaml.size()) / (1024.0 * 1024.0), same ? "yes" : "NO");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::printf("subscription: %.2f MiB\n", static_cast<double>(subscription().size()) / (1024.0 * 1024.0));
    check_writer(subscription());
    quorvel::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.print_ratio("build_runtime_config / bare libyaml parse+emit of the subscription", "BM_BuildRuntimeConfig",
                         "BM_BareLibyaml", 1.3);
    reporter.print_ratio("connect path / bare libyaml parse+emit of the stored configuration", "BM_ConnectPath",
                         "BM_BareLibyamlStored", 1.3);
    return 0;
}
