#include "cli_analysis.h"

#include "cli_dump.h"
#include "limit_counts.h"
#include "program_places.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vesk {

namespace {

std::string number(std::uint64_t n) {
    return std::to_string(n);
}

/// "#17 2021-03-01 00:00:50" for a beacon; the stamp is left out when empty.
std::string beaconText(const BeaconList& beacons, int position) {
    std::string text = "#" + std::to_string(position);
    const StampText stamp = beacons.stamp(position);
    if (!stamp.empty())
        text += " " + stamp.str();
    return text;
}

} // namespace

CliPlaces CliPlaces::current() {
    return {userSettingsFolder(), currentProgramPlaces().settingsFolder};
}

void loadAnalysisSettings(const CliPlaces& places, AnalysisSummary& summary) {
    summary.limits = loadLimits(places.configFolder, places.settingsFolder);
    const auto conf = findConfigFile(places.configFolder, places.settingsFolder, "conf.ini");
    if (conf.empty())
        return;
    if (const auto text = readTextFile(conf)) {
        const MissionStart start = readMissionStart(*text);
        summary.missionStart = start.time;
        if (start.problem)
            summary.missionStartProblem = *start.problem + "; not checked";
    }
}

std::string configuredStation(const CliPlaces& places) {
    const auto conf = findConfigFile(places.configFolder, places.settingsFolder, "conf.ini");
    if (conf.empty())
        return {};
    const auto text = readTextFile(conf);
    return text ? confValue(*text, "STATION").value_or(std::string()) : std::string();
}

void analyse(const BeaconList& beacons, std::span<const UnixSeconds> times, bool merge,
             UnixSeconds passGap, AnalysisSummary& summary) {
    summary.duplicates = findDuplicates(beacons, times);
    summary.merged = merge;
    summary.passGap = passGap;
    summary.passes = findPasses(
        times, merge ? std::span<const int>(summary.duplicates.shown) : std::span<const int>(),
        passGap);
}

void appendTimeFlags(std::string& out, const BeaconList& beacons, const TimeChecks& checks,
                     std::optional<UnixSeconds> missionStart) {
    const auto line = [&](const std::string& what, const TimeFlag& flag) {
        if (flag.count == 0)
            return;
        out += "  " + what + ": " + number(flag.count) + ", first " +
               beaconText(beacons, flag.firstPosition) + "\n";
    };
    line("times later than the log file was written", checks.afterFileTime);
    if (missionStart)
        line("times before MISSION_START " + isoUtc(*missionStart), checks.beforeMissionStart);
    line("times going back by more than a minute", checks.backwards);
}

namespace {

void appendPassRow(std::string& out, IsoUtcWriter& iso, int index, const Pass& p) {
    // A row holds three numbers of an int, two times and the separators.
    char row[2 + 3 * 11 + 2 * isoUtcLength + 8];
    char* at = row;
    const auto put = [&at](std::string_view text) {
        at = std::copy(text.begin(), text.end(), at);
    };
    const auto number = [&at](int n) {
        at = std::to_chars(at, at + 11, n).ptr;
    };
    const auto time = [&](UnixSeconds t) {
        put("\t");
        if (iso.write(t, at))
            at += isoUtcLength;
        else
            put("-");
    };
    put("  ");
    number(index);
    time(p.start);
    time(p.end);
    put("\t");
    number(p.beacons);
    put("\t");
    if (p.share) { // a whole number of percent, at most 100
        number(static_cast<int>(std::floor(*p.share * 100 + 0.5)));
        put("%");
    } else {
        put("-");
    }
    put("\n");
    out.append(row, at);
}

} // namespace

void appendAnalysis(OutputSink& output, const BeaconList& beacons, const AnalysisSummary& s) {
    std::string& out = output.buffer();
    out += "passes";
    if (s.merged)
        out += " (duplicates merged)";
    out += "\n  gap that starts a pass: " + number(static_cast<std::uint64_t>(s.passGap)) + " s\n";
    out += "  beacon interval: ";
    out += s.passes.interval ? number(static_cast<std::uint64_t>(*s.passes.interval)) + " s"
                             : std::string("unknown");
    out += "\n  #\tstart\tend\tbeacons\treceived\n";
    IsoUtcWriter iso;
    for (std::size_t i = 0; i < s.passes.passes.size(); ++i) {
        appendPassRow(out, iso, static_cast<int>(i) + 1, s.passes.passes[i]);
        output.maybeFlush();
    }

    out +=
        "duplicates\n  beacons received more than once: " + number(s.duplicates.repeatedBeacons) +
        "\n  extra receptions: " + number(s.duplicates.extraReceptions) + "\n";
    if (s.missionStartProblem)
        out += "conf.ini: " + *s.missionStartProblem + "\n";
    if (s.limits.readError)
        out += *s.limits.readError + "\n";
    for (const LimitsProblem& problem : s.limits.file.problems)
        out += describeProblem(problem) + "\n";
    if (!s.limits.file.any())
        return;
    const LimitCounts counts =
        countLimits(beacons, s.limits.file.limits,
                    s.merged ? std::span<const int>(s.duplicates.shown) : std::span<const int>());
    out += "limits (" + s.limits.path.string() + ")\n";
    static constexpr LimitZone zones[] = {LimitZone::RedLow, LimitZone::YellowLow,
                                          LimitZone::YellowHigh, LimitZone::RedHigh};
    for (int c = 0; c < channelCount; ++c) {
        if (!s.limits.file.limits[c].any())
            continue;
        out += "  " + std::string(ChannelTable[c].caption) + "\n";
        const ChannelLimits& limits = s.limits.file.limits[c];
        const std::optional<double>* bounds[] = {&limits.redLow, &limits.yellowLow,
                                                 &limits.yellowHigh, &limits.redHigh};
        for (int i = 0; i < 4; ++i) {
            if (!*bounds[i])
                continue;
            const LimitZone zone = zones[i];
            const ZoneCount& z = counts[c][static_cast<int>(zone)];
            out += "    " + std::string(zoneName(zone)) + ": " + number(z.count);
            if (z.count)
                out += ", first " + beaconText(beacons, z.firstPosition) + ", last " +
                       beaconText(beacons, z.lastPosition);
            out += "\n";
        }
    }
}

} // namespace vesk
