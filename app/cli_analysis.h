#pragma once

#include "beacon_store.h"
#include "channel_limits.h"
#include "duplicates.h"
#include "limit_counts.h"
#include "output_sink.h"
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

/// Where the tool looks for limits.ini and conf.ini (the user's folder first), and keeps data.
struct CliPlaces {
    std::filesystem::path configFolder;
    std::filesystem::path settingsFolder;
    /// Where --sids keeps its ledger and live queue; empty: the user's data folder.
    std::filesystem::path dataFolder{};

    /// The user's configuration folder, then /etc/vesk-decoder for an installed program or
    /// the program's folder for one run from its build tree (ProgramPlaces).
    static CliPlaces current();
};

/// What the summary adds after the health report of the logs.
struct AnalysisSummary {
    LoadedLimits limits;
    std::optional<UnixSeconds> missionStart;
    std::optional<std::string> missionStartProblem; ///< MISSION_START that is not a date
    PassTable passes;
    UnixSeconds passGap = defaultPassGapSeconds;
    Duplicates duplicates;
    bool merged = false;
};

/// Reads limits.ini and conf.ini's MISSION_START from `places`.
void loadAnalysisSettings(const CliPlaces& places, AnalysisSummary& summary);
/// conf.ini's STATION from `places`; empty when it gives none.
std::string configuredStation(const CliPlaces& places);

/// Judges the store, whose reception times are `times`: duplicates, passes (over the
/// merged beacons if `merge`).
void analyse(const BeaconList& beacons, std::span<const UnixSeconds> times, bool merge,
             UnixSeconds passGap, AnalysisSummary& summary);

/// The time-check lines of one log (or the total), only for checks that failed.
void appendTimeFlags(std::string& out, const BeaconList& beacons, const TimeChecks& checks,
                     std::optional<UnixSeconds> missionStart);

/// The sections after the logs: passes, duplicates, and limits where a file gives any.
void appendAnalysis(OutputSink& output, const BeaconList& beacons, const AnalysisSummary& summary);

} // namespace vesk
