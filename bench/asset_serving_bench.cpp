// Serving the embedded web UI as the app scheme does (a request path resolved
// to a file of the table, its stream decoded, its content type chosen),
// against a bare brotli decode of the same stored bytes. Every file of the
// export is asked for once per round, by the path the web view hands over.
// The budget is 1.2 times the bare decode; the ratio is printed at the end.

#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench_ratios.hpp"
#include "embedded_assets.hpp"

namespace {

// The path a page asks for: a folder's index by the folder itself.
std::vector<std::string> request_paths(const quorvel::AssetTable& table) {
    std::vector<std::string> paths;
    for (const quorvel::AssetEntry& entry : table.entries()) {
        std::string path = entry.path;
        constexpr std::string_view kIndex = "/index.html";
        if (path.size() > kIndex.size() && path.ends_with(kIndex)) path.resize(path.size() - kIndex.size() + 1);
        paths.push_back(std::move(path));
    }
    return paths;
}

std::size_t decoded_bytes(const quorvel::AssetTable& table) {
    std::size_t total = 0;
    for (const quorvel::AssetEntry& entry : table.entries()) total += entry.decoded_size;
    return total;
}

void BM_BareBrotliDecode(benchmark::State& state) {
    const quorvel::AssetTable table = quorvel::embedded_assets();
    for (auto _ : state) {
        for (const quorvel::AssetEntry& entry : table.entries()) {
            const auto stored = table.stored(entry);
            std::string out(entry.decoded_size, '\0');
            std::size_t size = out.size();
            if (BrotliDecoderDecompress(stored.size(), stored.data(), &size, reinterpret_cast<uint8_t*>(out.data())) !=
                BROTLI_DECODER_RESULT_SUCCESS) {
                state.SkipWithError("an embedded stream does not decode");
                return;
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * decoded_bytes(table)));
}

void BM_AppSchemeServing(benchmark::State& state) {
    const quorvel::AssetTable table = quorvel::embedded_assets();
    const std::vector<std::string> paths = request_paths(table);
    for (auto _ : state) {
        for (const std::string& path : paths) {
            auto response = quorvel::resolve_asset_request(table, path);
            if (!response) {
                state.SkipWithError("a request found no file");
                return;
            }
            benchmark::DoNotOptimize(response->body.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * decoded_bytes(table)));
}

// Repeated, so that the ratio compares medians and a busy machine moves it less.
BENCHMARK(BM_BareBrotliDecode)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_AppSchemeServing)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);


}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const quorvel::AssetTable table = quorvel::embedded_assets();
    std::printf("embedded assets: %zu files, %.2f MiB decoded\n", table.size(),
                static_cast<double>(decoded_bytes(table)) / (1024.0 * 1024.0));
    quorvel::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    reporter.print_ratio("app scheme serving / bare brotli decode", "BM_AppSchemeServing", "BM_BareBrotliDecode", 1.2);
    return 0;
}
