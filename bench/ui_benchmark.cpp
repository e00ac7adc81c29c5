// The window at a million beacons: choosing a channel, bars or lines, one scroll step, and
// opening the log until the view is painted. Runs offscreen.

#include "kiss_writer.h"
#include "main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int passes = 10000, beaconsPerPass = 100; // one million beacons

struct Scene {
    QTemporaryDir dir;
    QString log;
    std::unique_ptr<vesk::Form1> window;

    Scene() {
        log = dir.filePath(QStringLiteral("million.kss"));
        const auto bytes = vesk::testing::syntheticLog(passes, beaconsPerPass);
        QFile file(log);
        file.open(QIODevice::WriteOnly);
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<qsizetype>(bytes.size()));
        file.close();
        vesk::WindowSeams seams;
        seams.chooseLogFiles = [this](QWidget*, const QString&) {
            return std::optional<QStringList>(QStringList{log});
        };
        window = std::make_unique<vesk::Form1>(std::move(seams), dir.path());
        window->show();
        window->MenuFileOpen_Click();
        QCoreApplication::processEvents();
    }
};

Scene& scene() {
    static Scene instance;
    return instance;
}

// Lets the window paint what the handler changed.
void paint() {
    QCoreApplication::processEvents();
}

// Argument 1: bars, 0: lines.
void BM_Option1Click(benchmark::State& state) {
    vesk::Form1& w = *scene().window;
    w.Check1->setChecked(state.range(0) == 1);
    int channel = 0;
    for (auto _ : state) {
        w.Option1_Click(channel);
        paint();
        channel = (channel + 1) % vesk::channelCount;
    }
    state.counters["beacons"] = w.runState().beacons.beaconCount();
}
BENCHMARK(BM_Option1Click)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_SwitchBarsLines(benchmark::State& state) {
    vesk::Form1& w = *scene().window;
    for (auto _ : state) {
        w.Check1->click();
        paint();
    }
}
BENCHMARK(BM_SwitchBarsLines)->Unit(benchmark::kMillisecond);

void BM_ScrollStep(benchmark::State& state) {
    vesk::Form1& w = *scene().window;
    for (auto _ : state) {
        w.HScroll1->triggerAction(w.HScroll1->value() < w.HScroll1->maximum()
                                      ? QAbstractSlider::SliderSingleStepAdd
                                      : QAbstractSlider::SliderToMinimum);
        paint();
    }
}
BENCHMARK(BM_ScrollStep)->Unit(benchmark::kMicrosecond);

void BM_OpenMillionBeaconLog(benchmark::State& state) {
    vesk::Form1& w = *scene().window;
    for (auto _ : state) {
        w.MenuFileOpen_Click();
        paint();
    }
    state.counters["beacons"] = w.runState().beacons.beaconCount();
}
BENCHMARK(BM_OpenMillionBeaconLog)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
