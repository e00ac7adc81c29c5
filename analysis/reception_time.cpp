#include "reception_time.h"

#include <cassert>

namespace vesk {

UnixSeconds receptionTime(const BeaconList& beacons, int position) {
    if (position < 1 || position > beacons.beaconCount())
        return noTime;
    return beacons.beacon(position).time().secondsOrNone();
}

std::vector<UnixSeconds> receptionTimes(const BeaconList& beacons) {
    std::vector<UnixSeconds> times;
    appendReceptionTimes(beacons, times, beacons.beaconCount());
    return times;
}

void appendReceptionTimes(const BeaconList& beacons, std::vector<UnixSeconds>& times, int last) {
    assert(last >= 0 && last <= beacons.beaconCount());
    const std::size_t first = times.size();
    if (first >= static_cast<std::size_t>(last))
        return;
    times.resize(static_cast<std::size_t>(last));
    StampClock clock;
    for (std::size_t k = first + 1; k <= times.size(); ++k)
        times[k - 1] = clock.secondsOrNone(beacons.beacon(static_cast<int>(k)).time());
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
