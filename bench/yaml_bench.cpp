// Reading and writing a multi-MiB subscription through the value model,
// against libyaml alone passing the same text's events straight from its
// parser to its emitter. Prints the ratios at the end.

#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>
#include <yaml.h>

#include "yaml.hpp"

namespace {

// A subscription shaped like the ones the client downloads: thousands of
// proxies of a few kinds, groups listing them, many rules.
std::string subscription_text(std::size_t target_bytes) {
    std::string out = "mixed-port: 7890\nallow-lan: false\nmode: rule\nlog-level: info\nproxies:\n";
    std::string names;
    std::size_t i = 0;
    while (out.size() < target_bytes * 3 / 4) {
        std::string n = std::to_string(i);
        std::string name = "香港 HK-" + n + " | 1x";
        switch (i % 3) {
        case 0:
            out += "  - name: \"" + name + "\"\n    type: ss\n    server: hk" + n +
                   ".node.example.net\n    port: " + std::to_string(10000 + i % 50000) +
                   "\n    cipher: aes-256-gcm\n    password: p4ssw0rd-" + n +
                   "-abcdefgh\n    udp: true\n";
            break;
        case 1:
            out += "  - {name: \"" + name + "\", type: vmess, server: 10.1." + std::to_string(i % 250) + "." +
                   std::to_string(i % 200) + ", port: 443, uuid: 3f2b8c1e-8d9a-4c1b-9e0f-" +
                   std::to_string(100000000000 + i) +
                   ", alterId: 0, cipher: auto, tls: true, network: ws, ws-opts: {path: /v2ray, headers: {Host: "
                   "cdn.example.com}}}\n";
            break;
        default:
            out += "  - name: '" + name + "'\n    type: trojan\n    server: jp" + n +
                   ".example.org\n    port: 443\n    password: \"" + n +
                   "\"\n    sni: jp.example.org\n    skip-cert-verify: false\n    alpn:\n      - h2\n      - "
                   "http/1.1\n";
            break;
        }
        names += "      - \"" + name + "\"\n";
        ++i;
    }
    out += "proxy-groups:\n  - name: Proxy\n    type: select\n    proxies:\n" + names;
    out += "  - name: Auto\n    type: url-test\n    url: http://www.gstatic.com/generate_204\n    interval: 300\n"
           "    proxies:\n" +
           names;
    out += "rules:\n";
    for (std::size_t r = 0; out.size() < target_bytes; ++r) {
        out += "  - DOMAIN-SUFFIX,site" + std::to_string(r) + ".example.com,Proxy\n";
    }
    out += "  - MATCH,Proxy\n";
    return out;
}

const std::string& text() {
    static const std::string t = subscription_text(8 * 1024 * 1024);
    return t;
}

int append_output(void* data, unsigned char* buffer, size_t size) {
    static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
    return 1;
}

// The reference: every event of the parser handed to the emitter as it is.
std::string bare_libyaml(const std::string& in) {
    yaml_parser_t parser;
    yaml_emitter_t emitter;
    yaml_parser_initialize(&parser);
    yaml_emitter_initialize(&emitter);
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(in.data()), in.size());
    yaml_parser_set_encoding(&parser, YAML_UTF8_ENCODING);
    std::string out;
    yaml_emitter_set_output(&emitter, append_output, &out);
    yaml_emitter_set_unicode(&emitter, 1);
    yaml_emitter_set_width(&emitter, -1);
    yaml_emitter_set_indent(&emitter, 2);
    for (bool done = false; !done;) {
        yaml_event_t event;
        if (!yaml_parser_parse(&parser, &event)) throw std::runtime_error("parse failed");
        done = event.type == YAML_STREAM_END_EVENT;
        if (!yaml_emitter_emit(&emitter, &event)) throw std::runtime_error("emit failed");
    }
    yaml_emitter_delete(&emitter);
    yaml_parser_delete(&parser);
    return out;
}

std::size_t bare_parse_only(const std::string& in) {
    yaml_parser_t parser;
    yaml_parser_initialize(&parser);
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(in.data()), in.size());
    std::size_t events = 0;
    for (bool done = false; !done;) {
        yaml_event_t event;
        if (!yaml_parser_parse(&parser, &event)) throw std::runtime_error("parse failed");
        done = event.type == YAML_STREAM_END_EVENT;
        yaml_event_delete(&event);
        ++events;
    }
    yaml_parser_delete(&parser);
    return events;
}

void BM_BareLibyamlParseEmit(benchmark::State& state) {
    for (auto _ : state) {
        std::string out = bare_libyaml(text());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}

void BM_ValueModelParseEmit(benchmark::State& state) {
    for (auto _ : state) {
        auto value = quorvel::yaml::parse(text());
        if (!value) throw std::runtime_error(value.error());
        auto out = quorvel::yaml::emit(*value);
        if (!out) throw std::runtime_error(out.error());
        benchmark::DoNotOptimize(out->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}

void BM_BareLibyamlParse(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(bare_parse_only(text()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}

void BM_ValueModelParse(benchmark::State& state) {
    for (auto _ : state) {
        auto value = quorvel::yaml::parse(text());
        if (!value) throw std::runtime_error(value.error());
        benchmark::DoNotOptimize(&*value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}

BENCHMARK(BM_BareLibyamlParseEmit)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ValueModelParseEmit)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareLibyamlParse)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ValueModelParse)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Keeps each benchmark's CPU time per iteration (the median of the repetitions)
// so the ratios can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            std::string name = r.run_name.function_name;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                times[name] = r.GetAdjustedCPUTime();
                medians.insert(name);
            } else if (r.run_type == Run::RT_Iteration && r.iterations > 0 && !medians.contains(name)) {
                times[name] = r.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
    std::set<std::string> medians;
};

void print_ratio(const RatioReporter& r, const char* label, const char* ours, const char* reference) {
    auto a = r.times.find(ours);
    auto b = r.times.find(reference);
    if (a == r.times.end() || b == r.times.end() || b->second <= 0) return;
    std::printf("%s: %.3f (value model / bare libyaml)\n", label, a->second / b->second);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::printf("document: %zu bytes\n", text().size());
    {
        // The timed writer lays out such documents itself; the figure means
        // nothing unless its text is the event emitter's.
        auto value = quorvel::yaml::parse(text());
        auto direct = value ? quorvel::yaml::emit(*value) : quorvel::Result<std::string>();
        auto events = value ? quorvel::yaml::detail::emit_through_events(*value) : quorvel::Result<std::string>();
        std::printf("writer matches the event emitter: %s\n",
                    value && direct && events && *direct == *events ? "yes" : "NO");
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratio(reporter, "parse + emit ratio", "BM_ValueModelParseEmit", "BM_BareLibyamlParseEmit");
    print_ratio(reporter, "parse-only ratio", "BM_ValueModelParse", "BM_BareLibyamlParse");
    benchmark::Shutdown();
    return 0;
}
