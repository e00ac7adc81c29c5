#include "reception_time.h"

namespace vesk {

UnixSeconds receptionTime(const BeaconList& beacons, int position) {
    if (position < 1 || position > beacons.beaconCount())
        return noTime;
    return beacons.beacon(position).time().secondsOrNone();
}

std::vector<UnixSeconds> receptionTimes(const BeaconList& beacons) {
    const int count = beacons.beaconCount();
    std::vector<UnixSeconds> times(static_cast<std::size_t>(count));
    StampClock clock;
    for (int k = 1; k <= count; ++k)
        times[static_cast<std::size_t>(k - 1)] = clock.secondsOrNone(beacons.beacon(k).time());
    return times;
}

std::string_view timeSourceName(TimeSource source) {
    switch (source) {
    case TimeSource::TextFrame:
        return "text";
    case TimeSource::BinaryFrame:
        return "binary";
    case TimeSource::LiveClock:
        return "live";
    case TimeSource::RecordingStart:
        return "audio-start";
    case TimeSource::RecordingName:
        return "audio-name";
    case TimeSource::RecordingModified:
        return "audio-mtime";
    case TimeSource::None:
        break;
    }
    return "none";
}

} // namespace vesk
