// The beacon table over two million beacons (200,000 passes of 10): opening it until it is
// painted, sorting by a value and by the stamp, and one scroll step. Runs offscreen.

#include "beacon_table.h"
#include "two_million_beacons.h"

#include <QApplication>
#include <QScrollBar>
#include <QTableView>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

const vesk::DecodeState& store() {
    return vesk::bench::twoMillionBeacons();
}

void BM_OpenTable(benchmark::State& state) {
    const vesk::BeaconList& beacons = store().beacons;
    for (auto _ : state) {
        vesk::BeaconTable table;
        table.model()->setStore(&beacons);
        table.show();
        QApplication::processEvents();
        benchmark::DoNotOptimize(table.grab()); // painted
        benchmark::DoNotOptimize(table.model()->rowCount());
        state.PauseTiming();
        table.hide();
        state.ResumeTiming();
    }
    state.counters["rows"] = beacons.beaconCount();
}
BENCHMARK(BM_OpenTable)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SortTable(benchmark::State& state) {
    vesk::BeaconTable table;
    table.model()->setStore(&store().beacons);
    table.show();
    const int column = static_cast<int>(state.range(0));
    for (auto _ : state) {
        table.model()->sort(column, Qt::DescendingOrder);
        benchmark::DoNotOptimize(table.view()->viewport()->grab());
    }
}
BENCHMARK(BM_SortTable)
    ->Arg(vesk::BeaconTableModel::FirstChannel + 1)
    ->Arg(vesk::BeaconTableModel::Stamp)
    ->Arg(vesk::BeaconTableModel::Path)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_ScrollTable(benchmark::State& state) {
    vesk::BeaconTable table;
    table.model()->setStore(&store().beacons);
    table.show();
    QScrollBar* bar = table.view()->verticalScrollBar();
    state.counters["steps"] = bar->maximum();
    int value = 0;
    for (auto _ : state) {
        value = (value + 997'331) % bar->maximum();
        bar->setValue(value);
        benchmark::DoNotOptimize(table.view()->viewport()->grab());
    }
}
BENCHMARK(BM_ScrollTable)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
