#include "beacon_decoder.h"
#include "beacon_store.h"
#include "kiss_writer.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using testing::beaconFrame;

TEST(BeaconList, ReadsOutsideTheCountAsAnEmptyRecord) {
    BeaconList list;
    EXPECT_EQ(list.beaconCount(), 0);
    for (const int position : {-1, 0, 1, 2}) {
        const BeaconRecord r = list.record(position);
        EXPECT_EQ(r.values, (std::array<double, channelCount>{}));
        EXPECT_TRUE(r.path.empty());
        EXPECT_TRUE(r.stamp.empty());
    }
}

TEST(DecodeBeacon, FillsValuesPathAndStamp) {
    BeaconList list;
    const auto frame = beaconFrame({0x01, 0x3C, 0x7F, 0x28, 0x50, 0x64, 0x68, 0x6C, 0x03});
    decodeBeacon(frame, "2016-09-08 10:11:12 and more text", list);
    ASSERT_EQ(list.beaconCount(), 1);
    const BeaconRecord r = list.record(1);
    EXPECT_EQ(r.values, (std::array<double, channelCount>{1, 6, 0, 1000, 2000, 10, 11, 12, 3}));
    EXPECT_EQ(r.path, "CQ     -> AB1CDE");
    EXPECT_EQ(r.path.size(), 16u);
    EXPECT_EQ(r.stamp, "2016-09-08 10:11:12");
}

TEST(DecodeBeacon, KeepsShortAndEmptyStamps) {
    BeaconList list;
    const auto frame = beaconFrame({});
    decodeBeacon(frame, "", list);
    decodeBeacon(frame, "10:11", list);
    decodeBeacon(frame, "10:11", list);
    decodeBeacon(frame, "", list);
    EXPECT_EQ(list.stamp(1), "");
    EXPECT_EQ(list.stamp(2), "10:11");
    EXPECT_EQ(list.stamp(3), "10:11");
    EXPECT_EQ(list.stamp(4), "");
}

TEST(DecodeBeacon, StartsAgainAtOneAfterClear) {
    BeaconList list;
    decodeBeacon(beaconFrame({9, 9, 9, 9, 9, 9, 9, 9, 9}, "LONGER", "OLDSRC"),
                 "2016-01-01 00:00:00", list);
    decodeBeacon(beaconFrame({}), "2016-01-01 00:00:01", list);
    list.clear();
    EXPECT_EQ(list.beaconCount(), 0);
    decodeBeacon(beaconFrame({1, 2, 3, 4, 5, 6, 7, 8, 17}, "NEW", "SRC1"), "2017-02-02 02:02:02",
                 list);
    ASSERT_EQ(list.beaconCount(), 1);
    const BeaconRecord r = list.record(1);
    EXPECT_EQ(r.path, "NEW    -> SRC1  ");
    EXPECT_EQ(r.stamp, "2017-02-02 02:02:02");
    EXPECT_EQ(r.values[8], 17);
    EXPECT_TRUE(list.record(2).path.empty()) << "nothing of the earlier run shows through";
}

TEST(BeaconList, GrowsPastItsBlocks) {
    BeaconList list;
    const int n = 200'000;
    for (int i = 0; i < n; ++i) {
        auto frame = beaconFrame(
            {static_cast<std::uint8_t>(i), 0, 0, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(i >> 8)});
        decodeBeacon(frame, i % 3 ? "2020-01-01 00:00:00" : "2020-01-01 00:00:01", list);
    }
    ASSERT_EQ(list.beaconCount(), n);
    for (const int position : {1, 65536, 65537, 131073, n}) {
        SCOPED_TRACE(position);
        EXPECT_EQ(list.channelByte(position, 0), static_cast<std::uint8_t>(position - 1));
        EXPECT_EQ(list.channelByte(position, 8), static_cast<std::uint8_t>((position - 1) >> 8));
        EXPECT_EQ(list.stamp(position),
                  (position - 1) % 3 ? "2020-01-01 00:00:00" : "2020-01-01 00:00:01");
    }
    EXPECT_LE(sizeof(PackedBeacon), 28u);
}

} // namespace
} // namespace vesk
