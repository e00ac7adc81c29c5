#include "frame_kind.h"

#include <cassert>

namespace vesk {

namespace {

std::optional<Stamp> binaryTime(FrameBytes frame) {
    if (frame.size() != 9 || frame[0] != binaryTimeCommand)
        return std::nullopt;
    std::uint64_t millis = 0;
    for (std::size_t i = 1; i < 9; ++i)
        millis = millis << 8 | frame[i];
    return Stamp::fromUnixMillis(static_cast<std::int64_t>(millis));
}

} // namespace

FrameClass classifyFrame(FrameBytes head, std::uint64_t length) {
    assert(head.size() == length || head.size() >= beaconFrameLength);
    if (length < 1 + stampLength) {
        if (const auto stamp = binaryTime(head))
            return {FrameKind::BinaryTime, *stamp};
        return {FrameKind::Other, {}};
    }
    const bool marker =
        length >= beaconMarkerPosition && head[beaconMarkerPosition - 1] == beaconMarker;
    if (length == beaconFrameLength && marker)
        return {FrameKind::Beacon, {}};
    if (const auto stamp = Stamp::parse(reinterpret_cast<const char*>(head.data()) + 1))
        return {FrameKind::TextTime, *stamp};
    return {marker ? FrameKind::NearMiss : FrameKind::Other, {}};
}

} // namespace vesk
