// The window at two million beacons (VESK_BENCH_PASSES x 10 beacons): a full-view repaint, a pan
// step, a channel switch, a wheel step and a scroll step, on the category and the time axis, and
// opening the log until the view is painted; and a million beacons opened as 100 logs, which
// must cost little more than the same beacons as one log (the view is refreshed once, after all
// of them). Runs offscreen.

#include "channel_chart.h"
#include "kiss_writer.h"
#include "main_window.h"
#include "window_open.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int beaconsPerPass = 10;

int passes() {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("VESK_BENCH_PASSES", &ok);
    return ok && n > 0 ? n : 200000; // two million beacons
}

struct Scene {
    QTemporaryDir dir;
    QString log;
    std::unique_ptr<vesk::Form1> window;

    Scene() {
        log = dir.filePath(QStringLiteral("beacons.kss"));
        const auto bytes = vesk::testing::syntheticLog(passes(), beaconsPerPass);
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
        vesk::bench::openAndWait(*window, [this] { window->MenuFileOpen_Click(); });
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

// Argument 1: the time axis, 0: the category axis.
void useAxis(const benchmark::State& state) {
    scene().window->MSChart1->setTimeAxis(state.range(0) == 1);
    scene().window->MSChart1->restoreFullRange();
    paint();
}

void count(benchmark::State& state) {
    state.counters["beacons"] = scene().window->runState().beacons.beaconCount();
}

void BM_FullViewRepaint(benchmark::State& state) {
    useAxis(state);
    vesk::ChannelChart& chart = *scene().window->MSChart1;
    for (auto _ : state)
        chart.replot(QCustomPlot::rpImmediateRefresh);
    count(state);
}
BENCHMARK(BM_FullViewRepaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A pan of a hundredth of the view: every column is computed again.
void BM_PanStep(benchmark::State& state) {
    useAxis(state);
    vesk::ChannelChart& chart = *scene().window->MSChart1;
    chart.xAxis->scaleRange(0.5);
    int direction = 1;
    for (auto _ : state) {
        const QCPRange range = chart.xAxis->range();
        if (range.upper >= chart.fullRange().upper || range.lower <= chart.fullRange().lower)
            direction = -direction;
        chart.xAxis->moveRange(direction * range.size() / 100);
        chart.replot(QCustomPlot::rpImmediateRefresh);
    }
    count(state);
}
BENCHMARK(BM_PanStep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ChannelSwitch(benchmark::State& state) {
    useAxis(state);
    vesk::Form1& w = *scene().window;
    int channel = 0;
    for (auto _ : state) {
        w.Option1[channel]->click();
        paint();
        channel = (channel + 1) % vesk::channelCount;
    }
    count(state);
}
BENCHMARK(BM_ChannelSwitch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SwitchBarsLines(benchmark::State& state) {
    useAxis(state);
    vesk::Form1& w = *scene().window;
    for (auto _ : state) {
        w.Check1->click();
        paint();
    }
}
BENCHMARK(BM_SwitchBarsLines)->Arg(0)->Unit(benchmark::kMillisecond);

// One notch of the wheel over the chart, in and out in turn.
void BM_WheelStep(benchmark::State& state) {
    useAxis(state);
    vesk::ChannelChart& chart = *scene().window->MSChart1;
    const QPointF at = chart.axisRect()->center();
    int notch = 0;
    for (auto _ : state) {
        const int delta = (notch++ / 8) % 2 == 0 ? 120 : -120;
        QWheelEvent wheel(at, chart.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&chart, &wheel);
        paint();
    }
    count(state);
}
BENCHMARK(BM_WheelStep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ScrollStep(benchmark::State& state) {
    useAxis(state);
    vesk::Form1& w = *scene().window;
    for (auto _ : state) {
        w.HScroll1->triggerAction(w.HScroll1->value() < w.HScroll1->maximum()
                                      ? QAbstractSlider::SliderSingleStepAdd
                                      : QAbstractSlider::SliderToMinimum);
        paint();
    }
}
BENCHMARK(BM_ScrollStep)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_OpenLog(benchmark::State& state) {
    scene().window->MSChart1->setTimeAxis(false);
    vesk::Form1& w = *scene().window;
    for (auto _ : state) {
        vesk::bench::openAndWait(w, [&] { w.MenuFileOpen_Click(); });
        paint();
    }
    count(state);
}
BENCHMARK(BM_OpenLog)->Unit(benchmark::kMillisecond)->Iterations(5);

constexpr int pieces = 100, piecePasses = 1000; // logs of 10,000 beacons

// The same million beacons as `pieces` logs, and as those logs one after the other in one.
struct PiecesScene {
    QTemporaryDir dir;
    QStringList logs;
    QString whole;
    QStringList chosen;
    std::unique_ptr<vesk::Form1> window;

    PiecesScene() {
        const auto piece = vesk::testing::syntheticLog(piecePasses, beaconsPerPass);
        const auto bytes = reinterpret_cast<const char*>(piece.data());
        const auto size = static_cast<qsizetype>(piece.size());
        whole = dir.filePath(QStringLiteral("whole.kss"));
        QFile all(whole);
        all.open(QIODevice::WriteOnly);
        for (int i = 0; i < pieces; ++i) {
            logs << dir.filePath(QStringLiteral("piece-%1.kss").arg(i, 3, 10, QLatin1Char('0')));
            QFile file(logs.back());
            file.open(QIODevice::WriteOnly);
            file.write(bytes, size);
            all.write(bytes, size);
        }
        all.close();
        vesk::WindowSeams seams;
        seams.chooseLogFiles = [this](QWidget*, const QString&) {
            return std::optional<QStringList>(chosen);
        };
        window = std::make_unique<vesk::Form1>(std::move(seams), dir.path());
        window->show();
    }
};

PiecesScene& piecesScene() {
    static PiecesScene instance;
    return instance;
}

// Argument 1: the hundred logs, 0: the same beacons as one log.
void BM_OpenHundredLogsOrOne(benchmark::State& state) {
    PiecesScene& scene = piecesScene();
    scene.chosen = state.range(0) == 1 ? scene.logs : QStringList{scene.whole};
    for (auto _ : state) {
        vesk::bench::openAndWait(*scene.window, [&] { scene.window->MenuFileOpen_Click(); });
        paint();
    }
    state.counters["logs"] = static_cast<double>(scene.chosen.size());
    state.counters["beacons"] = scene.window->runState().beacons.beaconCount();
}
BENCHMARK(BM_OpenHundredLogsOrOne)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true); // the user's settings stay as they are
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
