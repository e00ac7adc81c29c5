#include "analysis_commands.h"
#include "beacon_table.h"
#include "channel_chart.h"
#include "limit_counts.h"
#include "log_health_view.h"
#include "pass_list.h"
#include "ui_test_support.h"
#include "view_placement.h"
#include "window_analysis.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFocusEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableView>
#include <array>
#include <qcustomplot.h>

namespace vesk {
namespace {

using testing::numberedLog;
using testing::WindowTest;

class WindowAnalysisTest : public WindowTest {
protected:
    void writeLimits(const QByteArray& text) {
        QFile file(m_dir.filePath(QStringLiteral("limits.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
};

TEST_F(WindowAnalysisTest, ViewBeaconsListsEveryBeaconAndADoubleClickChoosesIt) {
    const QString a = writeFile("a.kss", numberedLog(5));
    const QString b = writeFile("b.kss", numberedLog(5)); // the same beacons from a second station
    open(QStringList{a, b});
    Form1& w = window();
    w.MenuViewBeacons->trigger();
    auto* table = w.findChild<BeaconTable*>(QStringLiteral("BeaconTable"));
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->isVisible());
    EXPECT_EQ(table->model()->rowCount(), 10);
    emit table->view()->doubleClicked(table->model()->index(6, 0));
    EXPECT_EQ(w.HScroll1->value(), 7);
    EXPECT_EQ(w.Text2->text().left(2), "#7");

    EXPECT_FALSE(w.MenuViewMergeDuplicates->isChecked()); // off unless chosen
    w.MenuViewMergeDuplicates->trigger();
    EXPECT_EQ(table->model()->rowCount(), 5);
    EXPECT_EQ(table->model()->text(0, BeaconTableModel::Receptions), "2");
    EXPECT_EQ(table->model()->text(0, BeaconTableModel::LogColumn),
              (a + QLatin1Char('|') + b).toStdString().c_str());
    EXPECT_EQ(w.runState().beacons.beaconCount(), 10); // the panel still steps through all
}

TEST_F(WindowAnalysisTest, ADoubleClickOnATimeCheckShowsItsFirstBeacon) {
    // The second log's times go back by an hour at its fourth beacon.
    testing::Bytes log = numberedLog(3, 7200);
    const testing::Bytes back = numberedLog(3, 3600);
    log.insert(log.end(), back.begin(), back.end());
    open(QStringList{writeFile("a.kss", numberedLog(2)), writeFile("b.kss", log)});
    Form1& w = window();
    w.MenuViewLogHealth->trigger();
    auto* health = w.findChild<LogHealthView*>(QStringLiteral("LogHealthView"));
    ASSERT_NE(health, nullptr);
    const LogHealthModel& m = *health->model();
    const QModelIndex flag = m.index(1, 14);
    ASSERT_EQ(m.data(flag, Qt::DisplayRole).toString(), "1 (first #6)");
    emit health->view()->doubleClicked(m.index(1, 3)); // a count: nothing to show
    EXPECT_EQ(w.HScroll1->value(), 1);
    emit health->view()->doubleClicked(flag);
    EXPECT_EQ(w.HScroll1->value(), 6);
    emit health->view()->doubleClicked(m.index(0, 14)); // "0": no beacon
    EXPECT_EQ(w.HScroll1->value(), 6);
}

TEST_F(WindowAnalysisTest, TheViewsOpenBesideTheWindowAndEscOrCtrlWClosesThem) {
    open(QStringList{writeFile("a.kss", numberedLog(5))});
    Form1& w = window();
    for (QAction* item : {w.MenuViewBeacons, w.MenuViewLogHealth, w.MenuViewPasses}) {
        SCOPED_TRACE(item->objectName().toStdString());
        item->trigger();
        QWidget* view = QApplication::activeWindow() != &w ? QApplication::activeWindow() : nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top != &w && top->isVisible() && top->actions().size() > 0 &&
                top->findChild<QAction*>(QStringLiteral("closeView")))
                view = top;
        ASSERT_NE(view, nullptr);
        const QRect screen = w.screen()->availableGeometry();
        EXPECT_LE(view->frameGeometry().width(), screen.width());
        EXPECT_FALSE(view->frameGeometry().intersects(
            QRect(w.menuBar()->mapToGlobal(QPoint(0, 0)), w.menuBar()->size())))
            << "the main window's menu bar stays in sight";
        auto* close = view->findChild<QAction*>(QStringLiteral("closeView"));
        EXPECT_EQ(close->shortcuts(), (QList<QKeySequence>{QKeySequence(Qt::Key_Escape),
                                                           QKeySequence(Qt::CTRL | Qt::Key_W)}));
        close->trigger();
        EXPECT_FALSE(view->isVisible());
    }
}

TEST(ViewPlacement, BesideTheWindowWhereThereIsRoomElseUnderItsMenuBar) {
    const QRect screen(0, 0, 1600, 1000);
    const struct {
        const char* where;
        QRect main;
        QSize wanted;
        QRect placed;
    } cases[] = {
        {"right of it", {100, 100, 700, 450}, {600, 300}, {800, 100, 600, 300}},
        {"left of it", {800, 100, 700, 450}, {600, 300}, {200, 100, 600, 300}},
        {"below it", {400, 100, 700, 450}, {600, 300}, {400, 550, 600, 300}},
        {"under its menu bar, on the side with more room",
         {200, 200, 1000, 700},
         {900, 400},
         {700, 241, 900, 400}},
        {"never wider than the screen", {0, 0, 1600, 1000}, {2500, 300}, {0, 41, 1600, 300}},
        {"kept on the screen", {100, 800, 700, 180}, {600, 300}, {800, 700, 600, 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        EXPECT_EQ(viewPlacement(c.main, c.main.top() + 40, c.wanted, screen), c.placed);
    }
}

TEST_F(WindowAnalysisTest, ViewLogHealthHasARowALogAndTheTotal) {
    testing::Bytes noisy = {'x', 'y', 'z'};
    const testing::Bytes body = numberedLog(3);
    noisy.insert(noisy.end(), body.begin(), body.end());
    open(QStringList{writeFile("a.kss", numberedLog(2)), writeFile("b.kss", noisy)});
    window().MenuViewLogHealth->trigger();
    auto* health = window().findChild<LogHealthView*>(QStringLiteral("LogHealthView"));
    ASSERT_NE(health, nullptr);
    const LogHealthModel& m = *health->model();
    ASSERT_EQ(m.rowCount(), 3);
    const auto cell = [&](int row, int column) {
        return m.data(m.index(row, column), Qt::DisplayRole).toString().toStdString();
    };
    EXPECT_EQ(cell(0, 0), "a.kss");
    EXPECT_EQ(cell(1, 3), "3");
    EXPECT_EQ(cell(1, 7), "3");
    EXPECT_EQ(cell(2, 0), "all logs");
    EXPECT_EQ(cell(2, 3), "5");
}

TEST_F(WindowAnalysisTest, ChoosingAPassZoomsTheChartToIt) {
    testing::Bytes log = numberedLog(40);
    const testing::Bytes later = numberedLog(30, 3600); // an hour later: a second pass
    log.insert(log.end(), later.begin(), later.end());
    open(QStringList{writeFile("a.kss", log)});
    Form1& w = window();
    const QCPRange whole = w.MSChart1->laneRect(0)->axis(QCPAxis::atBottom)->range();
    w.MenuViewPasses->trigger();
    auto* passes = w.findChild<PassList*>(QStringLiteral("PassList"));
    ASSERT_NE(passes, nullptr);
    ASSERT_EQ(passes->model()->rowCount(), 2);
    // The list taking the focus makes its first row current: that is no choice of a pass.
    QFocusEvent focus(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(passes->view(), &focus);
    QApplication::processEvents();
    EXPECT_EQ(w.MSChart1->laneRect(0)->axis(QCPAxis::atBottom)->range(), whole);
    EXPECT_EQ(passes->gapBox()->value(), defaultPassGapSeconds / 60);
    passes->view()->selectRow(1);
    const QCPRange range = w.MSChart1->laneRect(0)->axis(QCPAxis::atBottom)->range();
    EXPECT_DOUBLE_EQ(range.lower, 40.5);
    EXPECT_DOUBLE_EQ(range.upper, 70.5);
    // The pass is shaded, and the panel shows its first beacon.
    EXPECT_EQ(w.MSChart1->span(), std::pair(41, 70));
    EXPECT_EQ(w.HScroll1->value(), 41);

    // A gap longer than the hour between them makes the two one pass.
    passes->gapBox()->setValue(61);
    EXPECT_EQ(passes->model()->rowCount(), 1);
    EXPECT_EQ(passes->model()->passes().passes.front().beacons, 70);
    passes->gapBox()->setValue(10);
    EXPECT_EQ(passes->model()->rowCount(), 2);
}

TEST_F(WindowAnalysisTest, TheChartMarksWherePassesBeginByThePassListsGap) {
    testing::Bytes log = numberedLog(40);
    const testing::Bytes later = numberedLog(30, 3600);
    log.insert(log.end(), later.begin(), later.end());
    open(QStringList{writeFile("a.kss", log)});
    Form1& w = window();
    // The starts are found off the window's thread: the chart marks them when they come.
    const auto marks = [&](std::vector<int> starts) {
        return testing::waitUntil([&] { return w.MSChart1->passStarts() == starts; });
    };
    EXPECT_TRUE(marks({41}));
    w.MenuViewPasses->trigger();
    auto* passes = w.findChild<PassList*>(QStringLiteral("PassList"));
    ASSERT_NE(passes, nullptr);
    passes->gapBox()->setValue(61); // one pass
    EXPECT_TRUE(marks({}));
    passes->gapBox()->setValue(10);
    EXPECT_TRUE(marks({41}));
    open(QStringList{writeFile("b.kss", numberedLog(40, 600))}); // a store of one pass
    EXPECT_TRUE(w.MSChart1->passStarts().empty()) << "no marks of the store before";
}

TEST_F(WindowAnalysisTest, LimitsColourThePanelAndShadeTheChart) {
    writeLimits("Batt Voltage = 3.1, 3.2\nnonsense\n");
    // Byte 1: 3.05 V (red low), byte 3: 3.15 V (yellow low), byte 5: 3.25 V.
    open(QStringList{writeFile("a.kss", numberedLog(5))});
    Form1& w = window();
    EXPECT_TRUE(w.Text4->text().isEmpty() || !w.Text4->text().contains("limits.ini"))
        << "the open's result replaces the message";
    w.Option1[1]->click();
    const auto colour = [&] {
        return w.Text1[1]->palette().color(QPalette::Text);
    };
    const QColor normal = w.Text1[2]->palette().color(QPalette::Text);
    const struct {
        int position;
        LimitLevel level;
    } cases[] = {{1, LimitLevel::Red}, {3, LimitLevel::Yellow}, {5, LimitLevel::Normal}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        w.HScroll1->setValue(c.position);
        EXPECT_EQ(colour(), limitTextColour(c.level, normal));
    }
    // The chosen channel keeps its light yellow background.
    EXPECT_NE(w.Text1[1]->palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(w.analysis().bands.count(), 2); // red below 3.1, yellow from 3.1 to 3.2
    w.Option1[2]->click();                    // no limits: no bands
    EXPECT_EQ(w.analysis().bands.count(), 0);
}

// What Qt and QCustomPlot say while it lives (QCustomPlot's warnings are debug messages).
class WarningsCaught {
public:
    WarningsCaught() { s_caught.clear(), m_before = qInstallMessageHandler(&catchOne); }
    ~WarningsCaught() { qInstallMessageHandler(m_before); }
    const QStringList& caught() const { return s_caught; }

private:
    static void catchOne(QtMsgType, const QMessageLogContext&, const QString& text) {
        s_caught << text;
    }
    static inline QStringList s_caught;
    QtMessageHandler m_before;
};

TEST_F(WindowAnalysisTest, UnstackingAChannelWithLimitsTakesItsBandsAlong) {
    // The bands of a lane taken away were left on its axis rect: each replot warned of them.
    writeLimits("Batt Voltage = 3.1, 3.2, 3.6, 3.7\nBatt Current = -900, -700, 700, 900\n");
    open(QStringList{writeFile("a.kss", numberedLog(50))});
    Form1& w = window();
    w.Option1[1]->click();
    w.toggleStackedChannel(2);
    EXPECT_EQ(w.analysis().bands.count(), 8);
    const WarningsCaught warnings;
    w.toggleStackedChannel(2);
    w.MSChart1->replot();
    EXPECT_EQ(w.analysis().bands.count(), 4);
    EXPECT_TRUE(warnings.caught().isEmpty()) << warnings.caught().join('\n').toStdString();
    for (int item = 0; item < w.MSChart1->itemCount(); ++item)
        EXPECT_EQ(w.MSChart1->item(item)->clipAxisRect(), w.MSChart1->laneRect(0));
}

TEST_F(WindowAnalysisTest, AnOutOfLimitValueIsMarkedByItsBoxAndReadsAtLeastFourAndAHalfToOne) {
    // Marked by the text's colour alone, dark yellow on the chosen box's light yellow read at
    // 4.33:1.
    writeLimits("Batt Voltage = 3.1, 3.2\n");
    open(QStringList{writeFile("a.kss", numberedLog(5))});
    Form1& w = window();
    const QColor text = QApplication::palette().color(QPalette::Text);
    const struct {
        int position;
        bool chosen;
        LimitLevel level;
        const char* note;
    } cases[] = {
        {1, true, LimitLevel::Red, "below red low (3.1)"},
        {3, true, LimitLevel::Yellow, "below yellow low (3.2)"},
        {5, true, LimitLevel::Normal, ""},
        {1, false, LimitLevel::Red, "below red low (3.1)"},
        {3, false, LimitLevel::Yellow, "below yellow low (3.2)"},
        {5, false, LimitLevel::Normal, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        SCOPED_TRACE(c.chosen);
        w.Option1[c.chosen ? 1 : 2]->click();
        w.HScroll1->setValue(c.position);
        const QPalette palette = w.Text1[1]->palette();
        const QColor base = c.chosen ? QColor(255, 255, 192) : QColor(Qt::white);
        EXPECT_EQ(palette.color(QPalette::Base), limitBackground(c.level, base));
        EXPECT_EQ(c.level == LimitLevel::Normal, palette.color(QPalette::Base) == base)
            << "out of its limits the box is no longer white or light yellow";
        EXPECT_GE(contrastRatio(palette.color(QPalette::Text), palette.color(QPalette::Base)), 4.5);
        EXPECT_EQ(w.Text1[1]->toolTip().toStdString(), c.note);
    }
    // The rule itself: black on white is 21:1, and the old dark yellow on light yellow 4.33:1.
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21, 1e-9);
    EXPECT_NEAR(contrastRatio(QColor(0x9A, 0x70, 0x00), QColor(255, 255, 192)), 4.33, 0.01);
    EXPECT_GE(contrastRatio(text, QColor(255, 255, 192)), 4.5);
}

TEST_F(WindowAnalysisTest, TheBeaconTableMarksOutOfLimitCellsAndFiltersItsRows) {
    writeLimits("Batt Voltage = 3.1, 3.2\n");
    open(QStringList{writeFile("a.kss", numberedLog(5)), writeFile("b.kss", numberedLog(5, 100))});
    Form1& w = window();
    w.MenuViewBeacons->trigger();
    auto* table = w.findChild<BeaconTable*>(QStringLiteral("BeaconTable"));
    ASSERT_NE(table, nullptr);
    BeaconTableModel& model = *table->model();
    const BeaconList& beacons = w.runState().beacons;
    const auto zoneOf = [&](int position) {
        return judge(w.limits()[1], beacons.value(position, 1));
    };
    for (int row = 0; row < model.rowCount(); ++row) {
        SCOPED_TRACE(row);
        const QModelIndex cell = model.index(row, BeaconTableModel::FirstChannel + 1);
        const LimitLevel level = levelOf(zoneOf(row + 1));
        EXPECT_EQ(model.data(cell, Qt::BackgroundRole).value<QColor>(),
                  level == LimitLevel::Normal ? QColor() : limitBackground(level, {}));
        EXPECT_FALSE(
            model.data(model.index(row, BeaconTableModel::FirstChannel + 2), Qt::BackgroundRole)
                .isValid())
            << "a channel without limits";
    }
    EXPECT_EQ(model.data(model.index(0, BeaconTableModel::FirstChannel + 1), Qt::ToolTipRole),
              "below red low (3.1)");

    std::vector<int> outOfLimits;
    for (int k = 1; k <= beacons.beaconCount(); ++k)
        if (zoneOf(k) != LimitZone::Normal)
            outOfLimits.push_back(k);
    ASSERT_FALSE(outOfLimits.empty());
    const auto field = [&](const char* name) {
        return table->findChild<QLineEdit*>(QLatin1String(name));
    };
    auto* outOnly = table->findChild<QCheckBox*>(QStringLiteral("filterOutOfLimits"));
    auto* log = table->findChild<QComboBox*>(QStringLiteral("filterLog"));
    ASSERT_TRUE(outOnly && log && field("filterPath") && field("filterFrom") && field("filterTo") &&
                field("filterSearch"));
    ASSERT_EQ(log->count(), 3); // all logs, a.kss, b.kss
    const std::string path = beacons.path(1);
    const struct {
        const char* what;
        std::function<void()> set;
        std::vector<int> rows;
        const char* count;
    } cases[] = {
        {"out of limits only", [&] { outOnly->setChecked(true); }, outOfLimits, nullptr},
        {"one log", [&] { log->setCurrentIndex(2); }, {6, 7, 8, 9, 10}, "5 of 10 beacons"},
        {"a time range",
         [&] {
             field("filterFrom")->setText("2016-09-08 00:00:02");
             field("filterTo")->setText("2016-09-08 00:00:03");
         },
         {3, 4},
         "2 of 10 beacons"},
        {"a date alone is its whole day",
         [&] { field("filterTo")->setText("2016-09-08"); },
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         "10 beacons"},
        {"a time that is none",
         [&] { field("filterFrom")->setText("tomorrow"); },
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         "10 beacons - from \"tomorrow\" is no UTC time"},
        {"the path",
         [&] { field("filterPath")->setText(QString::fromStdString(path).toLower()); },
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         nullptr},
        {"a path that none has",
         [&] { field("filterPath")->setText("nobody"); },
         {},
         "0 of 10 beacons"},
        {"a beacon by number", [&] { field("filterSearch")->setText("#7"); }, {7}, nullptr},
        {"the search box",
         [&] { field("filterSearch")->setText("00:01:4"); },
         {6, 7, 8, 9, 10},
         nullptr},
        {"the search box, by a log's name",
         [&] { field("filterSearch")->setText("A.KSS"); },
         {1, 2, 3, 4, 5},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        outOnly->setChecked(false);
        log->setCurrentIndex(0);
        for (const char* name : {"filterPath", "filterFrom", "filterTo", "filterSearch"})
            field(name)->clear();
        c.set();
        table->applyFilter();
        std::vector<int> rows;
        for (int row = 0; row < model.rowCount(); ++row)
            rows.push_back(model.positionAt(row));
        EXPECT_EQ(rows, c.rows);
        if (c.count) {
            EXPECT_EQ(
                table->findChild<QLabel*>(QStringLiteral("filterCount"))->text().toStdString(),
                c.count);
        }
    }
    // Sorted and filtered at once: the filter's rows in the order sorted by.
    field("filterSearch")->clear();
    log->setCurrentIndex(2);
    table->applyFilter();
    model.sort(BeaconTableModel::Position, Qt::DescendingOrder);
    EXPECT_EQ(model.positionAt(0), 10);
    EXPECT_EQ(model.rowCount(), 5);
    emit table->view()->doubleClicked(model.index(1, 0));
    EXPECT_EQ(w.HScroll1->value(), 9);
}

TEST_F(WindowAnalysisTest, ThePanelJudgesEachBeaconAsTheToolCountsIt) {
    writeLimits("Batt Voltage = 5, 7.5, 14, 15\nBatt Current = -900, -700, 700, 900\n"
                "COMM Temperature = 0, , 40, 45\nBattery Temperature = , 5, , 40\n");
    open(QStringList{writeFile("a.kss", testing::syntheticLog(4, 25, 7))});
    Form1& w = window();
    const BeaconList& beacons = w.runState().beacons;
    ASSERT_EQ(beacons.beaconCount(), 100);
    const QColor normal = w.Text1[0]->palette().color(QPalette::Text);
    // Per channel, the beacons the panel shows in each colour.
    std::array<std::array<int, 3>, channelCount> shown{};
    for (int position = 1; position <= beacons.beaconCount(); ++position) {
        w.HScroll1->setValue(position);
        for (int c = 0; c < channelCount; ++c) {
            const QColor colour = w.Text1[c]->palette().color(QPalette::Text);
            for (const LimitLevel level : {LimitLevel::Normal, LimitLevel::Yellow, LimitLevel::Red})
                if (colour == limitTextColour(level, normal))
                    ++shown[static_cast<std::size_t>(c)][static_cast<std::size_t>(level)];
        }
    }
    const LimitCounts counted = countLimits(beacons, w.limits());
    for (int c = 0; c < channelCount; ++c) {
        SCOPED_TRACE(c);
        const auto& zones = counted[static_cast<std::size_t>(c)];
        const auto zone = [&](LimitZone z) {
            return static_cast<int>(zones[static_cast<std::size_t>(z)].count);
        };
        const auto& colours = shown[static_cast<std::size_t>(c)];
        EXPECT_EQ(colours[1], zone(LimitZone::YellowLow) + zone(LimitZone::YellowHigh));
        EXPECT_EQ(colours[2], zone(LimitZone::RedLow) + zone(LimitZone::RedHigh));
        EXPECT_EQ(colours[0] + colours[1] + colours[2], beacons.beaconCount());
    }
    EXPECT_GT(shown[1][2] + shown[2][2], 0) << "the log reaches the red ranges";
}

TEST_F(WindowAnalysisTest, AMalformedLimitsLineIsReportedAtStartUp) {
    writeLimits("Batt Voltage = 3.1, 3.2\nBatt Voltage 3\n");
    EXPECT_EQ(window().Text4->text(), "limits.ini line 2: no \"=\" between caption and limits");
    EXPECT_EQ(window().limits()[1].yellowLow, 3.2);
}

TEST_F(WindowAnalysisTest, MoreMalformedLimitsLinesAreCounted) {
    writeLimits("Batt Voltage 3\nNo Such Channel = 1\n");
    EXPECT_EQ(window().Text4->text(),
              "limits.ini line 1: no \"=\" between caption and limits (and 1 more line skipped)");
}

TEST_F(WindowAnalysisTest, ExportBeaconsWritesTheChosenTypeThroughTheSaveDialog) {
    const QString log = writeFile("pass.kss", numberedLog(3));
    const QString other = writeFile("station.lp", {}); // a log named like an export
    open(QStringList{log, other});
    Form1& w = window();
    EXPECT_EQ(w.MenuFileExportBeacons->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+E")));
    saveAnswer = SaveChoice{m_dir.filePath("beacons"), beaconExportFilters()[3]};
    w.MenuFileExportBeacons->trigger();
    // Beside the log read last, and not Write CSV File's station.csv, another layout.
    EXPECT_EQ(lastSuggested, m_dir.filePath("station.beacons.csv"));
    EXPECT_NE(lastSuggested, exportPath(m_dir.filePath("station.lp"), "csv"));
    const QString json = m_dir.filePath("beacons.json");
    EXPECT_EQ(w.Text4->text(), json + " has been written");
    QFile file(json);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().count('\n'), 3);

    saveAnswer = SaveChoice{other, beaconExportFilters()[0]};
    w.MenuFileExportBeacons->trigger();
    EXPECT_TRUE(w.Text4->text().contains("not written")) << w.Text4->text().toStdString();
    EXPECT_EQ(QFileInfo(other).size(), 0);

    saveAnswer.reset(); // cancelled: nothing written, nothing said
    const QString before = w.Text4->text();
    w.MenuFileExportBeacons->trigger();
    EXPECT_EQ(w.Text4->text(), before);
}

TEST_F(WindowAnalysisTest, SaveChartAsWritesJustTheChartAtTheChosenSize) {
    open(QStringList{writeFile("pass.kss", numberedLog(3))});
    Form1& w = window();
    saveAnswer = SaveChoice{m_dir.filePath("chart"), chartImageFilters()[0]};
    sizeAnswer = QSize(800, 300);
    w.MenuFileSaveChart->trigger();
    const QString png = m_dir.filePath("chart.png");
    EXPECT_EQ(w.Text4->text(), png + " has been written");
    EXPECT_EQ(QImage(png).size(), QSize(800, 300));

    saveAnswer = SaveChoice{m_dir.filePath("chart.svg"), chartImageFilters()[1]};
    sizeAnswer = w.MSChart1->size();
    w.MenuFileSaveChart->trigger();
    EXPECT_TRUE(QFile::exists(m_dir.filePath("chart.svg")));
}

} // namespace
} // namespace vesk
