#include "beacon_decoder.h"

#include <array>

namespace vesk {

namespace {
constexpr std::size_t destinationPosition = 2;
constexpr std::size_t sourcePosition = 9;
} // namespace

void decodeBeacon(FrameBytes frame, std::string_view lastStamp, BeaconList& beacons) {
    std::array<char, 2 * callsignLength> calls;
    for (int i = 0; i < callsignLength; ++i) {
        calls[i] = callsignChar(frame[destinationPosition - 1 + i]);
        calls[callsignLength + i] = callsignChar(frame[sourcePosition - 1 + i]);
    }
    std::array<std::uint8_t, channelCount> bytes;
    for (int c = 0; c < channelCount; ++c)
        bytes[c] = frame[ChannelTable[c].framePosition - 1];
    beacons.append(bytes, calls, lastStamp);
}

} // namespace vesk
