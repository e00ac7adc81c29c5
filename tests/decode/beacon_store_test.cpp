#include "beacon_store.h"
#include "kiss_reader.h"
#include "kiss_writer.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using testing::beaconFrame;
using testing::Bytes;
using testing::kissLog;
using testing::textFrame;

TEST(BeaconList, ReadsOutsideTheCountAsAnEmptyRecord) {
    DecodeState state;
    decodeLogBytes(kissLog({beaconFrame({9, 9, 9, 9, 9, 9, 9, 9, 9})}), state);
    ASSERT_EQ(state.beacons.beaconCount(), 1);
    for (const int position : {-1, 0, 2}) {
        SCOPED_TRACE(position);
        const BeaconRecord r = state.beacons.record(position);
        EXPECT_EQ(r.values, (std::array<double, channelCount>{}));
        EXPECT_TRUE(r.path.empty());
        EXPECT_TRUE(r.stamp.empty());
        EXPECT_EQ(state.beacons.value(position, 3), 0.0);
    }
}

TEST(DecodeBeacon, FillsValuesPathAndStamp) {
    DecodeState state;
    decodeLogBytes(kissLog({textFrame("2016-09-08 10:11:12 and more text"),
                            beaconFrame({0x01, 0x3C, 0x7F, 0x28, 0x50, 0x64, 0x68, 0x6C, 0x03})}),
                   state);
    ASSERT_EQ(state.beacons.beaconCount(), 1);
    const BeaconRecord r = state.beacons.record(1);
    EXPECT_EQ(r.values, (std::array<double, channelCount>{1, 6, 0, 1000, 2000, 10, 11, 12, 3}));
    EXPECT_EQ(r.path, "CQ     -> AB1CDE");
    EXPECT_EQ(r.path.size(), static_cast<std::size_t>(pathLength));
    EXPECT_EQ(r.stamp, "2016-09-08 10:11:12");
}

TEST(DecodeBeacon, ShiftsEveryCallsignByteByTheRule) {
    // Every byte value in every callsign place: b / 2, rounded half to even.
    Bytes log;
    std::vector<std::uint8_t> values;
    for (int first = 0; first < 256; first += 2 * callsignLength) {
        Bytes frame = beaconFrame({});
        for (int i = 0; i < 2 * callsignLength; ++i) {
            const auto b = static_cast<std::uint8_t>((first + i) % 256);
            frame[static_cast<std::size_t>(i < callsignLength ? 1 + i : 8 + i - callsignLength)] =
                b;
            values.push_back(b);
        }
        testing::appendKiss(log, frame);
    }
    DecodeState state;
    decodeLogBytes(log, state);
    ASSERT_EQ(static_cast<std::size_t>(state.beacons.beaconCount()) * 2 * callsignLength,
              values.size());
    for (int k = 1; k <= state.beacons.beaconCount(); ++k) {
        const std::string_view calls = state.beacons.beacon(k).callsigns();
        for (int i = 0; i < 2 * callsignLength; ++i) {
            const std::uint8_t b =
                values[static_cast<std::size_t>((k - 1) * 2 * callsignLength + i)];
            const int half = b >> 1;
            ASSERT_EQ(static_cast<unsigned char>(calls[static_cast<std::size_t>(i)]),
                      half + (b & half & 1))
                << "byte " << int(b);
        }
    }
}

TEST(DecodeBeacon, KeepsShortAndEmptyStamps) {
    // A time not of the usual form reaches the store only as carried over between logs.
    DecodeState state;
    for (const char* stamp : {"", "10:11", "10:11", ""}) {
        state.lastStamp = stamp;
        decodeLogBytes(kissLog({beaconFrame({})}), state);
    }
    EXPECT_EQ(state.beacons.stamp(1), "");
    EXPECT_EQ(state.beacons.stamp(2), "10:11");
    EXPECT_EQ(state.beacons.stamp(3), "10:11");
    EXPECT_EQ(state.beacons.stamp(4), "");
}

TEST(DecodeBeacon, StartsAgainAtOneAfterClear) {
    DecodeState state;
    decodeLogBytes(
        kissLog({textFrame("2016-01-01 00:00:00"),
                 beaconFrame({9, 9, 9, 9, 9, 9, 9, 9, 9}, "LONGER", "OLDSRC"), beaconFrame({})}),
        state);
    state.beacons.clear();
    EXPECT_EQ(state.beacons.beaconCount(), 0);
    decodeLogBytes(kissLog({textFrame("2017-02-02 02:02:02"),
                            beaconFrame({1, 2, 3, 4, 5, 6, 7, 8, 17}, "NEW", "SRC1")}),
                   state);
    ASSERT_EQ(state.beacons.beaconCount(), 1);
    const BeaconRecord r = state.beacons.record(1);
    EXPECT_EQ(r.path, "NEW    -> SRC1  ");
    EXPECT_EQ(r.stamp, "2017-02-02 02:02:02");
    EXPECT_EQ(r.values[8], 17);
    EXPECT_TRUE(state.beacons.record(2).path.empty()) << "nothing of the earlier run shows through";
}

TEST(BeaconList, GrowsPastItsBlocks) {
    Bytes log;
    const int n = 200'000;
    for (int i = 0; i < n; ++i) {
        if (i % 3 < 2)
            testing::appendKiss(log,
                                textFrame(i % 3 ? "2020-01-01 00:00:00" : "2020-01-01 00:00:01"));
        testing::appendKiss(log, beaconFrame({static_cast<std::uint8_t>(i), 0, 0, 0, 0, 0, 0, 0,
                                              static_cast<std::uint8_t>(i >> 8)}));
    }
    DecodeState state;
    decodeLogBytes(log, state);
    ASSERT_EQ(state.beacons.beaconCount(), n);
    for (const int position : {1, 65536, 65537, 131073, 131074, n}) {
        SCOPED_TRACE(position);
        const BeaconList::Beacon b = state.beacons.beacon(position);
        EXPECT_EQ(b.channelByte(0), static_cast<std::uint8_t>(position - 1));
        EXPECT_EQ(b.channelByte(8), static_cast<std::uint8_t>((position - 1) >> 8));
        const int i = position - 1;
        EXPECT_EQ(b.stamp(), i % 3 == 0 ? "2020-01-01 00:00:01" : "2020-01-01 00:00:00");
    }
}

} // namespace
} // namespace vesk
