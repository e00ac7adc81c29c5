#include "cli_analysis.h"

#include "limit_counts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace vesk {

namespace {

std::string number(std::uint64_t n) {
    return std::to_string(n);
}

/// "#17 2021-03-01 00:00:50" for a beacon; the stamp is left out when empty.
std::string beaconText(const StampLookup& stamps, int position) {
    std::string text = "#" + std::to_string(position);
    const StampText stamp = stamps(position);
    if (!stamp.empty())
        text += " " + stamp.str();
    return text;
}

} // namespace

CliPlaces CliPlaces::current() {
    CliPlaces places;
    places.configFolder = userSettingsFolder();
    std::error_code ec;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec)
        places.programFolder = executable.parent_path();
    return places;
}

void loadAnalysisSettings(const CliPlaces& places, AnalysisSummary& summary) {
    summary.limits = loadLimits(places.configFolder, places.programFolder);
    const auto conf = findConfigFile(places.configFolder, places.programFolder, "conf.ini");
    if (conf.empty())
        return;
    if (const auto text = readTextFile(conf)) {
        if (const auto start = missionStartText(*text)) {
            summary.missionStart = parseUtc(*start);
            if (!summary.missionStart)
                summary.missionStartProblem = "MISSION_START \"" + *start +
                                              "\" is not a date (yyyy-mm-dd or yyyy-mm-dd "
                                              "hh:mm:ss); not checked";
        }
    }
}

void analyse(const BeaconList& beacons, bool merge, UnixSeconds passGap, AnalysisSummary& summary) {
    const std::vector<UnixSeconds> times = receptionTimes(beacons);
    summary.logChecks = checkStoreTimes(beacons, times, summary.missionStart);
    summary.duplicates = findDuplicates(beacons, times);
    summary.merged = merge;
    summary.passGap = passGap;
    summary.passes = findPasses(
        times, merge ? std::span<const int>(summary.duplicates.shown) : std::span<const int>(),
        passGap);
}

void appendTimeFlags(std::string& out, const BeaconList& beacons, const TimeChecks& checks,
                     std::optional<UnixSeconds> missionStart) {
    appendTimeFlags(
        out, [&beacons](int position) { return beacons.stamp(position); }, checks, missionStart);
}

void appendTimeFlags(std::string& out, const StampLookup& beacons, const TimeChecks& checks,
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

void appendPassesHead(std::string& out, const AnalysisSummary& s) {
    out += "passes";
    if (s.merged)
        out += " (duplicates merged)";
    out += "\n  gap that starts a pass: " + number(static_cast<std::uint64_t>(s.passGap)) + " s\n";
    out += "  beacon interval: ";
    out += s.passes.interval ? number(static_cast<std::uint64_t>(*s.passes.interval)) + " s"
                             : std::string("unknown");
    out += "\n  #\tstart\tend\tbeacons\treceived\n";
}

bool PassRowWriter::writeTime(UnixSeconds t, char* out) {
    if (t == noTime)
        return false;
    constexpr std::int64_t daySeconds = 86400;
    std::int64_t day = t / daySeconds, second = t % daySeconds;
    if (second < 0) {
        --day;
        second += daySeconds;
    }
    // writeIsoUtc's range is whole days, so a day that it wrote holds only times it writes.
    if (!m_hasDay || day != m_day) {
        if (!writeIsoUtc(t, out))
            return false;
        m_hasDay = true;
        m_day = day;
        std::memcpy(m_dayText, out, isoUtcLength);
        return true;
    }
    std::memcpy(out, m_dayText, isoUtcLength);
    const auto put2 = [](char* at, int value) {
        at[0] = static_cast<char>('0' + value / 10);
        at[1] = static_cast<char>('0' + value % 10);
    };
    const int s = static_cast<int>(second);
    put2(out + 11, s / 3600);
    put2(out + 14, s / 60 % 60);
    put2(out + 17, s % 60);
    return true;
}

void PassRowWriter::append(std::string& out, int index, const Pass& p) {
    // Two million passes make two million rows: written without temporaries.
    char row[96]; // 2 + 11 + 2 * 21 + 12 + 6 + 1 at most
    const auto integer = [](char* at, int n) {
        return std::to_chars(at, at + 11, n).ptr;
    };
    char* at = std::copy_n("  ", 2, row);
    at = integer(at, index);
    const auto time = [&](UnixSeconds t) {
        *at++ = '\t';
        if (writeTime(t, at))
            at += isoUtcLength;
        else
            *at++ = '-';
    };
    time(p.start);
    time(p.end);
    *at++ = '\t';
    at = integer(at, p.beacons);
    *at++ = '\t';
    if (p.share) { // a whole number of percent, at most 100
        at = integer(at, static_cast<int>(std::floor(*p.share * 100 + 0.5)));
        *at++ = '%';
    } else {
        *at++ = '-';
    }
    *at++ = '\n';
    out.append(row, at);
}

void appendAnalysis(std::string& out, const BeaconList& beacons, const AnalysisSummary& s) {
    appendPassesHead(out, s);
    int index = 0;
    PassRowWriter rows;
    for (const Pass& p : s.passes.passes)
        rows.append(out, ++index, p);
    LimitCounts counts{};
    if (s.limits.file.any())
        counts = countLimits(beacons, s.limits.file.limits,
                             s.merged ? std::span<const int>(s.duplicates.shown)
                                      : std::span<const int>());
    appendAfterPasses(
        out, [&beacons](int position) { return beacons.stamp(position); }, s, counts);
}

void appendAfterPasses(std::string& out, const StampLookup& beacons, const AnalysisSummary& s,
                       const LimitCounts& counts) {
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
