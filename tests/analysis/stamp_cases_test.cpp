// The one table of stamp texts through the analysis: reception times, passes and time checks
// give each case the one answer the table holds.

#include "passes.h"
#include "reception_time.h"
#include "stamp_cases.h"
#include "store_builder.h"
#include "time_checks.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using testing::beaconFrame;
using testing::kissLog;
using testing::StampCase;
using testing::textFrame;

constexpr UnixSeconds later = 1'614'556'920; // 2021-03-01 00:02:00

/// A beacon dated "2021-03-01 00:02:00", then one after the case's frame alone (no time
/// carried to it), both in one log.
BeaconList storeOf(const StampCase& c) {
    DecodeState state;
    testing::decodeLogBytes(kissLog({textFrame("2021-03-01 00:02:00"), beaconFrame({})}), state);
    state.lastStamp = Stamp();
    testing::decodeLogBytes(kissLog({textFrame(c.text), beaconFrame({1})}), state);
    state.beacons.recordLog("a.kss", 1);
    return std::move(state.beacons);
}

TEST(StampCases, GiveEachReceptionTimeOnce) {
    for (const StampCase& c : testing::stampCases) {
        SCOPED_TRACE(c.name);
        const BeaconList list = storeOf(c);
        ASSERT_EQ(list.beaconCount(), 2);
        EXPECT_EQ(list.stamp(2), c.stamp);
        EXPECT_EQ(receptionTime(list, 2), c.seconds.value_or(noTime));
        EXPECT_EQ(receptionTimes(list),
                  (std::vector<UnixSeconds>{later, c.seconds.value_or(noTime)}));
    }
}

TEST(StampCases, GroupIntoPassesByTheirTimes) {
    for (const StampCase& c : testing::stampCases) {
        SCOPED_TRACE(c.name);
        const PassTable table = findPasses(receptionTimes(storeOf(c)));
        // A beacon without a time joins the pass before it; one a year earlier is a pass of
        // its own.
        const bool ownPass = c.seconds && later - *c.seconds > defaultPassGapSeconds;
        ASSERT_EQ(table.passes.size(), ownPass ? 2u : 1u);
        int beacons = 0, timed = 0;
        for (const Pass& pass : table.passes) {
            beacons += pass.beacons;
            timed += pass.timedBeacons;
        }
        EXPECT_EQ(beacons, 2);
        EXPECT_EQ(timed, c.seconds ? 2 : 1);
        EXPECT_EQ(table.passes.front().start, c.seconds ? std::min(*c.seconds, later) : later);
        EXPECT_EQ(table.passes.back().end,
                  c.seconds && !ownPass ? std::max(*c.seconds, later) : later);
    }
}

TEST(StampCases, AreCheckedByTheirTimes) {
    constexpr UnixSeconds missionStart = 1'614'556'860; // 2021-03-01 00:01:00
    for (const StampCase& c : testing::stampCases) {
        SCOPED_TRACE(c.name);
        const std::vector<UnixSeconds> times = receptionTimes(storeOf(c));
        const TimeChecks checks = checkLogTimes(times, 1, 2, later, missionStart);
        // A leap second is the next minute's second 0: exactly a minute back, and at the start.
        const bool back = c.seconds && *c.seconds < later - allowedBackstepSeconds;
        EXPECT_EQ(checks.backwards.count, back ? 1u : 0u);
        EXPECT_EQ(checks.beforeMissionStart.count,
                  c.seconds && *c.seconds < missionStart ? 1u : 0u);
        EXPECT_EQ(checks.afterFileTime.count, 0u);
    }
}

} // namespace
} // namespace vesk
