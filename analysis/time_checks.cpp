#include "time_checks.h"

#include <chrono>

namespace vesk {

TimeFlag& TimeFlag::operator+=(const TimeFlag& o) {
    if (count == 0)
        firstPosition = o.firstPosition;
    count += o.count;
    return *this;
}

TimeChecks& TimeChecks::operator+=(const TimeChecks& o) {
    afterFileTime += o.afterFileTime;
    beforeMissionStart += o.beforeMissionStart;
    backwards += o.backwards;
    return *this;
}

TimeChecks checkLogTimes(std::span<const UnixSeconds> times, int first, int count,
                         std::optional<UnixSeconds> fileTime,
                         std::optional<UnixSeconds> missionStart) {
    TimeChecks checks;
    UnixSeconds previous = noTime;
    for (int k = first; k < first + count; ++k) {
        const UnixSeconds t = times[static_cast<std::size_t>(k - 1)];
        if (t == noTime)
            continue;
        if (fileTime && t > *fileTime)
            checks.afterFileTime.add(k);
        if (missionStart && t < *missionStart)
            checks.beforeMissionStart.add(k);
        if (previous != noTime && t < previous - allowedBackstepSeconds)
            checks.backwards.add(k);
        previous = t;
    }
    return checks;
}

std::optional<UnixSeconds> fileModificationTime(const std::filesystem::path& path) {
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(path, ec);
    if (ec)
        return std::nullopt;
    const auto system = std::chrono::file_clock::to_sys(written);
    return std::chrono::floor<std::chrono::seconds>(system).time_since_epoch().count();
}

std::vector<TimeChecks> checkStoreTimes(const BeaconList& beacons,
                                        std::span<const UnixSeconds> times,
                                        std::optional<UnixSeconds> missionStart) {
    std::vector<TimeChecks> checks;
    for (const LogRange& log : beacons.logs())
        checks.push_back(checkLogTimes(times, log.first, log.count, fileModificationTime(log.path),
                                       missionStart));
    return checks;
}

} // namespace vesk
