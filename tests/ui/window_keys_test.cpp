// The window from the keyboard, and the chart following the beacon shown.

#include "ui_test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <qcustomplot.h>

namespace vesk {
namespace {

using testing::numberedLog;
using testing::WindowTest;

void press(QWidget* target, int key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &down);
}

QCPRange shownRange(const Form1& w) {
    return w.MSChart1->laneRect(0)->axis(QCPAxis::atBottom)->range();
}

TEST_F(WindowTest, UpAndDownChooseEveryChannelInTurnAndTheChoiceTakesTheFocus) {
    // Up and Down moved between the buttons of one column only: three of the nine channels.
    open(QStringList{writeFile("a.kss", numberedLog(20))});
    Form1& w = window();
    QApplication::setActiveWindow(&w);
    w.Option1[0]->click();
    for (int step = 1; step <= channelCount; ++step) {
        const int expected = step % channelCount;
        SCOPED_TRACE(expected);
        press(QApplication::focusWidget() ? QApplication::focusWidget() : w.Frame1, Qt::Key_Down);
        EXPECT_EQ(w.runState().selectedChannel, expected);
        EXPECT_TRUE(w.Option1[expected]->isChecked());
        EXPECT_EQ(w.MSChart1->channels().front(), expected);
        EXPECT_EQ(QApplication::focusWidget(), w.Option1[expected]);
    }
    press(w.Option1[0], Qt::Key_Up);
    EXPECT_EQ(w.runState().selectedChannel, channelCount - 1);
    press(w.Option1[channelCount - 1], Qt::Key_Up);
    EXPECT_EQ(w.runState().selectedChannel, channelCount - 2);
    EXPECT_EQ(w.HScroll1->value(), 1) << "Up and Down leave the beacon shown";
}

TEST_F(WindowTest, TheLettersOnTheBoxAndTheButtonAreTheirKeysExceptWhileTyping) {
    open(QStringList{writeFile("a.kss", numberedLog(20))});
    Form1& w = window();
    ASSERT_FALSE(w.Command1->isHidden());
    int snapshots = 0;
    QObject::connect(w.Command1, &QPushButton::clicked, [&] { ++snapshots; });
    const bool bars = w.Check1->isChecked();
    press(w.Frame1, Qt::Key_B);
    EXPECT_NE(w.Check1->isChecked(), bars);
    EXPECT_EQ(w.MSChart1->chartType(), bars ? ChartType::Lines : ChartType::Bars);
    press(w.Frame1, Qt::Key_S);
    EXPECT_EQ(snapshots, 1);

    QKeyEvent held(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(w.Frame1, &held);
    EXPECT_NE(w.Check1->isChecked(), bars) << "a held key is one switch";

    auto* typing = new QLineEdit(w.Frame2);
    typing->show();
    QApplication::setActiveWindow(&w);
    typing->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), typing);
    press(typing, Qt::Key_B);
    press(typing, Qt::Key_S);
    EXPECT_NE(w.Check1->isChecked(), bars);
    EXPECT_EQ(snapshots, 1);
}

TEST_F(WindowTest, AZoomedChartPansToTheBeaconShownWhenItLeavesTheView) {
    // The panel moved while the red marker left the view.
    open(QStringList{writeFile("a.kss", numberedLog(500))});
    Form1& w = window();
    w.MSChart1->laneRect(0)->axis(QCPAxis::atBottom)->setRange(100.5, 150.5);
    w.HScroll1->setValue(120);
    EXPECT_EQ(shownRange(w), QCPRange(100.5, 150.5)) << "a beacon in view moves nothing";
    const auto inView = [&](int position) {
        const QCPRange range = shownRange(w);
        return range.contains(position) && std::abs(range.size() - 50) < 1e-9;
    };
    textAnswer = QStringLiteral("300");
    const struct {
        const char* how;
        std::function<void()> step;
        int position;
    } steps[] = {
        {"End", [&] { press(w.Frame1, Qt::Key_End); }, 500},
        {"Home", [&] { press(w.Frame1, Qt::Key_Home); }, 1},
        {"Go to Beacon", [&] { w.MenuViewGoTo->trigger(); }, 300},
        {"PgDn", [&] { press(w.Frame1, Qt::Key_PageDown); }, 310},
        {"Right", [&] { press(w.Frame1, Qt::Key_Right); }, 311},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.how);
        step.step();
        EXPECT_EQ(w.HScroll1->value(), step.position);
        EXPECT_TRUE(inView(step.position)) << shownRange(w).lower << " " << shownRange(w).upper;
    }
    // Stepping past the right edge keeps the view's width and moves it a little.
    w.MSChart1->laneRect(0)->axis(QCPAxis::atBottom)->setRange(260.5, 310.5);
    press(w.Frame1, Qt::Key_Right);
    EXPECT_TRUE(inView(312));
    EXPECT_LT(shownRange(w).lower, 312 - 25);
}

TEST_F(WindowTest, ADoubleClickOnTheChartShowsAllAndLeavesTheBeaconShown) {
    // Its first click chose the beacon under the pointer (#22 became #19).
    open(QStringList{writeFile("a.kss", numberedLog(60))});
    Form1& w = window();
    ChannelChart* chart = w.MSChart1;
    w.HScroll1->setValue(22);
    chart->laneRect(0)->axis(QCPAxis::atBottom)->setRange(10.5, 30.5);
    chart->replot();
    const QPoint at(static_cast<int>(chart->xAxis->coordToPixel(19)),
                    chart->axisRect()->center().y());
    const struct {
        QEvent::Type type;
        Qt::MouseButtons buttons;
    } events[] = {{QEvent::MouseButtonPress, Qt::LeftButton},
                  {QEvent::MouseButtonRelease, Qt::NoButton},
                  {QEvent::MouseButtonDblClick, Qt::LeftButton},
                  {QEvent::MouseButtonRelease, Qt::NoButton}};
    for (const auto& e : events) {
        QMouseEvent event(e.type, at, chart->mapToGlobal(at), Qt::LeftButton, e.buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(chart, &event);
    }
    EXPECT_EQ(w.HScroll1->value(), 22);
    EXPECT_EQ(chart->marker(), 22);
    EXPECT_EQ(shownRange(w), QCPRange(0.5, 60.5));
}

TEST_F(WindowTest, NoTwoAxisLabelsInARowAreTheSame) {
    // Thirty beacons of a live burst share one second: every label read 06:00:00.
    testing::Bytes log;
    testing::appendKiss(log, testing::textFrame("2016-09-08 06:00:00"));
    for (int i = 0; i < 30; ++i)
        testing::appendKiss(log, testing::beaconFrame({1, 1, 1, 1, 1, 1, 1, 1, 1}));
    const testing::Bytes later = numberedLog(10, 6 * 3600 + 1);
    log.insert(log.end(), later.begin(), later.end());
    open(QStringList{writeFile("burst.kss", log)});
    const ChannelChart& chart = *window().MSChart1;
    const QVector<QString> labels = chart.xAxis->tickVectorLabels();
    ASSERT_GT(labels.size(), 10);
    EXPECT_EQ(labels.front(), "06:00:00");
    EXPECT_TRUE(labels.contains("06:00:01"));
    for (qsizetype i = 1; i < labels.size(); ++i)
        EXPECT_TRUE(labels[i].isEmpty() || labels[i] != labels[i - 1]) << i;
}

} // namespace
} // namespace vesk
