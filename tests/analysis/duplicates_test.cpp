#include "duplicates.h"
#include "store_builder.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using testing::stampAt;

TEST(Duplicates, AreEqualFramesOfOtherLogsWithinAMinute) {
    testing::StoreBuilder store;
    const std::array<std::uint8_t, channelCount> a{1, 2, 3}, b{4, 5, 6};
    store.beacon(a, stampAt(0));  // 1
    store.beacon(a, stampAt(10)); // 2: same log, so another beacon
    store.beacon(b, stampAt(20)); // 3
    store.log("/logs/one.kss");
    store.beacon(a, stampAt(55));                                // 4: received again, 55 s after 1
    store.beacon(b, stampAt(81));                                // 5: 61 s after 3: another beacon
    store.beacon(a, "");                                         // 6: no time, never a duplicate
    store.beacon(a, stampAt(5), TimeSource::TextFrame, "OTHER"); // 7: other path
    store.log("/logs/two.kss");
    store.beacon(a, stampAt(12)); // 8: a third station
    store.log("/logs/three.kss");

    const BeaconList& list = store.state.beacons;
    const Duplicates d = findDuplicates(list, receptionTimes(list));
    EXPECT_EQ(d.repeatedBeacons, 1u);
    EXPECT_EQ(d.extraReceptions, 2u);
    ASSERT_EQ(d.receptions.count(1), 1u);
    EXPECT_EQ(d.receptions.at(1), (std::vector<int>{1, 8, 4}));
    EXPECT_EQ(d.receptionCount(1), 3);
    EXPECT_EQ(d.receptionCount(2), 1);
    EXPECT_EQ(d.shown, (std::vector<int>{1, 2, 3, 5, 6, 7}));
}

TEST(Duplicates, NeedTheWholeFrameToBeEqual) {
    testing::StoreBuilder store;
    auto frame = testing::beaconFrame({1, 2, 3});
    store.frame(frame, stampAt(0));
    store.log("a");
    frame[20] ^= 1; // information field, not kept in the store's values
    store.frame(frame, stampAt(1));
    store.log("b");
    const BeaconList& list = store.state.beacons;
    const Duplicates d = findDuplicates(list, receptionTimes(list));
    EXPECT_FALSE(d.any());
    EXPECT_TRUE(d.shown.empty());
}

} // namespace
} // namespace vesk
