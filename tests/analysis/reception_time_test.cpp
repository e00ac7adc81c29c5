#include "reception_time.h"
#include "store_builder.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(ReceptionTime, ReadsOnlyRealTimesOfTheUsualForm) {
    const struct {
        const char* stamp;
        UnixSeconds expected;
    } cases[] = {
        {"2021-03-01 00:00:50", 1'614'556'850},
        {"2024-02-29 23:59:59", 1'709'251'199},
        {"1970-01-01 00:00:00", 0},
        {"2023-02-29 00:00:00", noTime}, // no such day
        {"9999-99-99 99:99:99", noTime},
        {"2021-03-01 24:00:00", noTime},
        {"10:11", noTime}, // kept, but not a time
        {"", noTime},
    };
    testing::StoreBuilder store;
    for (const auto& c : cases)
        store.beacon({}, c.stamp);
    store.log("a.kss");
    const BeaconList& list = store.state.beacons;
    ASSERT_EQ(list.beaconCount(), static_cast<int>(std::size(cases)));
    const auto times = receptionTimes(list);
    for (int k = 1; k <= list.beaconCount(); ++k) {
        SCOPED_TRACE(cases[k - 1].stamp);
        EXPECT_EQ(receptionTime(list, k), cases[k - 1].expected);
        EXPECT_EQ(times[static_cast<std::size_t>(k - 1)], cases[k - 1].expected);
    }
}

TEST(ReceptionTime, WritesAndReadsIso8601) {
    EXPECT_EQ(isoUtc(1'614'556'850), "2021-03-01T00:00:50Z");
    EXPECT_EQ(isoUtc(-1), "1969-12-31T23:59:59Z");
    EXPECT_EQ(isoUtc(noTime), "");
    EXPECT_EQ(isoUtc(253'402'300'800), ""); // year 10000
    const struct {
        const char* text;
        std::optional<UnixSeconds> expected;
    } cases[] = {
        {"2021-03-01", 1'614'556'800},
        {"2021-03-01 00:00:50", 1'614'556'850},
        {"2021-03-01T00:00:50Z", 1'614'556'850},
        {"2021-3-1", std::nullopt},
        {"2021-02-30", std::nullopt},
        {"2021-03-01 00:00", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseUtc(c.text), c.expected);
    }
}

TEST(ReceptionTime, ReadsIso8601WithMilliseconds) {
    const struct {
        const char* text;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {"2021-03-01T00:00:50Z", 1'614'556'850'000},
        {"2021-03-01 00:00:50", 1'614'556'850'000},
        {"2021-03-01", 1'614'556'800'000},
        {"2021-03-01T00:00:50.5Z", 1'614'556'850'500},
        {"2021-03-01T00:00:50.25Z", 1'614'556'850'250},
        {"2021-03-01T00:00:50.007Z", 1'614'556'850'007},
        {"2016-12-31T23:59:60.100Z", 1'483'228'800'100}, // a leap second: the next second 0
        {"2021-03-01T00:00:50.Z", std::nullopt},
        {"2021-03-01T00:00:50.1234Z", std::nullopt},
        {"2021-03-01T00:00:50.5", std::nullopt},
        {"2021-03-01T00:00:50.a5Z", std::nullopt},
        {"2021-03-01 00:00:50.5Z", std::nullopt},
        {"2021-02-30T00:00:50.5Z", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseUtcMillis(c.text), c.expected);
    }
}

TEST(ReceptionTime, NamesEveryTimeSourceOnce) {
    // The names logs have always shown, then those of recordings.
    const char* const expected[] = {"none",        "text",       "binary",     "live",
                                    "audio-start", "audio-name", "audio-mtime"};
    ASSERT_EQ(std::size(expected), static_cast<std::size_t>(timeSourceCount));
    for (int s = 0; s < timeSourceCount; ++s)
        EXPECT_EQ(timeSourceName(static_cast<TimeSource>(s)), expected[s]);
}

} // namespace
} // namespace vesk
