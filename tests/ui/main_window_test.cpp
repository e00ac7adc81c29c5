#include "channel_chart.h"
#include "chart_axis.h"
#include "export_files.h"
#include "settings_file.h"
#include "snapshot.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>

namespace vesk {
namespace {

using testing::beaconFrame;
using testing::Bytes;
using testing::expectViewOf;
using testing::numberedLog;
using testing::stampOf;
using testing::WindowTest;

const QColor grey(240, 240, 240), white(255, 255, 255), yellow(255, 255, 192);

QColor boxColour(const QLineEdit* box) {
    return box->palette().color(QPalette::Base);
}

QString caption(int channel) {
    const auto text = ChannelTable[channel].caption;
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// --- Start-up and settings ---

TEST_F(WindowTest, StartsWithTheLabelledPanelAndNothingChosen) {
    Form1& w = window();
    EXPECT_EQ(w.windowTitle(), "VESK (HV27 MP38) Telemetry Beacon Decoder (QZ0ZQ)   ");
    EXPECT_EQ(w.centralWidget()->size(), QSize(687, 414));
    for (int i = 0; i < channelCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(w.Option1[i]->text(), caption(i));
        EXPECT_FALSE(w.Option1[i]->isChecked());
        EXPECT_TRUE(w.Text1[i]->text().isEmpty());
        EXPECT_TRUE(w.Text1[i]->isReadOnly());
        EXPECT_EQ(boxColour(w.Text1[i]), grey);
    }
    const QStringList units{"", "V", "mA", "mA", "mA", "C", "C", "C"};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(w.Label2[i]->text(), units[i]);
    EXPECT_TRUE(w.Frame1->title().isEmpty());
    EXPECT_TRUE(w.Text4->text().isEmpty());
    EXPECT_EQ(w.Text4->palette().color(QPalette::Text), QColor(128, 128, 128));
    EXPECT_EQ(w.HScroll1->value(), 1);
    EXPECT_TRUE(w.Check1->isChecked());
    EXPECT_FALSE(w.Command1->isHidden());
    EXPECT_EQ(w.runState().imageFolder, (m_dir.path() + "/").toStdString());
    EXPECT_EQ(w.runState().beacons.beaconCount(), 0);
}

TEST_F(WindowTest, ReadsConfIniFromTheProgramFolder) {
    writeFile("conf.ini", {});
    QFile conf(m_dir.filePath("conf.ini"));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("Screenshot = no\r\nimage_path = /srv/Shots/\r\n");
    conf.close();
    EXPECT_TRUE(window().Command1->isHidden());
    EXPECT_EQ(window().runState().imageFolder, "/srv/Shots/");
}

TEST_F(WindowTest, ASettingsFileThatIsNotAFileIsNamedOnTheStatusLine) {
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("conf.ini"));
    const QString text =
        window().Text4->toolTip().isEmpty() ? window().Text4->text() : window().Text4->toolTip();
    EXPECT_EQ(text, readSettingsLines(m_dir.filePath("conf.ini")).message);
    EXPECT_FALSE(text.isEmpty());
    EXPECT_TRUE(window().findChild<QAction*>("Text4_icon")->isVisible());
    EXPECT_FALSE(window().Command1->isHidden()) << "the defaults hold";
}

TEST_F(WindowTest, LaysOutTheControlsAsDesigned) {
    struct Case {
        const char* name;
        QRect geometry; // in pixels, within the parent
    };
    const Case cases[] = {
        {"Frame2", {8, 8, 673, 73}},       {"Option1_0", {8, 16, 121, 17}},
        {"Text1_0", {136, 16, 49, 19}},    {"Label2_0", {192, 16, 25, 17}},
        {"Option1_4", {232, 32, 121, 17}}, {"Text1_4", {360, 32, 49, 19}},
        {"Label2_7", {416, 48, 25, 17}},   {"Option1_8", {456, 48, 121, 17}},
        {"Text1_8", {584, 48, 81, 19}},    {"Label1", {368, 88, 121, 17}},
        {"Label3", {504, 88, 177, 17}},    {"Frame1", {8, 104, 673, 273}},
        {"MSChart1", {8, 16, 657, 249}},   {"Check1", {640, 248, 25, 17}},
        {"Command1", {8, 384, 33, 21}},    {"Text4", {48, 384, 457, 19}},
        {"Text2", {520, 384, 65, 19}},     {"HScroll1", {592, 384, 89, 25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QWidget* widget = find<QWidget>(c.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), c.geometry);
    }
    EXPECT_EQ(window().findChild<QLabel*>("Label2_8"), nullptr);
    // The designed captions, shown with their mnemonics; View comes after them.
    const auto shown = [](const QAction* action) {
        return QString(action->text()).remove('&');
    };
    QStringList menus;
    for (const QAction* action : window().menuBar()->actions())
        menus << shown(action);
    EXPECT_EQ(menus, (QStringList{"File", "TLM File", "Info", "View"}));
    EXPECT_EQ(shown(window().MnuFile->actions().at(0)), "Open Kissfile");
    EXPECT_EQ(shown(window().MnuFile->actions().back()), "Exit"); // other items come between
    EXPECT_EQ(shown(window().MnuSettings->actions().at(0)), "Write CSV File");
    EXPECT_EQ(shown(window().MnuSettings->actions().at(1)), "Write TLM File");
}

// --- Beacon view and channel selection ---

TEST_F(WindowTest, AChannelChosenBeforeAnyLogShowsEmptyBoxes) {
    Form1& w = window();
    w.Option1[8]->click();
    EXPECT_EQ(w.runState().selectedChannel, 8);
    for (int i = 0; i < channelCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(w.Text1[i]->text().isEmpty())
            << "made up: " << w.Text1[i]->text().toStdString();
        EXPECT_TRUE(w.panelTexts().values[i].isEmpty());
        EXPECT_EQ(boxColour(w.Text1[i]), i == 8 ? yellow : white);
    }
    EXPECT_TRUE(w.Label1->text().isEmpty());
    EXPECT_TRUE(w.Label3->text().isEmpty());
    EXPECT_TRUE(w.Text2->text().isEmpty());
}

TEST_F(WindowTest, CaptionsTheChartFrameWithChannelAndUnit) {
    const std::pair<int, const char*> cases[] = {{0, "Mode"},
                                                 {1, "Batt Voltage (V)"},
                                                 {2, "Batt Current (mA)"},
                                                 {5, "COMM Temperature (C)"},
                                                 {8, "Spacecraft Mode"}};
    for (const auto& [channel, expected] : cases) {
        SCOPED_TRACE(channel);
        window().Option1[channel]->click();
        EXPECT_EQ(window().Frame1->title(), expected);
    }
}

TEST_F(WindowTest, ChoosingAnotherChannelMovesTheHighlightAndTheChart) {
    open(QStringList{writeFile("a.kss", numberedLog(3))});
    Form1& w = window();
    w.Option1[7]->click();
    w.Option1[4]->click();
    EXPECT_EQ(boxColour(w.Text1[7]), white);
    EXPECT_EQ(boxColour(w.Text1[4]), yellow);
    EXPECT_FALSE(w.Option1[7]->isChecked());
    EXPECT_TRUE(w.Option1[4]->isChecked());
    EXPECT_EQ(w.runState().selectedChannel, 4);
    EXPECT_EQ(w.MSChart1->channels(), std::vector<int>{4});
    const Envelope& drawn = w.MSChart1->laneGraph(0)->drawn();
    ASSERT_EQ(drawn.points.size(), 3u);
    EXPECT_EQ(drawn.points[2].byte, 3);
}

TEST_F(WindowTest, ShowsTheBeaconUnderTheScrollPosition) {
    open(QStringList{writeFile("a.kss", numberedLog(120))});
    Form1& w = window();
    w.HScroll1->setValue(5);
    EXPECT_EQ(w.Text2->text(), "#5 / 120");
    EXPECT_EQ(w.Label3->text(), "2016-09-08 00:00:04");
    EXPECT_EQ(w.Label1->text(), "CQ     -> AB1CDE");
    EXPECT_EQ(w.Text1[5]->text(), QLocale().toString(temperature(5), 'f', 2));
    EXPECT_EQ(w.Text1[0]->text(), "5"); // no operating-mode name: the number
    EXPECT_EQ(w.Text1[8]->text(), "5");
}

TEST_F(WindowTest, OpeningMovesTheScrollPositionDownToTheCountOnly) {
    struct Case {
        const char* name;
        std::vector<int> logs;
        int position;
        const char* text;
    };
    const Case cases[] = {
        {"one log of 50", {50}, 50, "#50 / 50"},
        // One refresh after all logs: the position meets the count of the whole open.
        {"50 then 70", {50, 70}, 80, "#80 / 120"},
        {"200", {200}, 80, "#80 / 200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open(QStringList{writeFile("start.kss", numberedLog(100))});
        window().HScroll1->setValue(80);
        QStringList paths;
        for (std::size_t i = 0; i < c.logs.size(); ++i)
            paths << writeFile(QStringLiteral("log%1.kss").arg(i), numberedLog(c.logs[i]));
        open(paths);
        EXPECT_EQ(window().HScroll1->value(), c.position);
        EXPECT_EQ(window().Text2->text(), c.text);
    }
}

TEST_F(WindowTest, AnOpenWithoutBeaconsShowsNoBeacons) {
    Bytes noise;
    for (int i = 0; i < 300; ++i)
        noise.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    Bytes otherFrames;
    testing::appendKiss(otherFrames, testing::textFrame("2016-09-08 10:11:12"));
    testing::appendKiss(otherFrames, Bytes(20, 0x41));
    const struct {
        const char* name;
        Bytes bytes;
        const char* status;
    } cases[] = {
        {"empty file", {}, "no beacons in 1 log (0 frames)"},
        {"other frames", otherFrames, "no beacons in 1 log (2 frames)"},
        {"random bytes", noise, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(QStringList{writeFile("good.kss", numberedLog(28))});
        window().HScroll1->setValue(3);
        const QString log = writeFile("none.kss", c.bytes);
        open(QStringList{log});
        Form1& w = window();
        expectViewOf(w, 0);
        EXPECT_EQ(w.Text2->text(), "#0 / 0");
        for (const QLineEdit* box : w.Text1)
            EXPECT_TRUE(box->text().isEmpty());
        if (c.status)
            EXPECT_EQ(w.Text4->text(), c.status);
        else
            EXPECT_TRUE(w.Text4->text().startsWith("no beacons in 1 log ("))
                << w.Text4->text().toStdString();
        EXPECT_TRUE(w.findChild<QAction*>("Text4_icon")->isVisible()) << "not marked";
        // The arrows have nowhere to go.
        w.HScroll1->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        EXPECT_EQ(w.Text2->text(), "#0 / 0");
        EXPECT_EQ(w.runState().currentFile, log.toStdString());
    }
}

// --- Chart ---

TEST_F(WindowTest, CheckBoxSwitchesBetweenBarsAndLines) {
    Form1& w = window();
    w.Check1->click(); // before any channel: channel 0
    EXPECT_EQ(w.MSChart1->chartType(), ChartType::Lines);
    EXPECT_EQ(w.MSChart1->penWidth(), 30);
    EXPECT_EQ(w.MSChart1->channels(), std::vector<int>{0});
    open(QStringList{writeFile("a.kss", numberedLog(10))});
    w.Check1->click();
    EXPECT_EQ(w.MSChart1->chartType(), ChartType::Bars);
    EXPECT_EQ(w.MSChart1->penWidth(), 1);
    EXPECT_EQ(w.MSChart1->laneGraph(0)->drawn().points.size(), 10u);
}

TEST_F(WindowTest, PlotsModeNumbersNotNames) {
    Bytes bytes;
    testing::appendKiss(bytes, beaconFrame({0, 0, 0, 0, 0, 0, 0, 0, 17}));
    testing::appendKiss(bytes, beaconFrame({0, 0, 0, 0, 0, 0, 0, 0, 32}));
    open(QStringList{writeFile("a.kss", bytes)});
    window().Option1[8]->click();
    const ChannelChart& chart = *window().MSChart1;
    const Envelope& drawn = chart.laneGraph(0)->drawn();
    ASSERT_EQ(drawn.points.size(), 2u);
    // At their numbers on the value axis, named there.
    EXPECT_EQ(channelValue(8, drawn.points[0].byte), 17);
    EXPECT_EQ(channelValue(8, drawn.points[1].byte), 32);
    EXPECT_EQ(chart.yAxis->tickVectorLabels(), (QVector<QString>{"POWER SAFE", "STANDBY"}));
}

// Ticks start at row 1, at least `step` rows apart, with labels that do not overlap.
void expectThinnedLabels(const ChannelChart& chart, const BeaconList& beacons, int step) {
    const QCPAxis* axis = chart.xAxis;
    const QVector<double> ticks = axis->tickVector();
    ASSERT_GE(ticks.size(), 2);
    const int distance = static_cast<int>(ticks[1] - ticks[0]);
    EXPECT_GE(distance, step);
    EXPECT_EQ(static_cast<int>(ticks[0] - 1) % distance, 0);
    EXPECT_GE(axis->coordToPixel(ticks[1]) - axis->coordToPixel(ticks[0]), labelPixels(*axis));
    for (int i = 0; i < ticks.size(); ++i)
        EXPECT_EQ(axis->tickVectorLabels()[i],
                  rowLabel(stampOf(beacons, static_cast<int>(ticks[i]))));
}

TEST_F(WindowTest, ThinsRowLabelsAsTheRowCountGrows) {
    struct Case {
        int rows;
        int step;
    };
    for (const Case c : {Case{40, 1}, Case{100, 2}, Case{1000, 25}}) {
        SCOPED_TRACE(c.rows);
        open(QStringList{writeFile("a.kss", numberedLog(c.rows, 3600))});
        const ChannelChart& chart = *window().MSChart1;
        EXPECT_EQ(chart.xAxis->tickVector().front(), 1);
        EXPECT_EQ(chart.xAxis->tickVectorLabels().front(), "01:00:00");
        expectThinnedLabels(chart, window().runState().beacons, c.step);
    }
}

TEST_F(WindowTest, ZoomThinsOnTheVisibleRowsAndDoubleClickRestores) {
    open(QStringList{writeFile("a.kss", numberedLog(1000))});
    ChannelChart* chart = window().MSChart1;
    chart->xAxis->setRange(100.5, 200.5);
    chart->replot();
    expectThinnedLabels(*chart, window().runState().beacons, 2);
    EXPECT_LT(chart->xAxis->tickVector()[1] - chart->xAxis->tickVector()[0], 25);
    EXPECT_TRUE(chart->laneGraph(0)->drawn().perBeacon);
    chart->xAxis->setRange(-500, 100); // panned beyond the first row: held at the rows
    EXPECT_DOUBLE_EQ(chart->xAxis->range().lower, 0.5);
    const QPoint centre = chart->rect().center();
    QMouseEvent click(QEvent::MouseButtonDblClick, centre, chart->mapToGlobal(centre),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(chart, &click);
    EXPECT_DOUBLE_EQ(chart->xAxis->range().lower, 0.5);
    EXPECT_DOUBLE_EQ(chart->xAxis->range().upper, 1000.5);
    expectThinnedLabels(*chart, window().runState().beacons, 25);
    EXPECT_FALSE(chart->laneGraph(0)->drawn().perBeacon);
}

TEST_F(WindowTest, ClickingTheChartChoosesTheBeaconAndTheMarkerFollowsTheScrollBar) {
    open(QStringList{writeFile("a.kss", numberedLog(60))});
    Form1& w = window();
    ChannelChart* chart = w.MSChart1;
    chart->replot();
    const QPoint at(static_cast<int>(chart->xAxis->coordToPixel(25)),
                    chart->axisRect()->center().y());
    for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, chart->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(chart, &event);
    }
    EXPECT_EQ(w.HScroll1->value(), 25);
    EXPECT_EQ(w.Text2->text(), "#25 / 60");
    EXPECT_EQ(chart->marker(), 25);
    w.HScroll1->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(chart->marker(), 26);
}

// --- Exports read the panel as it stands ---

TEST_F(WindowTest, PanelTextsAreThoseShown) {
    open(QStringList{writeFile("a.kss", numberedLog(2))});
    const PanelTexts texts = window().panelTexts();
    for (int i = 0; i < channelCount; ++i) {
        EXPECT_EQ(texts.captions[i], caption(i));
        EXPECT_EQ(texts.values[i], window().Text1[i]->text());
    }
    EXPECT_EQ(texts.units[1], "V");
    EXPECT_TRUE(texts.units[8].isEmpty());
}

TEST_F(WindowTest, ExportCommandsWriteBesideTheLogAndReport) {
    const QString log = writeFile("pass.kss", numberedLog(2));
    open(QStringList{log});
    for (const auto& [action, extension] :
         {std::pair{window().WriteCSVFile, "csv"}, std::pair{window().WriteTLMFile, "tlm"}}) {
        SCOPED_TRACE(extension);
        window().Text4->clear();
        action->trigger();
        EXPECT_TRUE(QFile::exists(exportPath(log, QLatin1String(extension))));
        EXPECT_FALSE(window().Text4->text().isEmpty());
    }
}

// --- Status line and position text ---

TEST_F(WindowTest, StatusLineMarksErrorsAndGivesWayToTheLogAfterAResult) {
    const QString log = writeFile("pass.kss", numberedLog(3));
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("pass.tlm")); // the report cannot be written
    open(QStringList{log});
    Form1& w = window();
    const QAction* icon = w.findChild<QAction*>("Text4_icon");
    ASSERT_NE(icon, nullptr);
    const QColor designGrey(128, 128, 128);
    EXPECT_EQ(w.Text4->palette().color(QPalette::Text), designGrey);
    EXPECT_FALSE(icon->isVisible());

    w.WriteCSVFile->trigger();
    EXPECT_TRUE(w.Text4->text().endsWith(" has been written"));
    EXPECT_EQ(w.Text4->palette().color(QPalette::Text), designGrey);
    EXPECT_FALSE(icon->isVisible());

    w.WriteTLMFile->trigger();
    const QString whole = w.Text4->toolTip().isEmpty() ? w.Text4->text() : w.Text4->toolTip();
    EXPECT_TRUE(whole.startsWith(exportPath(log, "tlm") + " could not be written"));
    EXPECT_NE(w.Text4->palette().color(QPalette::Text), designGrey);
    EXPECT_TRUE(icon->isVisible());

    EXPECT_TRUE(w.Text4->actions().contains(icon));

    // Using the view brings the log's path back, in the design's grey, where the design puts
    // it: the icon leaves no room behind.
    w.HScroll1->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(w.Text4->text(), testing::readStatus(log, 1, 3));
    EXPECT_EQ(w.Text4->palette().color(QPalette::Text), designGrey);
    EXPECT_FALSE(icon->isVisible());
    EXPECT_TRUE(w.Text4->actions().isEmpty());
}

TEST_F(WindowTest, ALongStatusIsCutInTheMiddleWithTheWholeTextAsTooltip) {
    QString folder = m_dir.path();
    for (int i = 0; i < 8; ++i)
        folder += QStringLiteral("/a-rather-long-folder-name-%1").arg(i);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString log = folder + "/pass-of-the-day.kss";
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const Bytes bytes = numberedLog(2);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    file.close();
    open(QStringList{log});
    Form1& w = window();
    window().WriteCSVFile->trigger();
    const QString csv = exportPath(log, "csv");
    for (const auto& [name, whole] : {std::pair{"what was read", testing::readStatus(log, 1, 2)},
                                      std::pair{"result", csv + " has been written"}}) {
        SCOPED_TRACE(name);
        if (whole.startsWith(log))
            w.HScroll1_Change();
        else
            w.WriteCSVFile->trigger();
        const QString cut = w.Text4->text();
        EXPECT_EQ(w.Text4->toolTip(), whole);
        const qsizetype ellipsis = cut.indexOf(QChar(0x2026));
        ASSERT_GT(ellipsis, 0) << cut.toStdString();
        EXPECT_TRUE(whole.startsWith(cut.left(ellipsis))) << cut.toStdString();
        EXPECT_TRUE(whole.endsWith(cut.mid(ellipsis + 1))) << cut.toStdString();
        EXPECT_TRUE(cut.endsWith(whole.right(12))) << "the end is kept";
        EXPECT_LE(w.Text4->fontMetrics().horizontalAdvance(cut), w.Text4->width());
    }
    // A short text stays whole, with no tooltip.
    open(QStringList{writeFile("short.kss", numberedLog(2))});
    EXPECT_EQ(w.Text4->text(), testing::readStatus(m_dir.filePath("short.kss"), 1, 2));
    EXPECT_TRUE(w.Text4->toolTip().isEmpty());
}

TEST_F(WindowTest, PositionTextFitsTheLargestCount) {
    const int count = 100000;
    open(QStringList{writeFile("many.kss", numberedLog(count))});
    Form1& w = window();
    w.HScroll1->setValue(count - 1);
    EXPECT_EQ(w.Text2->text(), QStringLiteral("#%1 / %2").arg(count - 1).arg(count));
    const QString widest = widestPositionText(count, w.Text2->fontMetrics());
    EXPECT_LE(w.Text2->fontMetrics().horizontalAdvance(widest) + 4, w.Text2->width());
    // It grows to the left: the right edge stays, and the status line makes room.
    EXPECT_EQ(w.Text2->geometry().right(), QRect(520, 384, 65, 19).right());
    EXPECT_LT(w.Text4->geometry().right(), w.Text2->geometry().left());
    // A small count gives the designed box back.
    open(QStringList{writeFile("few.kss", numberedLog(3))});
    EXPECT_EQ(w.Text2->geometry(), QRect(520, 384, 65, 19));
    EXPECT_EQ(w.Text4->geometry(), QRect(48, 384, 457, 19));
}

TEST(PositionTexts, WidestDigitsForTheCount) {
    const QFontMetrics metrics{QFont()};
    EXPECT_EQ(positionText(5, 120), "#5 / 120");
    EXPECT_EQ(positionText(1, 0), "#0 / 0");
    const QString widest = widestPositionText(2000000, metrics);
    EXPECT_EQ(widest.size(), QString("#1257143 / 2000000").size());
    EXPECT_GE(metrics.horizontalAdvance(widest),
              metrics.horizontalAdvance(QStringLiteral("#1257143 / 2000000")));
}

// --- Snapshot ---

TEST_F(WindowTest, SnapshotWithoutConverterWarnsAndKeepsThePicture) {
    const QString log = writeFile("pass.kss", numberedLog(2));
    open(QStringList{log});
    window().Command1->click();
    const QString bitmap = m_dir.filePath("pass.bmp");
    EXPECT_TRUE(QFile::exists(bitmap));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text,
              "nconvert not found beside vesk-decoder; the picture was kept as " + bitmap);
    EXPECT_EQ(warnings, 1);
}

TEST_F(WindowTest, SnapshotFolderNamedWithoutItsSlash) {
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("shots"));
    QFile conf(m_dir.filePath("conf.ini"));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write(("IMAGE_PATH = " + m_dir.filePath("shots") + "\n").toUtf8());
    conf.close();
    open(QStringList{writeFile("pass.kss", numberedLog(2))});
    window().Command1->click();
    EXPECT_TRUE(QFile::exists(m_dir.filePath("shots/pass.bmp")));
    EXPECT_FALSE(QFile::exists(m_dir.filePath("shotspass.bmp")));
}

TEST_F(WindowTest, SnapshotShowsNoSelectionOrFocusFrame) {
    const QString log = writeFile("pass.kss", numberedLog(20));
    open(QStringList{log});
    Form1& w = window();
    w.activateWindow();
    QApplication::setActiveWindow(&w);
    const QString bitmap = m_dir.filePath("pass.bmp");
    const auto picture = [&] {
        w.HScroll1_Change(); // the same status text in every picture
        w.Command1->click();
        return QImage(bitmap, "BMP");
    };
    w.setFocus();
    w.Text2->setFocus(Qt::OtherFocusReason);
    w.Text2->deselect();
    w.Text2->clearFocus();
    const QImage plain = picture();
    ASSERT_FALSE(plain.isNull());

    const struct {
        const char* name;
        std::function<void()> prepare;
    } cases[] = {
        {"selected value text",
         [&] {
             w.Text1[3]->setFocus(Qt::MouseFocusReason);
             w.Text1[3]->setSelection(0, 3);
         }},
        {"keyboard focus on a channel",
         [&] {
             w.Option1[5]->setFocus(Qt::TabFocusReason);
         }},
        {"focus on the button",
         [&] {
             w.Command1->setFocus(Qt::TabFocusReason);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        EXPECT_EQ(picture(), plain);
        w.Text4->deselect();
        w.Text1[3]->deselect();
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();
    }
}

TEST_F(WindowTest, SnapshotButtonSavesIntoTheImageFolder) {
    const QString log = writeFile("pass.kss", numberedLog(2));
    open(QStringList{log});
    window().Command1->click();
    const QString imageFolder = QString::fromStdString(window().runState().imageFolder);
    EXPECT_TRUE(QFile::exists(snapshotBitmapPath(imageFolder, log)));
    EXPECT_FALSE(window().Command1->isHidden());
    EXPECT_FALSE(window().Check1->isHidden());
}

} // namespace
} // namespace vesk
