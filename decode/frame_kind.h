#pragma once

#include "beacon_store.h"
#include "kiss.h"
#include "stamp.h"

#include <array>
#include <cstdint>
#include <optional>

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

/// Command byte of a binary time frame: 8 bytes of UNIX time in milliseconds, big-endian.
inline constexpr std::uint8_t binaryTimeCommand = 0x09;

/// What a frame of a log or a live stream is. The command byte is not looked at, but for a
/// binary time frame.
enum class FrameKind {
    Beacon,     ///< 48 bytes with the beacon marker at position 36
    TextTime,   ///< its 19 characters after the command byte have the stamp's form
    BinaryTime, ///< 0x09 and UNIX milliseconds within the years 0 to 9999
    NearMiss,   ///< the beacon marker at its place, but another length
    Other,
};

/// What a frame is, and the time of a time frame.
struct FrameClass {
    FrameKind kind;
    Stamp stamp; ///< of a TextTime or BinaryTime frame
};

/// The class of a frame of `length` bytes, of which `head` holds the first (all of them, or
/// at least 48).
FrameClass classifyFrame(FrameBytes head, std::uint64_t length);
inline FrameClass classifyFrame(FrameBytes frame) {
    return classifyFrame(frame, frame.size());
}

} // namespace vesk
