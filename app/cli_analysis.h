#pragma once

#include "beacon_store.h"
#include "channel_limits.h"
#include "duplicates.h"
#include "limit_counts.h"
#include "passes.h"
#include "reception_time.h"
#include "time_checks.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vesk {

/// Where the tool looks for limits.ini and conf.ini: the user's folder first.
struct CliPlaces {
    std::filesystem::path configFolder;
    std::filesystem::path programFolder;

    /// The user's configuration folder and the folder of the running executable.
    static CliPlaces current();
};

/// What the summary adds after the health report of the logs.
struct AnalysisSummary {
    LoadedLimits limits;
    std::optional<UnixSeconds> missionStart;
    std::optional<std::string> missionStartProblem; ///< MISSION_START that is not a date
    std::vector<TimeChecks> logChecks;              ///< per recorded log
    PassTable passes;
    UnixSeconds passGap = defaultPassGapSeconds;
    Duplicates duplicates;
    bool merged = false;
};

/// Reads limits.ini and conf.ini's MISSION_START from `places`.
void loadAnalysisSettings(const CliPlaces& places, AnalysisSummary& summary);

/// Judges the store: time checks, duplicates, passes (over the merged beacons if `merge`).
void analyse(const BeaconList& beacons, bool merge, UnixSeconds passGap, AnalysisSummary& summary);

/// The stamp of the beacon at a position the report names.
using StampLookup = std::function<StampText(int position)>;

/// The time-check lines of one log (or the total), only for checks that failed.
void appendTimeFlags(std::string& out, const StampLookup& stamps, const TimeChecks& checks,
                     std::optional<UnixSeconds> missionStart);
void appendTimeFlags(std::string& out, const BeaconList& beacons, const TimeChecks& checks,
                     std::optional<UnixSeconds> missionStart);

/// The sections after the logs: passes, duplicates, and limits where a file gives any.
void appendAnalysis(std::string& out, const BeaconList& beacons, const AnalysisSummary& summary);

/// The same in pieces, for a summary made without a store: the head of the pass table
/// (summary.passes.interval is the interval; its rows are left to PassRowWriter), the rows,
/// then the sections after the table with the limit counts `counts`.
void appendPassesHead(std::string& out, const AnalysisSummary& summary);
/// Writes the pass table's rows; it keeps the text of the last day it wrote, since the rows of
/// one day share their date, and of the last row number.
class PassRowWriter {
public:
    /// The most bytes a row takes: "  ", three numbers of an int, two times and separators.
    static constexpr std::size_t maxRowBytes = 96;

    /// Writes the rows of `passes`, numbered from `firstIndex` on, at `out` and returns the end
    /// of what it wrote. Precondition: `out` has room for passes.size() * maxRowBytes bytes;
    /// firstIndex > 0 and the last number fits an int.
    char* write(char* out, int firstIndex, std::span<const Pass> passes);

private:
    /// writeIsoUtc(t, out), the date copied when it is the last one.
    bool writeTime(UnixSeconds t, char* out);
    char* writeRow(char* out, int index, const Pass& pass);

    bool m_hasDay = false;
    std::int64_t m_day = 0;
    char m_dayText[isoUtcLength] = {}; ///< a time of m_day in writeIsoUtc's form
};
void appendAfterPasses(std::string& out, const StampLookup& stamps, const AnalysisSummary& summary,
                       const LimitCounts& counts);

} // namespace vesk
