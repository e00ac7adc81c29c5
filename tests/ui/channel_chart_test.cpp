#include "channel_chart.h"
#include "chart_store_builder.h"
#include "value_format.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <cstdio>
#include <gtest/gtest.h>

namespace vesk {
namespace {

class ChartTest : public ::testing::Test {
protected:
    void SetUp() override {
        chart.resize(657, 249);
        chart.show();
    }

    // Beacons dated `step` seconds apart from 2016-09-08 00:00:00 on; byte = position mod 256.
    void fill(int count, int step = 1, int firstSecond = 0) {
        const int before = beacons.beaconCount();
        for (int i = 0; i < count; ++i)
            store.add(static_cast<std::uint8_t>((before + i + 1) % 256),
                      stampAt(firstSecond + i * step));
        store.flush();
    }
    void add(std::uint8_t b, const std::string& stamp) {
        store.add(b, stamp);
        store.flush();
    }
    static std::string stampAt(long long second) {
        const long long day = second / 86400;
        char text[40];
        std::snprintf(text, sizeof text, "2016-%02lld-%02lld %02lld:%02lld:%02lld", 9 + day / 30,
                      8 + day % 20, second / 3600 % 24, second / 60 % 60, second % 60);
        return text;
    }

    QPoint pixelOf(int position, int lane = 0) const {
        const QCPAxisRect* rect = chart.laneRect(lane);
        return {static_cast<int>(std::lround(
                    rect->axis(QCPAxis::atBottom)->coordToPixel(*chart.keyOf(position)))),
                rect->center().y()};
    }
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButtons buttons = Qt::LeftButton) {
        QMouseEvent event(type, at, chart.mapToGlobal(at),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&chart, &event);
    }

