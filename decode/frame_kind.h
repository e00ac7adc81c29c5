#pragma once

#include "beacon_decoder.h"
#include "kiss.h"
#include "stamp.h"

#include <cstdint>
#include <optional>

namespace vesk {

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
