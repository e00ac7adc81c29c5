#include "store_builder.h"
#include "temp_folder.h"
#include "time_checks.h"

#include <fstream>
#include <gtest/gtest.h>

namespace vesk {
namespace {

constexpr UnixSeconds t0 = 1'614'556'800;

TEST(TimeChecks, FlagTimesThatCannotBeRight) {
    const std::vector<UnixSeconds> times = {
        t0 - 100,           // 1: before the mission start
        t0 + 200,           // 2
        t0 + 200 - 60,      // 3: back by exactly a minute: allowed
        noTime,             // 4
        t0 + 200 - 60 - 61, // 5: back by more than a minute
        t0 + 5000,          // 6: after the file was written
        t0 + 6000,          // 7: likewise
    };
    const TimeChecks checks = checkLogTimes(times, 1, 7, t0 + 4000, t0);
    EXPECT_EQ(checks.beforeMissionStart.count, 1u);
    EXPECT_EQ(checks.beforeMissionStart.firstPosition, 1);
    EXPECT_EQ(checks.backwards.count, 1u);
    EXPECT_EQ(checks.backwards.firstPosition, 5);
    EXPECT_EQ(checks.afterFileTime.count, 2u);
    EXPECT_EQ(checks.afterFileTime.firstPosition, 6);

    const TimeChecks unchecked = checkLogTimes(times, 2, 6, std::nullopt, std::nullopt);
    EXPECT_EQ(unchecked.backwards.count, 1u);
    EXPECT_FALSE(unchecked.afterFileTime.count || unchecked.beforeMissionStart.count);
}

TEST(TimeChecks, DoNotCompareTimesAcrossLogs) {
    const testing::TempFolder folder;
    const auto& dir = folder.path();
    const auto a = dir / "a.kss", b = dir / "b.kss";
    std::ofstream(a) << "x";
    std::ofstream(b) << "x";
    // Written in 2021, so a beacon of 2030 lies after the file was written.
    const auto written = std::chrono::file_clock::from_sys(
        std::chrono::sys_seconds(std::chrono::seconds(t0 + 1000)));
    std::filesystem::last_write_time(a, written);
    std::filesystem::last_write_time(b, written);
    testing::StoreBuilder store;
    store.beacon({}, "2021-03-01 00:10:00");
    store.log(a.string());
    store.beacon({}, "2021-03-01 00:00:00"); // earlier, but another log
    store.beacon({}, "2030-01-01 00:00:00");
    store.log(b.string());
    const BeaconList& list = store.state.beacons;
    const auto checks = checkStoreTimes(list, receptionTimes(list), std::nullopt);
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_FALSE(checks[0].any());
    EXPECT_EQ(checks[1].backwards.count, 0u);
    EXPECT_EQ(checks[1].afterFileTime.count, 1u);
    EXPECT_EQ(checks[1].afterFileTime.firstPosition, 3);
    TimeChecks all;
    for (const auto& c : checks)
        all += c;
    EXPECT_EQ(all.afterFileTime.firstPosition, 3);
}

} // namespace
} // namespace vesk