    testing::ChartStoreBuilder store;
    const BeaconList& beacons = store.beacons();
    ChannelChart chart;
    const ChartStyle bars{ChartType::Bars, 1}, lines{ChartType::Lines, 30};
};

TEST_F(ChartTest, ZoomSurvivesAChannelSwitchAndBarsOrLinesAndStopsAtTenBeacons) {
    fill(1000);
    chart.plot(beacons, 3, bars);
    chart.xAxis->setRange(200.5, 300.5);
    chart.plot(beacons, 5, bars);
    chart.plot(beacons, 5, lines);
    EXPECT_EQ(chart.xAxis->range(), QCPRange(200.5, 300.5));
    chart.xAxis->setRange(400, 401); // zooming further than ten beacons across stops there
    EXPECT_DOUBLE_EQ(chart.xAxis->range().size(), fewestBeaconsAcross);
    EXPECT_DOUBLE_EQ(chart.xAxis->range().center(), 400.5);

    // A store emptied and filled again shows all of it.
    store.clear();
    chart.storeCleared();
    fill(500);
    chart.plot(beacons, 5, lines);
    EXPECT_EQ(chart.xAxis->range(), QCPRange(0.5, 500.5));
}

TEST_F(ChartTest, AppendedBeaconsExtendTheChartAndAFullViewFollows) {
    fill(100);
    chart.plot(beacons, 1, bars);
    fill(50);
    chart.beaconsAppended();
    EXPECT_EQ(chart.rowCount(), 150);
    EXPECT_EQ(chart.xAxis->range(), QCPRange(0.5, 150.5));
    chart.xAxis->setRange(10.5, 40.5); // zoomed: stays where it is
    fill(50);
    chart.beaconsAppended();
    EXPECT_EQ(chart.rowCount(), 200);
    EXPECT_EQ(chart.xAxis->range(), QCPRange(10.5, 40.5));
    chart.replot();
    ASSERT_TRUE(chart.laneGraph(0)->drawn().perBeacon);
    EXPECT_EQ(chart.laneGraph(0)->drawn().points.size(), 30u);
}

TEST_F(ChartTest, ManyBeaconsDrawAsColumnEnvelopesInBarsAndLines) {
    fill(20000);
    for (const ChartStyle& style : {bars, lines}) {
        chart.plot(beacons, 2, style);
        const Envelope& drawn = chart.laneGraph(0)->drawn();
        ASSERT_FALSE(drawn.perBeacon);
        EXPECT_EQ(static_cast<int>(drawn.columns.size()), chart.axisRect()->width());
        // Bytes rise with the position: a column spans from its first beacon to its last.
        const ChartColumn& column = drawn.columns[10];
        EXPECT_EQ(column.low, static_cast<int>(column.firstKey) % 256);
        EXPECT_EQ(column.high, static_cast<int>(column.lastKey) % 256);
        EXPECT_GT(column.lastKey - column.firstKey, 20);
    }
    // Bars and lines look different: bars are filled down to zero.
    chart.plot(beacons, 2, bars);
    const QImage barImage = chart.toPixmap().toImage();
    chart.plot(beacons, 2, lines);
    EXPECT_NE(chart.toPixmap().toImage(), barImage);
}

// Pixels of `colour` in column x of the chart's picture.
int pixelsInColumn(const QImage& image, int x, const QColor& colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        n += image.pixelColor(x, y) == colour;
    return n;
}

TEST_F(ChartTest, AColumnsBandHasItsMeanAsALineAndTheLegendSaysWhatBothAre) {
    // Over noisy data every column's band spans the whole range: a solid wall.
    for (int i = 0; i < 20000; ++i)
        store.add(static_cast<std::uint8_t>(i * 97 % 256), stampAt(i));
    store.flush();
    const QColor mean(0, 40, 100);
    for (const ChartStyle& style : {bars, lines}) {
        SCOPED_TRACE(static_cast<int>(style.type));
        chart.plot(beacons, 2, style);
        const QImage image = chart.toPixmap().toImage();
        EXPECT_TRUE(chart.legend->visible());
        int drawn = 0;
        for (int x = chart.axisRect()->left() + 5; x < chart.axisRect()->center().x(); ++x)
            drawn += pixelsInColumn(image, x, mean) > 0;
        EXPECT_GT(drawn, chart.axisRect()->width() / 3) << "the mean runs through the columns";
        ASSERT_EQ(chart.legend->itemCount(), 2);
        const auto* band = dynamic_cast<const EnvelopeLegendItem*>(chart.legend->item(0));
        const auto* line = dynamic_cast<const EnvelopeLegendItem*>(chart.legend->item(1));
        ASSERT_TRUE(band && line);
        EXPECT_EQ(band->text(), "lowest to highest of a column's beacons");
        EXPECT_EQ(line->text(), "their mean");
    }
    chart.xAxis->setRange(100.5, 150.5); // each beacon on its own: no band, no legend
    chart.replot();
    EXPECT_TRUE(chart.laneGraph(0)->drawn().perBeacon);
    EXPECT_FALSE(chart.legend->visible());
    chart.plot(beacons, 8, bars); // a mode channel has states, no mean
    chart.restoreFullRange();
    chart.replot();
    EXPECT_FALSE(chart.legend->visible());
}

TEST_F(ChartTest, PassBoundariesAreMarkedOnTheCountAxisWhereTheyKeepApart) {
    fill(2000);
    chart.plot(beacons, 3, bars);
    const QColor mark(90, 90, 90);
    std::vector<int> starts;
    for (int p = 11; p <= 2000; p += 10)
        starts.push_back(p);
    chart.setPassStarts(starts);
    const auto marked = [&](int position) {
        const QImage image = chart.toPixmap().toImage();
        const int x = static_cast<int>(std::round(chart.xAxis->coordToPixel(position - 0.5)));
        return pixelsInColumn(image, x, mark) > chart.axisRect()->height() / 3;
    };
    EXPECT_FALSE(marked(1001)) << "two hundred passes on 600 pixels: too close to mark";
    chart.xAxis->setRange(950.5, 1100.5);
    EXPECT_TRUE(marked(1001));
    EXPECT_TRUE(marked(1051));
    EXPECT_FALSE(marked(1046));
    chart.setTimeAxis(true);
    const QImage image = chart.toPixmap().toImage();
    int marks = 0;
    for (int x = 0; x < image.width(); ++x)
        marks += pixelsInColumn(image, x, mark) > chart.axisRect()->height() / 3;
    EXPECT_EQ(marks, 0) << "on the time axis the pauses show the passes";
}

TEST_F(ChartTest, AModeChannelHasARowForEachStateThatOccursEveryOneNamed) {
    // On a number scale from 0 to 32 only some of nine names found room.
    const std::uint8_t states[] = {0, 1, 2, 3, 4, 17, 18, 19, 32};
    for (int i = 0; i < 90; ++i)
        store.add(states[i % 9], stampAt(i));
    store.flush();
    chart.resize(657, 200);
    chart.plot(beacons, 8, bars);
    chart.replot();
    const QCPAxis* y = chart.laneRect(0)->axis(QCPAxis::atLeft);
    EXPECT_EQ(y->tickVectorLabels(),
              (QVector<QString>{"GND_DEBUG", "INIT", "COMMISSION", "MISSION", "COMM", "POWER SAFE",
                                "DETUMBLE", "DEBUG", "STANDBY"}));
    EXPECT_EQ(y->tickVector(), (QVector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(y->range(), QCPRange(-0.5, 8.5));
    EXPECT_EQ(chart.laneGraph(0)->coordOf(32), 8);
    // A limit falls between the rows of the states either side of it.
    EXPECT_EQ(chart.laneGraph(0)->limitCoord(17, true), 5.5);  // 17 is inside a high limit
    EXPECT_EQ(chart.laneGraph(0)->limitCoord(17, false), 4.5); // and inside a low one
}

TEST_F(ChartTest, TimeAxisSaysUtcCountsBeaconsWithoutTimeAndDatesLongSpans) {
    add(1, "");
    fill(10, 60);
    add(2, "2016-13-45 99:99:99"); // no day of the calendar
    chart.plot(beacons, 1, bars);
    chart.setTimeAxis(true);
    EXPECT_EQ(chart.xAxis->label(), "UTC");
    EXPECT_EQ(chart.beaconsWithoutTime(), 2);
    EXPECT_FALSE(chart.keyOf(1).has_value());
    chart.replot();
    EXPECT_EQ(chart.laneGraph(0)->drawn().points.size(), 10u);
    ASSERT_FALSE(chart.xAxis->tickVectorLabels().isEmpty());
    EXPECT_FALSE(chart.xAxis->tickVectorLabels().front().contains('-'));

    fill(10, 3600, 5 * 86400); // days later
    chart.beaconsAppended();
    chart.replot();
    EXPECT_TRUE(chart.xAxis->tickVectorLabels().front().contains(QStringLiteral("2016-")));

    chart.setTimeAxis(false);
    EXPECT_EQ(chart.xAxis->label(), "");
    EXPECT_EQ(chart.beaconsWithoutTime(), 0);
    chart.replot();
    // The category axis spans more than a day, so its labels carry the date too.
    const QStringList labels = chart.xAxis->tickVectorLabels();
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_TRUE(labels.back().startsWith(QStringLiteral("2016-")));
}

TEST_F(ChartTest, StackedChannelsShareOneZoomAndModesShowTheirNames) {
    for (int i = 0; i < 100; ++i)
        store.add(i % 3 == 0 ? 17 : 32, stampAt(i));
    store.flush();
    chart.plotChannels(beacons, {3, 1, 8}, bars);
    ASSERT_EQ(chart.axisRectCount(), 3);
    EXPECT_EQ(chart.channels(), (std::vector<int>{3, 1, 8}));
    chart.laneRect(2)->axis(QCPAxis::atBottom)->setRange(20.5, 60.5);
    for (int lane = 0; lane < 3; ++lane) {
        SCOPED_TRACE(lane);
        EXPECT_EQ(chart.laneRect(lane)->axis(QCPAxis::atBottom)->range(), QCPRange(20.5, 60.5));
        // Only the lowest lane labels the shared axis.
        EXPECT_EQ(chart.laneRect(lane)->axis(QCPAxis::atBottom)->tickLabels(), lane == 2);
        EXPECT_EQ(chart.laneRect(lane)->left(), chart.laneRect(0)->left());
    }
    chart.replot();
    const QStringList names = chart.laneRect(2)->axis(QCPAxis::atLeft)->tickVectorLabels();
    EXPECT_TRUE(names.contains("POWER SAFE"));
    EXPECT_TRUE(names.contains("STANDBY"));

    // Back to one channel: one axis rect, the zoom kept.
    chart.plot(beacons, 4, bars);
    EXPECT_EQ(chart.axisRectCount(), 1);
    EXPECT_EQ(chart.xAxis->range(), QCPRange(20.5, 60.5));
}

TEST_F(ChartTest, ClickChoosesTheNearestBeaconAndHoverReadsItOut) {
    fill(50);
    chart.plot(beacons, 3, bars);
    chart.replot();
    int chosen = 0;
    QObject::connect(&chart, &ChannelChart::beaconChosen, [&](int p) { chosen = p; });
    const QPoint at = pixelOf(7) + QPoint(2, 0);
    mouse(QEvent::MouseButtonPress, at);
    mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
    EXPECT_EQ(chosen, 7);

    mouse(QEvent::MouseMove, pixelOf(12), Qt::NoButton);
    EXPECT_EQ(chart.readout(), QStringLiteral("#12  2016-09-08 00:00:11  %1 mA  (time: text)")
                                   .arg(QLocale().toString(busCurrent(12), 'f', 2)));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&chart, &leave);
    EXPECT_EQ(chart.readout(), "");

    chart.setMarker(9);
    chart.setTimeAxis(true);
    EXPECT_EQ(chart.keyOf(9), *chart.keyOf(1) + 8);
    mouse(QEvent::MouseButtonPress, pixelOf(30));
    mouse(QEvent::MouseButtonRelease, pixelOf(30), Qt::NoButton);
    EXPECT_EQ(chosen, 30);
}

TEST_F(ChartTest, StackedLanesShareOneCrosshairAndReadOutTheirOwnValueAtIt) {
    fill(50);
    chart.plotChannels(beacons, {3, 1, 8}, bars);
    chart.replot();
    mouse(QEvent::MouseMove, pixelOf(12, 1), Qt::NoButton);
    EXPECT_EQ(chart.pointedBeacon(), 12);
    EXPECT_EQ(chart.readouts(), (QStringList{chart.readoutText(12, 3), chart.readoutText(12, 1),
                                             chart.readoutText(12, 8)}));
    EXPECT_EQ(chart.readout(), chart.readoutText(12, 1)) << "the lane under the pointer";
    // One crosshair: it stands at the beacon in every lane.
    const QImage image = chart.toPixmap().toImage();
    for (int lane = 0; lane < 3; ++lane) {
        SCOPED_TRACE(lane);
        const QCPAxisRect* rect = chart.laneRect(lane);
        const int x = pixelOf(12, lane).x();
        int dashes = 0;
        for (int y = rect->top(); y < rect->bottom(); ++y)
            dashes += image.pixelColor(x, y) == QColor(110, 110, 110);
        EXPECT_GT(dashes, rect->height() / 4);
    }
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&chart, &leave);
    EXPECT_EQ(chart.pointedBeacon(), 0);
    EXPECT_EQ(chart.readouts(), (QStringList{"", "", ""}));
    chart.plot(beacons, 3, bars); // unstacked: the lane's pointer items go with it
    EXPECT_EQ(chart.itemCount(), 5)
        << "the marker, the pass shaded, the crosshair, the readout, the text of no beacons";
    for (int item = 0; item < chart.itemCount(); ++item)
        EXPECT_EQ(chart.item(item)->clipAxisRect(), chart.laneRect(0));
}

TEST_F(ChartTest, EachLaneSaysWhatTheBeaconsInViewReach) {
    fill(20000); // bytes rise with the position, mod 256
    const auto expected = [&](int channel, int first, int last) {
        double low = 1e300, high = -1e300, sum = 0;
        for (int p = first; p <= last; ++p) {
            const double v = beacons.value(p, channel);
            low = std::min(low, v), high = std::max(high, v), sum += v;
        }
        const QString unit =
            QString::fromLatin1(ChannelTable[channel].unit.data(),
                                static_cast<qsizetype>(ChannelTable[channel].unit.size()));
        const auto text = [&](double v) {
            return formatChannelValue(channel, v, QLocale()) + ' ' + unit;
        };
        return QStringLiteral("in view %1 beacons: min %2, max %3, mean %4, last %5")
            .arg(QLocale().toString(last - first + 1))
            .arg(text(low), text(high), text(sum / (last - first + 1)),
                 text(beacons.value(last, channel)));
    };
    const struct {
        const char* view;
        double lower, upper;
    } views[] = {{"beacon by beacon", 100.5, 150.5}, {"in columns", 0.5, 20000.5}};
    for (const auto& v : views) {
        SCOPED_TRACE(v.view);
        chart.plot(beacons, 2, bars);
        chart.xAxis->setRange(v.lower, v.upper);
        chart.replot();
        EXPECT_EQ(chart.viewStats(), QStringList{expected(2, static_cast<int>(v.lower + 0.5),
                                                          static_cast<int>(v.upper - 0.5))});
    }
    // Stacked lanes say theirs after their captions; a mode channel only its last state.
    chart.plotChannels(beacons, {2, 0}, bars);
    chart.xAxis->setRange(100.5, 150.5);
    chart.replot();
    const QStringList stats = chart.viewStats();
    ASSERT_EQ(stats.size(), 2);
    EXPECT_EQ(stats[0], expected(2, 101, 150));
    EXPECT_EQ(stats[1], QStringLiteral("in view 50 beacons: last ") +
                            formatChannelValue(0, beacons.value(150, 0), QLocale()));
}

TEST_F(ChartTest, SwitchingTheAxisKeepsTheBeaconsInView) {
    fill(1000);
    chart.plot(beacons, 3, bars);
    chart.xAxis->setRange(100.5, 200.5);
    chart.setTimeAxis(true);
    const double first = *chart.keyOf(101), last = *chart.keyOf(200);
    EXPECT_LE(chart.xAxis->range().lower, first);
    EXPECT_GE(chart.xAxis->range().upper, last);
    EXPECT_LT(chart.xAxis->range().size(), (last - first) + 2);
    chart.setTimeAxis(false);
    EXPECT_EQ(chart.xAxis->range(), QCPRange(100.5, 200.5));
    chart.restoreFullRange(); // all beacons shown stay all beacons shown
    chart.setTimeAxis(true);
    EXPECT_EQ(chart.xAxis->range(), chart.fullRange());
}

} // namespace
} // namespace vesk

