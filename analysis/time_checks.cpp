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

TimeVerdict TimeJudge::judge(UnixSeconds t, std::optional<UnixSeconds> latest) const {
    TimeVerdict verdict;
    if (t == noTime)
        return verdict;
    verdict.afterLatest = latest && t > *latest;
    verdict.beforeMissionStart = m_missionStart && t < *m_missionStart;
    verdict.backwards = m_previous != noTime && t < m_previous - allowedBackstepSeconds;
    return verdict;
}

TimeChecks checkLogTimes(std::span<const UnixSeconds> times, int first, int count,
                         std::optional<UnixSeconds> fileTime,
                         std::optional<UnixSeconds> missionStart) {
    TimeChecks checks;
    TimeJudge judge(missionStart);
    for (int k = first; k < first + count; ++k) {
        const UnixSeconds t = times[static_cast<std::size_t>(k - 1)];
        const TimeVerdict verdict = judge.judge(t, fileTime);
        if (verdict.afterLatest)
            checks.afterFileTime.add(k);
        if (verdict.beforeMissionStart)
            checks.beforeMissionStart.add(k);
        if (verdict.backwards)
            checks.backwards.add(k);
        judge.take(t);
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
