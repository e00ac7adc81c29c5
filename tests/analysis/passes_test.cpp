#include "passes.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

constexpr UnixSeconds t0 = 1'614'556'800;

TEST(Passes, StartANewPassAfterAGapLongerThanTheOption) {
    // Beacons every 10 s; the third is missing. Then a gap of exactly ten minutes (same
    // pass), then one just over it (new pass), then beacons without a time.
    const std::vector<UnixSeconds> times = {t0,
                                            t0 + 10,
                                            t0 + 30,
                                            t0 + 40,
                                            t0 + 40 + defaultPassGapSeconds,
                                            noTime,
                                            t0 + 40 + 2 * defaultPassGapSeconds + 1,
                                            t0 + 40 + 2 * defaultPassGapSeconds + 11,
                                            noTime};
    const PassTable table = findPasses(times);
    ASSERT_EQ(table.passes.size(), 2u);
    EXPECT_EQ(table.interval, 10);
    const Pass& first = table.passes[0];
    EXPECT_EQ(first.start, t0);
    EXPECT_EQ(first.end, t0 + 40 + defaultPassGapSeconds);
    EXPECT_EQ(first.beacons, 6); // the beacon without a time joins it
    EXPECT_EQ(first.timedBeacons, 5);
    EXPECT_EQ(first.firstPosition, 1);
    EXPECT_EQ(first.lastPosition, 6);
    EXPECT_DOUBLE_EQ(*first.share, 5.0 / (64 + 1));
    const Pass& second = table.passes[1];
    EXPECT_EQ(second.beacons, 3);
    EXPECT_EQ(second.firstPosition, 7);
    EXPECT_EQ(second.lastPosition, 9);
    EXPECT_DOUBLE_EQ(*second.share, 1.0);

    EXPECT_EQ(findPasses(times, {}, 5).passes.size(), 7u);
}

TEST(Passes, GroupInTimeOrderAndTakeTheMedianSpacing) {
    // Two logs of one pass read one after the other, the second from an earlier station.
    const std::vector<UnixSeconds> times = {noTime,  t0 + 20, t0 + 40, t0 + 60,
                                            t0 + 10, t0 + 30, t0 + 50, t0 + 50};
    const PassTable table = findPasses(times);
    ASSERT_EQ(table.passes.size(), 1u);
    EXPECT_EQ(table.interval, 10); // shared stamps do not count as spacings
    EXPECT_EQ(table.passes[0].beacons, 8);
    EXPECT_EQ(table.passes[0].start, t0 + 10);
    EXPECT_DOUBLE_EQ(*table.passes[0].share, 1.0); // more than expected reads as all
}

TEST(Passes, GroupOnlyTheGivenPositions) {
    const std::vector<UnixSeconds> times = {t0, t0 + 5, t0 + 10, t0 + 5000};
    const std::vector<int> positions = {1, 3};
    const PassTable table = findPasses(times, positions);
    ASSERT_EQ(table.passes.size(), 1u);
    EXPECT_EQ(table.passes[0].beacons, 2);
    EXPECT_EQ(table.interval, 10);
}

TEST(Passes, KeepBeaconsWithoutAnyTimeInOnePass) {
    const std::vector<UnixSeconds> times(3, noTime);
    const PassTable table = findPasses(times);
    ASSERT_EQ(table.passes.size(), 1u);
    EXPECT_EQ(table.passes[0].beacons, 3);
    EXPECT_EQ(table.passes[0].start, noTime);
    EXPECT_FALSE(table.passes[0].share);
    EXPECT_FALSE(table.interval);
    EXPECT_TRUE(findPasses({}).passes.empty());
}

} // namespace
} // namespace vesk
