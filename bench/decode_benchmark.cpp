// The log reader on the mix of vesk-generate-log --beacons-per-pass 10 --other-per-pass 3:
// from memory and from a file in the page cache, with and without a store, and with the
// summary's judgements, on every core the process may use and on one (the second argument:
// 0 all, 1 one thread).

#include "kiss_reader.h"
#include "kiss_writer.h"
#include "summary_stream.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <unistd.h>

namespace {

vesk::ReadTuning tuning(const benchmark::State& state) {
    vesk::ReadTuning t = vesk::ReadTuning::defaults();
    if (state.range(1) == 1)
        t.threads = 1;
    return t;
}

const vesk::testing::Bytes& logOf(int passes) {
    static std::map<int, vesk::testing::Bytes> logs;
    auto& log = logs[passes];
    if (log.empty())
        log = vesk::testing::syntheticLog(passes, 10, 1, 3);
    return log;
}

/// The log written to a temporary file once, for the readers that open files.
const std::filesystem::path& fileOf(int passes) {
    static std::map<int, std::filesystem::path> files;
    auto& path = files[passes];
    if (path.empty()) {
        path = std::filesystem::temp_directory_path() /
               ("vesk-bench-" + std::to_string(::getpid()) + "-" + std::to_string(passes) + ".kss");
        const auto& log = logOf(passes);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(log.data(), 1, log.size(), f) != log.size() || std::fclose(f) != 0)
            std::abort();
        std::atexit([] {
            for (const auto& [passes, path] : files)
                std::filesystem::remove(path);
        });
    }
    return path;
}

void counters(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.SetItemsProcessed(state.iterations() * state.range(0) * 10);
}

void BM_DecodeLog(benchmark::State& state) {
    const auto& log = logOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        vesk::DecodeState run;
        benchmark::DoNotOptimize(vesk::decodeLogBytes(log, run, {}, tuning(state)).beacons);
    }
    counters(state, log.size());
}
BENCHMARK(BM_DecodeLog)->Args({200'000, 0})->Args({200'000, 1})->Unit(benchmark::kMillisecond);

void BM_DecodeLogIntoWarmStore(benchmark::State& state) {
    // A second open in the same run: the store's blocks are already there.
    const auto& log = logOf(static_cast<int>(state.range(0)));
    vesk::DecodeState run;
    for (auto _ : state) {
        run.beacons.clear();
        benchmark::DoNotOptimize(vesk::decodeLogBytes(log, run, {}, tuning(state)).beacons);
    }
    counters(state, log.size());
}
BENCHMARK(BM_DecodeLogIntoWarmStore)->Args({200'000, 0})->Unit(benchmark::kMillisecond);

/// The counts alone, as the health report needs them: no store.
void BM_ScanLogFile(benchmark::State& state) {
    const auto& path = fileOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        vesk::ScanState scan;
        benchmark::DoNotOptimize(vesk::scanLogFile(path, scan, nullptr, {}, tuning(state)).beacons);
    }
    counters(state, logOf(static_cast<int>(state.range(0))).size());
}
/// Both logs, on every core and on one.
void bothLogsBothWays(benchmark::internal::Benchmark* b) {
    b->Args({200'000, 0})
        ->Args({200'000, 1})
        ->Args({2'000'000, 0})
        ->Args({2'000'000, 1})
        ->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_ScanLogFile)->Apply(bothLogsBothWays);

/// What --summary does without limits or duplicates: the counts, and the passes judged as the
/// beacons are read, walked to the end.
void BM_SummaryOfLogFile(benchmark::State& state) {
    const auto& path = fileOf(static_cast<int>(state.range(0)));
    std::size_t passes = 0;
    for (auto _ : state) {
        vesk::StreamingSummary summary({});
        vesk::SummarySink sink(summary);
        vesk::ScanState scan;
        summary.beginLog(std::nullopt);
        vesk::scanLogFile(path, scan, &sink, {}, tuning(state));
        summary.endLog();
        passes = 0;
        summary.visitPasses(summary.interval(), [&passes](std::span<const vesk::Pass> block) {
            passes += block.size();
        });
        benchmark::DoNotOptimize(passes);
    }
    counters(state, logOf(static_cast<int>(state.range(0))).size());
    state.counters["passes"] = static_cast<double>(passes);
}
BENCHMARK(BM_SummaryOfLogFile)->Apply(bothLogsBothWays);

void BM_ReadLogFile(benchmark::State& state) {
    const auto& path = fileOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        vesk::DecodeState run;
        benchmark::DoNotOptimize(vesk::readLogFile(path, run, {}, tuning(state)).beacons);
    }
    counters(state, logOf(static_cast<int>(state.range(0))).size());
}
BENCHMARK(BM_ReadLogFile)
    ->Args({200'000, 0})
    ->Args({200'000, 1})
    ->Args({2'000'000, 0})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

namespace {
/// Takes the stamp batches and reads nothing of them: what the reader's stamp mode costs.
struct StampsOnlySink final : vesk::BeaconSink {
    void prepare(std::size_t) override {}
    void format(std::size_t, const vesk::BeaconList&, int) override {}
    bool needsBeacons() const override { return false; }
    void formatStamps(std::size_t, const vesk::StampBatch& batch, int) override {
        benchmark::DoNotOptimize(batch.stretches.size());
    }
    void deliver(std::size_t) override {}
    bool needsFrameChecks() const override { return false; }
};
} // namespace

/// The reader handing on the stamps of every beacon, as the summary has them, to a sink that
/// does nothing with them.
void BM_StampsOfLogFile(benchmark::State& state) {
    const auto& path = fileOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        StampsOnlySink sink;
        vesk::ScanState scan;
        benchmark::DoNotOptimize(vesk::scanLogFile(path, scan, &sink, {}, tuning(state)).beacons);
    }
    counters(state, logOf(static_cast<int>(state.range(0))).size());
}
BENCHMARK(BM_StampsOfLogFile)->Apply(bothLogsBothWays);
