#pragma once

#include "beacon_store.h"
#include "kiss.h"

#include <cassert>
#include <cstdint>

namespace vesk {

inline constexpr std::size_t beaconFrameLength = 48;
inline constexpr std::size_t beaconMarkerPosition = 36;
inline constexpr std::uint8_t beaconMarker = 0xEE;

/// The path character of a shifted callsign byte: b / 2 rounded half to even.
inline constexpr char callsignChar(std::uint8_t b) {
    const int half = b >> 1;
    return static_cast<char>(half + (b & half & 1));
}

/// A 16-bit check over all 48 bytes of a beacon frame.
std::array<std::uint8_t, 2> beaconFrameCheck(FrameBytes frame);

/// The stored beacon of a beacon frame (48 bytes, see classifyFrame), dated `stamp` from
/// `source`.
StoredBeacon decodeBeacon(FrameBytes frame, Stamp stamp, TimeSource source);

} // namespace vesk
