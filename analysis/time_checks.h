#pragma once

#include "beacon_store.h"
#include "reception_time.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace vesk {

/// A time within one log may go back by this much (stations resend, clocks are nudged).
inline constexpr UnixSeconds allowedBackstepSeconds = 60;

/// How often a check failed, and the first beacon that failed it.
struct TimeFlag {
    std::uint64_t count = 0;
    int firstPosition = 0; ///< 0 when count is 0

    void add(int position) {
        if (count++ == 0)
            firstPosition = position;
    }
    TimeFlag& operator+=(const TimeFlag& o);
};

/// Reception times that cannot be right.
struct TimeChecks {
    TimeFlag afterFileTime;      ///< later than the log file's modification time
    TimeFlag beforeMissionStart; ///< earlier than MISSION_START
    TimeFlag backwards;          ///< more than a minute before the log's previous time
    bool any() const { return afterFileTime.count || beforeMissionStart.count || backwards.count; }
    TimeChecks& operator+=(const TimeChecks& o);
};

/// The checks a time fails.
struct TimeVerdict {
    bool afterLatest = false; ///< later than the latest time that can be right
    bool beforeMissionStart = false;
    bool backwards = false; ///< more than a minute before the previous time
    bool any() const { return afterLatest || beforeMissionStart || backwards; }
};

/// The time checks one time at a time, in a log's order (or a live stream's): checkLogTimes
/// is this over a log's beacons, with the log file's modification time as the latest.
class TimeJudge {
public:
    explicit TimeJudge(std::optional<UnixSeconds> missionStart) : m_missionStart(missionStart) {}
    /// What `t` fails after the times taken so far; noTime fails nothing.
    TimeVerdict judge(UnixSeconds t, std::optional<UnixSeconds> latest) const;
    /// `t` is the previous time of the next judged (noTime changes nothing).
    void take(UnixSeconds t) {
        if (t != noTime)
            m_previous = t;
    }

private:
    std::optional<UnixSeconds> m_missionStart;
    UnixSeconds m_previous = noTime;
};

/// Checks the beacons `first` to `first + count - 1` of one log against the log file's
/// modification time and the mission start (either may be absent).
TimeChecks checkLogTimes(std::span<const UnixSeconds> times, int first, int count,
                         std::optional<UnixSeconds> fileTime,
                         std::optional<UnixSeconds> missionStart);

/// The modification time of a file; nullopt when it cannot be read.
std::optional<UnixSeconds> fileModificationTime(const std::filesystem::path& path);

/// The checks of every log the store recorded, in its order.
std::vector<TimeChecks> checkStoreTimes(const BeaconList& beacons,
                                        std::span<const UnixSeconds> times,
                                        std::optional<UnixSeconds> missionStart);

} // namespace vesk