namespace vesk {
namespace {

TEST_F(ChartTest, TimeAxisLabelsNeverRepeatAndStayAwayWithoutTimes) {
    const struct {
        const char* name;
        int timed;     // beacons with a time, all in one second
        int untimed;   // beacons before any time
        bool labelled; // the time axis has labels at all
    } cases[] = {
        {"no beacon", 0, 0, false},
        {"no beacon has a time", 0, 3, false},
        {"one beacon", 1, 0, true},
        {"ten beacons in one second", 10, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.clear();
        for (int i = 0; i < c.untimed; ++i)
            store.add(1, "");
        for (int i = 0; i < c.timed; ++i)
            store.add(2, stampAt(0));
        store.flush();
        chart.storeCleared();
        chart.setTimeAxis(true);
        chart.plot(beacons, 1, bars);
        chart.replot();
        QStringList labels;
        if (chart.xAxis->tickLabels())
            labels = chart.xAxis->tickVectorLabels();
        EXPECT_EQ(!labels.isEmpty(), c.labelled) << labels.join(' ').toStdString();
        EXPECT_EQ(labels.removeDuplicates(), 0) << labels.join(' ').toStdString();
    }
}

} // namespace
} // namespace vesk

namespace vesk {
namespace {

// Every mode name shown keeps a label's height from the next one on the final layout.
void expectModeNamesApart(const QCPAxis& axis) {
    const QVector<double> ticks = axis.tickVector();
    ASSERT_GE(ticks.size(), 2);
    const int room = QFontMetrics(axis.tickLabelFont()).height();
    for (qsizetype i = 1; i < ticks.size(); ++i)
        EXPECT_GE(std::abs(axis.coordToPixel(ticks[i]) - axis.coordToPixel(ticks[i - 1])), room)
            << axis.tickVectorLabels().join(", ").toStdString();
}

TEST_F(ChartTest, ModeNamesNeverOverlapOnTheFirstPaintAtAnySize) {
    const std::uint8_t modes[] = {0, 1, 2, 3, 4, 17, 18, 19, 32};
    for (int i = 0; i < 90; ++i)
        store.add(modes[i % std::size(modes)], stampAt(i));
    store.flush();
    const std::vector<int> channels{8, 0};
    {
        SCOPED_TRACE("on the screen");
        chart.plotChannels(beacons, channels, bars);
        expectModeNamesApart(*chart.laneRect(0)->axis(QCPAxis::atLeft));
    }
    for (const QSize size : {QSize(900, 600), QSize(657, 249)}) {
        SCOPED_TRACE("after a resize");
        chart.resize(size);
        QCoreApplication::processEvents();
        expectModeNamesApart(*chart.laneRect(0)->axis(QCPAxis::atLeft));
    }
    {
        SCOPED_TRACE("drawn offscreen at another size, as a plot is");
        ChannelChart hidden;
        hidden.resize(657, 249);
        hidden.plotChannels(beacons, channels, bars);
        (void)hidden.toPixmap(657, 249);
        expectModeNamesApart(*hidden.laneRect(0)->axis(QCPAxis::atLeft));
    }
}

} // namespace
} // namespace vesk
