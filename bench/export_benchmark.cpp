// Exports for analysis tools of two million beacons (200,000 passes of 10), written to a file
// in the temporary folder and replaced each run, as the window and the tool write them.

#include "beacon_file.h"
#include "duplicates.h"
#include "passes.h"
#include "two_million_beacons.h"

#include <benchmark/benchmark.h>
#include <filesystem>

namespace {

const vesk::DecodeState& store() {
    return vesk::bench::twoMillionBeacons();
}

void BM_Export(benchmark::State& state) {
    const auto format = static_cast<vesk::ExportFormat>(state.range(0));
    const char* names[] = {"beacons.csv", "beacons.tsv", "beacons.json", "beacons.lp"};
    const auto path = std::filesystem::temp_directory_path() / names[state.range(0)];
    vesk::ExportOptions options;
    options.format = format;
    const vesk::BeaconList& beacons = store().beacons;
    for (auto _ : state) {
        if (const auto error = vesk::exportBeacons(path, beacons, options))
            state.SkipWithError(error->c_str());
    }
    state.SetItemsProcessed(state.iterations() * beacons.beaconCount());
    std::error_code ec;
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path, ec)) / 1e6;
    std::filesystem::remove(path, ec);
}
BENCHMARK(BM_Export)
    ->DenseRange(0, 3)
    ->ArgName("format")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_MergedExport(benchmark::State& state) {
    // Finding the duplicates is part of a merged export.
    const auto path = std::filesystem::temp_directory_path() / "beacons-merged.csv";
    const vesk::BeaconList& beacons = store().beacons;
    for (auto _ : state) {
        const vesk::Duplicates duplicates =
            vesk::findDuplicates(beacons, vesk::receptionTimes(beacons));
        vesk::ExportOptions options;
        options.merged = &duplicates;
        if (const auto error = vesk::exportBeacons(path, beacons, options))
            state.SkipWithError(error->c_str());
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);
}
BENCHMARK(BM_MergedExport)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Passes(benchmark::State& state) {
    const vesk::BeaconList& beacons = store().beacons;
    for (auto _ : state) {
        const auto table = vesk::findPasses(vesk::receptionTimes(beacons));
        benchmark::DoNotOptimize(table.passes.size());
    }
}
BENCHMARK(BM_Passes)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
