#include "chart_data.h"
#include "store_builder.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>

namespace vesk {
namespace {

using testing::StoreBuilder;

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
    StoreBuilder store;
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
            EXPECT_EQ(grown.span(beacons, 2, first, last), std::pair(low, high));
        }
    }
    store.clear(); // a store that shrank is summed up again
    store.add(1, stampAt(0));
    grown.extend(store.flush());
    EXPECT_EQ(grown.count(), 1);
    EXPECT_EQ(grown.highest(3), 1);
}

TEST(StoreSummary, KnowsTheTimeSpanAndTheModesSeen) {
    StoreBuilder store;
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

TEST(Envelope, ColumnsHoldTheLowestAndHighestOfTheirBeacons) {
    StoreBuilder store;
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
        for (int p = static_cast<int>(column.firstKey); p <= column.lastKey; ++p) {
            low = std::min(low, beacons.beacon(p).channelByte(3));
            high = std::max(high, beacons.beacon(p).channelByte(3));
        }
        EXPECT_EQ(column.low, low);
        EXPECT_EQ(column.high, high);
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
    StoreBuilder store;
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

    EXPECT_EQ(times.nearest(start + 14), 3);   // 10 s is nearer than 20 s
    EXPECT_EQ(times.nearest(start + 300), 6);  // the end of the first pass
    EXPECT_EQ(times.nearest(start + 1e6), 12); // the last beacon
}

TEST(TimeIndex, TimesGoingBackStillFindEveryBeacon) {
    StoreBuilder store;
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
    EXPECT_EQ(times.nearest(start + 19), 3);
}

TEST(TimeIndex, ExtendingMatchesAnIndexMadeAfresh) {
    StoreBuilder store;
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
    for (int p = 1; p <= fresh.count(); ++p) {
        SCOPED_TRACE(p);
        ASSERT_EQ(grown.hasTime(p), fresh.hasTime(p));
        if (fresh.hasTime(p)) {
            EXPECT_EQ(grown.seconds(p), fresh.seconds(p));
        }
    }
}

} // namespace
} // namespace vesk

namespace vesk {
namespace {

TEST(TimeIndex, ReadSideBySideMatchesReadInSmallSteps) {
    // Enough beacons for several threads, with times missing at part boundaries and going back.
    StoreBuilder store;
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
    for (int p = 1; p <= whole.count(); ++p) {
        ASSERT_EQ(whole.hasTime(p), stepwise.hasTime(p)) << p;
        if (whole.hasTime(p)) {
            ASSERT_EQ(whole.seconds(p), stepwise.seconds(p)) << p;
        }
    }
    const double middle = (whole.earliest() + whole.latest()) / 2;
    EXPECT_EQ(whole.nearest(middle), stepwise.nearest(middle));
}

} // namespace
} // namespace vesk
