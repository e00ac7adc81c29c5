#pragma once

#include "beacon_store.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace vesk {

/// An unescaped KISS frame, command byte first: position k of the telemetry layout is
/// element k - 1.
using FrameBytes = std::span<const std::uint8_t>;

inline constexpr std::size_t beaconFrameLength = 48;
inline constexpr std::size_t beaconMarkerPosition = 36;
inline constexpr std::uint8_t beaconMarker = 0xEE;

/// True for a frame of exactly 48 bytes with the beacon marker at position 36.
inline bool isBeaconFrame(FrameBytes frame) {
    return frame.size() == beaconFrameLength && frame[beaconMarkerPosition - 1] == beaconMarker;
}

/// The path character of a shifted callsign byte: b / 2 rounded half to even.
inline constexpr char callsignChar(std::uint8_t b) {
    const int half = b >> 1;
    return static_cast<char>((b & 1) && (half & 1) ? half + 1 : half);
}

/// Appends the beacon in `frame` (48 bytes, see isBeaconFrame) to `beacons`, dated with the
/// first 19 characters of `lastStamp`.
void decodeBeacon(FrameBytes frame, std::string_view lastStamp, BeaconList& beacons);

} // namespace vesk
