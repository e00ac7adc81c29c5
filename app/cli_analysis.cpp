#include "cli_analysis.h"

#include "limit_counts.h"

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

/// Rows written at once into a buffer of their own.
constexpr std::size_t rowBlock = 4096;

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

namespace {

/// "00" to "99".
constexpr auto digitPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[2 * i] = static_cast<char>('0' + i / 10);
        pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

void put2(char* at, int value) {
    std::memcpy(at, &digitPairs[2 * value], 2);
}

/// std::to_chars, quicker for the small numbers most rows hold.
[[gnu::always_inline]] inline char* putInteger(char* at, int n) {
    if (n >= 0 && n < 10) {
        *at = static_cast<char>('0' + n);
        return at + 1;
    }
    if (n >= 10 && n < 100) {
        put2(at, n);
        return at + 2;
    }
    if (n >= 100 && n < 1000) {
        *at = static_cast<char>('0' + n / 100);
        put2(at + 1, n % 100);
        return at + 3;
    }
    return std::to_chars(at, at + 11, n).ptr;
}

} // namespace

[[gnu::always_inline]] inline bool PassRowWriter::writeTime(UnixSeconds t, char* out) {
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
    const int s = static_cast<int>(second);
    put2(out + 11, s / 3600);
    put2(out + 14, s / 60 % 60);
    put2(out + 17, s % 60);
    return true;
}

char* PassRowWriter::writeRow(char* at, int index, const Pass& p) {
    std::memcpy(at, "  ", 2);
    // Written straight into the row: digits kept from row to row and copied as a block were
    // read back before their last byte store was done, a stall each row.
    at = putInteger(at + 2, index);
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
    at = putInteger(at, p.beacons);
    *at++ = '\t';
    if (p.share) { // a whole number of percent, at most 100
        at = putInteger(at, static_cast<int>(std::floor(*p.share * 100 + 0.5)));
        *at++ = '%';
    } else {
        *at++ = '-';
    }
    *at++ = '\n';
    return at;
}

char* PassRowWriter::write(char* out, int firstIndex, std::span<const Pass> passes) {
    if (passes.empty())
        return out;
    for (std::size_t i = 0; i < passes.size(); ++i)
        out = writeRow(out, firstIndex + static_cast<int>(i), passes[i]);
    return out;
}

void appendAnalysis(std::string& out, const BeaconList& beacons, const AnalysisSummary& s) {
    appendPassesHead(out, s);
    PassRowWriter rows;
    const std::vector<Pass>& passes = s.passes.passes;
    std::unique_ptr<char[]> text;
    for (std::size_t first = 0; first < passes.size(); first += rowBlock) {
        const std::span<const Pass> block(passes.data() + first,
                                          std::min(rowBlock, passes.size() - first));
        if (!text)
            text = std::make_unique_for_overwrite<char[]>(rowBlock * PassRowWriter::maxRowBytes);
        out.append(text.get(), rows.write(text.get(), static_cast<int>(first) + 1, block));
    }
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
