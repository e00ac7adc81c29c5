#include "chart_data.h"
#include "chart_store_builder.h"
#include "stamp_cases.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>

namespace vesk {
namespace {

using testing::ChartStoreBuilder;

// A time of the usual form that names no day: such beacons have no time for the axis.
constexpr std::string_view impossibleTime = "2016-13-45 99:99:99";

std::string stampAt(int second) {
    char text[24];
    std::snprintf(text, sizeof text, "2016-09-08 %02d:%02d:%02d", second / 3600 % 24,
                  second / 60 % 60, second % 60);
    return text;
}

TEST(ChannelTable, ConversionsRiseWithTheByte) {
    // The summary keeps bytes, not values: it relies on this order.
    for (int c = 0; c < channelCount; ++c) {
        SCOPED_TRACE(c);
        for (int b = 1; b < 256; ++b)
            EXPECT_LT(channelValue(c, static_cast<std::uint8_t>(b - 1)),
                      channelValue(c, static_cast<std::uint8_t>(b)));
    }
}

TEST(StampSeconds, ReadsUtcTimesAndRefusesOthers) {
    const struct {
        const char* stamp;
        std::optional<std::int64_t> seconds;
    } cases[] = {
        {"1970-01-01 00:00:00", 0},
        {"2016-09-08 10:11:12", 1473329472},
        {"2000-02-29 23:59:59", 951868799},
        {"1969-12-31 23:59:59", -1},
        {"2001-02-29 00:00:00", std::nullopt},
        {"2016-13-01 00:00:00", std::nullopt},
        {"2016-09-08 24:00:00", std::nullopt},
        {"2016-09-08 10:11", std::nullopt},
        {"2016/09/08 10:11:12", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stamp);
        EXPECT_EQ(stampSeconds(c.stamp), c.seconds);
    }
}

TEST(StoreSummary, ExtendingMatchesASummaryMadeAfresh) {
    ChartStoreBuilder store;
    StoreSummary grown;
    // Appends that end inside a block, on a block's end and across several blocks.
    int added = 0;
    for (int batch : {5, summaryBlockSize - 5, 1, 3 * summaryBlockSize + 7}) {
        for (int i = 0; i < batch; ++i, ++added)
            store.add(static_cast<std::uint8_t>((added * 37 + 11) % 251), stampAt(added));
        const BeaconList& beacons = store.flush();
        grown.extend(beacons);
        StoreSummary fresh;
        fresh.rebuild(beacons);
        SCOPED_TRACE(beacons.beaconCount());
        ASSERT_EQ(grown.count(), beacons.beaconCount());
        for (int c = 0; c < channelCount; ++c) {
            EXPECT_EQ(grown.lowest(c), fresh.lowest(c));
            EXPECT_EQ(grown.highest(c), fresh.highest(c));
        }
        for (const auto& [first, last] : {std::pair{1, beacons.beaconCount()}, std::pair{3, 3},
                                          std::pair{2, beacons.beaconCount() - 1}}) {
            std::uint8_t low = 255, high = 0;
            for (int p = first; p <= last; ++p) {
                low = std::min(low, beacons.beacon(p).channelByte(2));
                high = std::max(high, beacons.beacon(p).channelByte(2));
            }
            const StoreSummary::Stats stats = grown.stats(beacons, 2, first, last);
            EXPECT_EQ(std::pair(stats.low, stats.high), std::pair(low, high));
        }
    }
    store.clear(); // a store that shrank is summed up again
    store.add(1, stampAt(0));
    grown.extend(store.flush());
    EXPECT_EQ(grown.count(), 1);
    EXPECT_EQ(grown.highest(3), 1);
}

TEST(StoreSummary, KnowsTheTimeSpanAndTheModesSeen) {
    ChartStoreBuilder store;
    store.add(17, "2016-09-08 10:00:00");
    store.add(32, "");
    store.add(17, "2016-09-07 09:00:00");
    const BeaconList& beacons = store.flush();
    StoreSummary summary;
    summary.rebuild(beacons);
    EXPECT_EQ(stampSpanSeconds(summary), 25 * 3600);
    EXPECT_TRUE(summary.seen(8).test(17));
    EXPECT_TRUE(summary.seen(8).test(32));
    EXPECT_EQ(summary.seen(8).count(), 2u);
}

TEST(Envelope, ColumnsHoldTheLowestHighestAndMeanOfTheirBeacons) {
    ChartStoreBuilder store;
    // 1000 beacons: a slow rise with a spike of 250 at beacon 500 and a dip to 0 at beacon 701.
    for (int p = 1; p <= 1000; ++p)
        store.add(p == 500 ? 250 : p == 701 ? 0 : static_cast<std::uint8_t>(10 + p / 10), "");
    const BeaconList& beacons = store.flush();
    StoreSummary summary;
    summary.rebuild(beacons);

    const Envelope all = envelope(beacons, summary, nullptr, 3, 0.5, 1000.5, 100);
    ASSERT_FALSE(all.perBeacon);
    ASSERT_EQ(all.columns.size(), 100u);
    int covered = 0;
    for (const ChartColumn& column : all.columns) {
        ASSERT_TRUE(column.filled);
        std::uint8_t low = 255, high = 0;
        double sum = 0;
        for (int p = static_cast<int>(column.firstKey); p <= column.lastKey; ++p) {
            low = std::min(low, beacons.beacon(p).channelByte(3));
            high = std::max(high, beacons.beacon(p).channelByte(3));
            sum += channelValue(3, beacons.beacon(p).channelByte(3));
        }
        EXPECT_EQ(column.low, low);
        EXPECT_EQ(column.high, high);
        EXPECT_EQ(column.count, static_cast<int>(column.lastKey - column.firstKey) + 1);
        EXPECT_NEAR(column.mean(), sum / column.count, 1e-9);
        covered += static_cast<int>(column.lastKey - column.firstKey) + 1;
    }
    EXPECT_EQ(covered, 1000); // every beacon in exactly one column
    EXPECT_EQ(all.columns[49].high, 250);
    EXPECT_EQ(all.columns[70].low, 0);

    // Zoomed in so the beacons fit the columns: each beacon on its own.
    const Envelope near = envelope(beacons, summary, nullptr, 3, 495.5, 505.5, 100);
    ASSERT_TRUE(near.perBeacon);
    ASSERT_EQ(near.points.size(), 10u);
    EXPECT_EQ(near.points.front().key, 496);
    EXPECT_EQ(near.points[4].byte, 250);
}

TEST(Envelope, TimeAxisLeavesOutBeaconsWithoutTimeAndBreaksAtPauses) {
    ChartStoreBuilder store;
    store.add(1, ""); // before any time
    for (int i = 0; i < 5; ++i)
        store.add(static_cast<std::uint8_t>(10 + i), stampAt(i * 10));
    store.add(99, impossibleTime);
    // The next pass starts eleven minutes later.
    for (int i = 0; i < 5; ++i)
        store.add(static_cast<std::uint8_t>(20 + i), stampAt(40 + 660 + i * 10));
    const BeaconList& beacons = store.flush();
    StoreSummary summary;
    summary.rebuild(beacons);
    TimeIndex times;
    times.rebuild(beacons);
    EXPECT_EQ(times.withoutTime(), 2);
    EXPECT_TRUE(times.ordered());
    const double start = *stampSeconds(stampAt(0));

    const Envelope few = envelope(beacons, summary, &times, 0, start - 5, start + 800, 600);
    ASSERT_TRUE(few.perBeacon);
    ASSERT_EQ(few.points.size(), 10u);
    for (std::size_t i = 0; i < few.points.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(few.points[i].byte, 99);
        EXPECT_EQ(few.points[i].gapBefore, i == 5);
    }

    const Envelope packed = envelope(beacons, summary, &times, 0, start - 5, start + 800, 8);
    ASSERT_FALSE(packed.perBeacon);
    int gaps = 0, filled = 0;
    for (const ChartColumn& column : packed.columns) {
        filled += column.filled;
        gaps += column.gapBefore;
        EXPECT_TRUE(!column.filled || column.high != 99);
    }
    EXPECT_EQ(gaps, 1);
    EXPECT_EQ(filled, 2);

    EXPECT_EQ(times.nearest(beacons, start + 14), 3);   // 10 s is nearer than 20 s
    EXPECT_EQ(times.nearest(beacons, start + 300), 6);  // the end of the first pass
    EXPECT_EQ(times.nearest(beacons, start + 1e6), 12); // the last beacon
}

TEST(TimeIndex, PlacesBinaryTimesAtTheirMilliseconds) {
    testing::Bytes log;
    for (const std::int64_t millis : {1'614'556'848'003, 1'614'556'848'303, 1'614'556'849'403}) {
        testing::appendKiss(log, testing::binaryTimeFrame(millis));
        testing::appendKiss(log, testing::beaconFrame({1, 0x50}));
    }
    DecodeState state;
    testing::decodeLogBytes(log, state);
    const BeaconList& beacons = state.beacons;
    EXPECT_EQ(TimeIndex::timeOf(beacons, 1), 1'614'556'848.003);
    EXPECT_EQ(TimeIndex::timeOf(beacons, 2), 1'614'556'848.303);
    EXPECT_EQ(TimeIndex::timeOf(beacons, 3), 1'614'556'849.403);
    EXPECT_EQ(TimeIndex::timeOf(beacons, 4), std::nullopt);
    TimeIndex times;
    times.rebuild(beacons);
    StoreSummary summary;
    summary.rebuild(beacons);
    const Envelope shape =
        envelope(beacons, summary, &times, 1, 1'614'556'847.0, 1'614'556'850.0, 100);
    ASSERT_EQ(shape.points.size(), 3u);
    EXPECT_EQ(shape.points[1].key, 1'614'556'848.303);
}

TEST(TimeIndex, GivesEachStampCaseItsOneTime) {
    for (const testing::StampCase& c : testing::stampCases) {
        SCOPED_TRACE(c.name);
        testing::Bytes log;
        testing::appendKiss(log, testing::textFrame(c.text));
        testing::appendKiss(log, testing::beaconFrame({1, 0x50}));
        DecodeState state;
        testing::decodeLogBytes(log, state);
        ASSERT_EQ(state.beacons.beaconCount(), 1);
        const std::optional<double> time = TimeIndex::timeOf(state.beacons, 1);
        if (c.seconds)
            EXPECT_EQ(time, static_cast<double>(*c.seconds));
        else
            EXPECT_EQ(time, std::nullopt);
        EXPECT_EQ(stampSeconds(c.stamp), c.seconds);
    }
}

TEST(TimeIndex, TimesGoingBackStillFindEveryBeacon) {
    ChartStoreBuilder store;
    for (int second : {30, 10, 20, 0})
        store.add(static_cast<std::uint8_t>(second), stampAt(second));
    const BeaconList& beacons = store.flush();
    TimeIndex times;
    times.rebuild(beacons);
    EXPECT_FALSE(times.ordered());
    StoreSummary summary;
    summary.rebuild(beacons);
    const double start = *stampSeconds(stampAt(0));
    const Envelope shape = envelope(beacons, summary, &times, 1, start - 1, start + 31, 100);
    ASSERT_EQ(shape.points.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(shape.points[i].byte, 10 * i); // in time order
    EXPECT_EQ(times.nearest(beacons, start + 19), 3);
}

void expectSameBlocks(const TimeIndex& a, const TimeIndex& b) {
    ASSERT_EQ(a.blockCount(), b.blockCount());
    for (int i = 0; i < a.blockCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.block(i).timed, b.block(i).timed);
        EXPECT_EQ(a.block(i).low, b.block(i).low);
        EXPECT_EQ(a.block(i).high, b.block(i).high);
    }
}

TEST(TimeIndex, ExtendingMatchesAnIndexMadeAfresh) {
    ChartStoreBuilder store;
    TimeIndex grown;
    int added = 0;
    for (int batch : {3, 70, 1}) {
        for (int i = 0; i < batch; ++i, ++added)
            store.add(0, added % 7 == 3 ? impossibleTime : std::string_view(stampAt(added * 5)));
        grown.extend(store.flush());
    }
    TimeIndex fresh;
    fresh.rebuild(store.beacons());
    ASSERT_EQ(grown.count(), fresh.count());
    EXPECT_EQ(grown.withoutTime(), fresh.withoutTime());
    EXPECT_EQ(grown.typicalSpacing(), fresh.typicalSpacing());
    expectSameBlocks(grown, fresh);
}

} // namespace
} // namespace vesk

namespace vesk {
namespace {

TEST(TimeIndex, ReadSideBySideMatchesReadInSmallSteps) {
    // Enough beacons for several threads, with times missing at part boundaries and going back.
    ChartStoreBuilder store;
    TimeIndex stepwise;
    constexpr int batch = 50000, batches = 8;
    for (int b = 0; b < batches; ++b) {
        for (int i = 0; i < batch; ++i) {
            const int n = b * batch + i;
            store.add(static_cast<std::uint8_t>(n % 251),
                      n % 1000 < 3     ? impossibleTime
                      : n % 77777 == 5 ? std::string_view(stampAt(n / 4 - 500))
                      : i % 10 == 0    ? std::string_view(stampAt(n / 4))
                                       : std::string_view());
        }
        stepwise.extend(store.flush());
    }
    TimeIndex whole;
    whole.rebuild(store.beacons());
    ASSERT_EQ(whole.count(), batch * batches);
    EXPECT_EQ(whole.withoutTime(), stepwise.withoutTime());
    EXPECT_EQ(whole.ordered(), stepwise.ordered());
    EXPECT_EQ(whole.typicalSpacing(), stepwise.typicalSpacing());
    EXPECT_EQ(whole.earliest(), stepwise.earliest());
    EXPECT_EQ(whole.latest(), stepwise.latest());
    expectSameBlocks(whole, stepwise);
    const double middle = (whole.earliest() + whole.latest()) / 2;
    EXPECT_EQ(whole.nearest(store.beacons(), middle), stepwise.nearest(store.beacons(), middle));
}

} // namespace
} // namespace vesk

namespace vesk {
namespace {

// The time axis's columns as one beacon after the other would make them.
std::vector<ChartColumn> columnsOneByOne(const BeaconList& beacons, int channel, double lower,
                                         double upper, int columns) {
    std::vector<ChartColumn> result(static_cast<std::size_t>(columns));
    const double scale = columns / (upper - lower);
    for (int p = 1; p <= beacons.beaconCount(); ++p) {
        const auto key = TimeIndex::timeOf(beacons, p);
        if (!key || *key < lower || *key > upper)
            continue;
        ChartColumn& c = result[static_cast<std::size_t>(
            std::min(columns - 1, static_cast<int>((*key - lower) * scale)))];
        const std::uint8_t b = beacons.beacon(p).channelByte(channel);
        c.firstKey = c.filled ? std::min(c.firstKey, *key) : *key;
        c.lastKey = c.filled ? std::max(c.lastKey, *key) : *key;
        c.filled = true;
        c.low = std::min(c.low, b);
        c.high = std::max(c.high, b);
        c.sum += channelValue(channel, b);
        ++c.count;
    }
    const ChartColumn* before = nullptr;
    for (ChartColumn& c : result) {
        if (!c.filled)
            continue;
        c.gapBefore = before && c.firstKey - before->lastKey > gapSeconds;
        before = &c;
    }
    return result;
}

TEST(Envelope, TimeColumnsFromBlocksMatchColumnsBeaconByBeacon) {
    // Passes of 37 beacons two seconds apart, 40 minutes between passes, some beacons without
    // a time, and (second case) a pass received late, out of order.
    for (const bool late : {false, true}) {
        SCOPED_TRACE(late);
        ChartStoreBuilder store;
        int n = 0;
        for (int pass = 0; pass < 30; ++pass) { // within one day: stampAt wraps at midnight
            const int start = (late && pass == 15 ? 5 : pass) * 2400;
            for (int i = 0; i < 37; ++i, ++n)
                store.add(static_cast<std::uint8_t>((n * 53 + pass) % 256),
                          n % 211 == 7 ? impossibleTime : std::string_view(stampAt(start + 2 * i)));
        }
        const BeaconList& beacons = store.flush();
        StoreSummary summary;
        summary.rebuild(beacons);
        TimeIndex times;
        times.rebuild(beacons);
        EXPECT_EQ(times.ordered(), !late);
        const double start = *stampSeconds(stampAt(0));
        const struct {
            double lower, upper;
            int columns;
        } views[] = {{start - 10, start + 30 * 2400, 100},
                     {start - 10, start + 30 * 2400, 7},
                     {start + 2400 * 10 + 30, start + 2400 * 20 + 50, 40},
                     {start + 50, start + 2400 * 3, 1000}};
        for (const auto& v : views) {
            SCOPED_TRACE(v.columns);
            for (const int channel : {0, 4}) {
                const Envelope shape =
                    envelope(beacons, summary, &times, channel, v.lower, v.upper, v.columns);
                if (shape.perBeacon)
                    continue;
                const auto expected =
                    columnsOneByOne(beacons, channel, v.lower, v.upper, v.columns);
                ASSERT_EQ(shape.columns.size(), expected.size());
                for (std::size_t c = 0; c < expected.size(); ++c) {
                    SCOPED_TRACE(c);
                    ASSERT_EQ(shape.columns[c].filled, expected[c].filled);
                    if (!expected[c].filled)
                        continue;
                    EXPECT_EQ(shape.columns[c].low, expected[c].low);
                    EXPECT_EQ(shape.columns[c].high, expected[c].high);
                    EXPECT_EQ(shape.columns[c].count, expected[c].count);
                    EXPECT_NEAR(shape.columns[c].mean(), expected[c].mean(), 1e-9);
                    EXPECT_EQ(shape.columns[c].firstKey, expected[c].firstKey);
                    EXPECT_EQ(shape.columns[c].lastKey, expected[c].lastKey);
                    EXPECT_EQ(shape.columns[c].gapBefore, expected[c].gapBefore);
                }
            }
        }
    }
}

} // namespace
} // namespace vesk
