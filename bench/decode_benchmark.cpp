// The log reader and the summary's analysis on the mix of vesk-generate-log
// --beacons-per-pass 10 --other-per-pass 3 (2 million beacons): a file in the page cache read
// into a store, the same bytes decoded on one thread from memory, and the analysis of the
// store the tool's --summary makes.

#include "kiss_writer.h"
#include "log_reader.h"
#include "passes.h"
#include "reception_time.h"
#include "time_checks.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr int passes = 200'000;

const vesk::testing::Bytes& twoMillionBeacons() {
    static const vesk::testing::Bytes log = vesk::testing::syntheticLog(passes, 10, 1, 3);
    return log;
}

/// The log written to a temporary file once.
const std::filesystem::path& logFile() {
    static const std::filesystem::path path = [] {
        auto p = std::filesystem::temp_directory_path() / "vesk-decode-benchmark.kss";
        const auto& log = twoMillionBeacons();
        std::FILE* f = std::fopen(p.string().c_str(), "wb");
        if (!f || std::fwrite(log.data(), 1, log.size(), f) != log.size() || std::fclose(f) != 0)
            std::abort();
        std::atexit([] { std::filesystem::remove(logFile()); });
        return p;
    }();
    return path;
}

void counters(benchmark::State& state) {
    state.SetBytesProcessed(
        static_cast<std::int64_t>(state.iterations() * twoMillionBeacons().size()));
    state.SetItemsProcessed(state.iterations() * passes * 10);
}

void BM_ReadLogFile(benchmark::State& state) {
    for (auto _ : state) {
        vesk::DecodeState run;
        benchmark::DoNotOptimize(vesk::readLogFile(logFile(), run).beacons);
    }
    counters(state);
}
BENCHMARK(BM_ReadLogFile)->Unit(benchmark::kMillisecond);

void BM_DecodeOnOneThread(benchmark::State& state) {
    for (auto _ : state) {
        vesk::DecodeState run;
        benchmark::DoNotOptimize(vesk::testing::decodeLogBytes(twoMillionBeacons(), run).beacons);
    }
    counters(state);
}
BENCHMARK(BM_DecodeOnOneThread)->Unit(benchmark::kMillisecond);

void BM_SummaryAnalysis(benchmark::State& state) {
    vesk::DecodeState run;
    vesk::readLogFile(logFile(), run);
    for (auto _ : state) {
        const auto times = vesk::receptionTimes(run.beacons);
        benchmark::DoNotOptimize(
            vesk::checkLogTimes(times, 1, run.beacons.beaconCount(), std::nullopt, std::nullopt));
        benchmark::DoNotOptimize(vesk::findPasses(times).passes.size());
    }
    counters(state);
}
BENCHMARK(BM_SummaryAnalysis)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
