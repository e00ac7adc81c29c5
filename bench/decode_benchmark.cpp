// Decoding speed from memory: the frame walk and the store, without file I/O.

#include "kiss_reader.h"
#include "kiss_writer.h"

#include <benchmark/benchmark.h>

namespace {

void BM_DecodeLog(benchmark::State& state) {
    const auto log = vesk::testing::syntheticLog(static_cast<int>(state.range(0)), 10, 1, 3);
    for (auto _ : state) {
        vesk::DecodeState run;
        const vesk::LogStats stats = vesk::decodeLogBytes(log, run);
        benchmark::DoNotOptimize(stats.beacons);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * log.size()));
    state.SetItemsProcessed(state.iterations() * state.range(0) * 10);
}
BENCHMARK(BM_DecodeLog)->Arg(20'000)->Arg(200'000)->Unit(benchmark::kMillisecond);

void BM_DecodeLogIntoWarmStore(benchmark::State& state) {
    // A second open in the same run: the store's blocks are already there.
    const auto log = vesk::testing::syntheticLog(static_cast<int>(state.range(0)), 10, 1, 3);
    vesk::DecodeState run;
    for (auto _ : state) {
        run.beacons.clear();
        const vesk::LogStats stats = vesk::decodeLogBytes(log, run);
        benchmark::DoNotOptimize(stats.beacons);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * log.size()));
}
BENCHMARK(BM_DecodeLogIntoWarmStore)->Arg(200'000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
