#pragma once

// InfluxDB line protocol: the one way a beacon becomes a point, for the .lp export and the
// live feed alike, so a point sent live and the same beacon exported later are one point.
//
// A point is measurement "vesk", tags satellite, station and log (the log's file name), and
// its time in nanoseconds: the reception time (with its milliseconds where the source has
// them) plus the beacon's rank among the earlier beacons of the same log that share that
// time. Its time depends on the beacon and its log alone, so exporting a log again, alone or
// with others, writes the same points.

#include "beacon_store.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vesk {

inline constexpr std::string_view lineMeasurement = "vesk";
inline constexpr std::string_view lineSatellite = "VESK";

/// The times InfluxDB holds (1677-09-21T00:12:43.145224194Z to 2262-04-11T23:47:16.854775806Z):
/// the two lowest and the highest int64 are its own.
inline constexpr std::int64_t lineMinNanos = INT64_MIN + 2;
inline constexpr std::int64_t lineMaxNanos = INT64_MAX - 1;
/// Beacons of one log sharing a time get ranks below this: they stay within its millisecond.
inline constexpr std::uint32_t lineRankLimit = 1'000'000;

// InfluxDB's escaping. The texts given here come through escapedText, so they hold no
// control character and no backslash; these functions escape what the protocol asks all the
// same.
/// A measurement: commas and spaces escaped.
std::string lineMeasurementName(std::string_view text);
/// A tag key, tag value or field key: commas, equal signs and spaces escaped.
std::string lineKey(std::string_view text);
/// A string field value, quoted: double quotes and backslashes escaped.
std::string lineString(std::string_view text);

/// A beacon's reception time: its second, and its millisecond where the source has one.
struct LineTime {
    std::int64_t seconds = 0;
    int millisecond = 0;
    bool hasMillisecond = false; ///< a text stamp's time has whole seconds
};
/// The line time of a beacon whose stamp names `seconds` (noTime: none) and `millisecond`.
std::optional<LineTime> lineTime(UnixSeconds seconds, int millisecond, TimeSource source);

/// Hands out the ranks of one log's beacons, in the log's order.
class LineRanks {
public:
    /// The rank of the next beacon of time `time` (nanoseconds of its second and millisecond).
    std::uint32_t next(std::int64_t time);
    void clear();

private:
    // Times mostly grow within a log: those in order are kept sorted, the rest in a map.
    std::vector<std::pair<std::int64_t, std::uint32_t>> m_sorted;
    std::unordered_map<std::int64_t, std::uint32_t> m_other;
};

/// A point's time, or why it has none that InfluxDB takes.
struct PointTime {
    enum class Outcome { Written, NoTime, OutOfRange, TooManyShared };
    Outcome outcome = Outcome::NoTime;
    std::int64_t nanos = 0;
};
/// The time of the next beacon of a log with `ranks`: reception time plus rank, checked
/// against the range InfluxDB holds (no wrap-around, no overflow).
PointTime pointTime(const std::optional<LineTime>& time, LineRanks& ranks);
/// Why a beacon has no point: "beacon 5: reception time 1600-01-01T00:00:00Z is outside
/// the times InfluxDB holds (1677-09-21 to 2262-04-11)".
std::string pointTimeProblem(int position, PointTime::Outcome outcome,
                             const std::optional<LineTime>& time);

/// Writes beacons as points: the channel texts are made once.
class LinePointWriter {
public:
    LinePointWriter();
    /// The tags after the measurement, escaped: ",satellite=VESK,station=S,log=L".
    static std::string tags(std::string_view station, std::string_view logName);
    /// Appends the point of `beacon` with `tags` (from tags()) and `extraFields` (already
    /// written, each starting with a comma), ending with the line break.
    void append(std::string& out, const StoredBeacon& beacon, std::string_view tags,
                std::string_view extraFields, std::int64_t nanos);

private:
    std::string m_measurement;
    std::array<std::array<std::string, 256>, channelCount> m_values;
    std::array<std::string, channelCount> m_keys;
    std::array<std::string, timeSourceCount> m_sources;
    std::string m_path; // the last beacon's, escaped
    std::array<char, 2 * callsignLength> m_callsigns{};
    bool m_hasPath = false;
};

/// The file name of a log path ("/logs/a.kss" gives "a.kss"), as its tag.
std::string_view logFileName(std::string_view path);

} // namespace vesk
