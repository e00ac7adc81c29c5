#include "line_protocol.h"

#include "escaped_text.h"
#include "reception_time.h"

#include <algorithm>
#include <charconv>

namespace vesk {

namespace {

constexpr std::int64_t nanosPerSecond = 1'000'000'000;

std::string escaped(std::string_view text, std::string_view special) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (special.find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

std::string valueText(int channel, std::uint8_t b) {
    const double value = channelValue(channel, b);
    if (ChannelTable[channel].display != ChannelDisplay::Number) {
        const auto name = modeName(channel, value);
        return lineString(name ? std::string(*name) : std::to_string(static_cast<int>(value)));
    }
    char text[64];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

} // namespace

std::string lineMeasurementName(std::string_view text) {
    return escaped(text, ", ");
}

std::string lineKey(std::string_view text) {
    return escaped(text, ",= ");
}

std::string lineString(std::string_view text) {
    return '"' + escaped(text, "\"\\") + '"';
}

std::optional<LineTime> lineTime(UnixSeconds seconds, int millisecond, TimeSource source) {
    if (seconds == noTime)
        return std::nullopt;
    const bool millis = keepsMilliseconds(source);
    return LineTime{seconds, millis ? millisecond : 0, millis};
}

std::uint32_t LineRanks::next(std::int64_t time) {
    if (m_sorted.empty() || time > m_sorted.back().first) {
        m_sorted.emplace_back(time, 1);
        return 0;
    }
    if (time == m_sorted.back().first)
        return m_sorted.back().second++;
    const auto at = std::lower_bound(m_sorted.begin(), m_sorted.end(), time,
                                     [](const std::pair<std::int64_t, std::uint32_t>& e,
                                        std::int64_t t) { return e.first < t; });
    if (at != m_sorted.end() && at->first == time)
        return at->second++;
    return m_other[time]++;
}

void LineRanks::clear() {
    m_sorted.clear();
    m_other.clear();
}

PointTime pointTime(const std::optional<LineTime>& time, LineRanks& ranks) {
    using Outcome = PointTime::Outcome;
    if (!time)
        return {Outcome::NoTime};
    const std::int64_t s = time->seconds;
    // The rank is kept by the time of the millisecond, which is the second's alone when the
    // second is out of range: such beacons are refused whatever their rank.
    const std::int64_t fraction = std::int64_t{time->millisecond} * 1'000'000;
    constexpr std::int64_t maxSecond = lineMaxNanos / nanosPerSecond;     // 9223372036
    constexpr std::int64_t minSecond = lineMinNanos / nanosPerSecond - 1; // -9223372037
    if (s > maxSecond || s < minSecond)
        return {Outcome::OutOfRange};
    std::int64_t nanos = 0;
    if (s >= 0) {
        const std::int64_t base = s * nanosPerSecond;
        if (base > lineMaxNanos - fraction)
            return {Outcome::OutOfRange};
        nanos = base + fraction;
    } else {
        // From the second after: s * 10^9 alone would not fit for the first second InfluxDB
        // holds (1677-09-21T00:12:43).
        const std::int64_t base = (s + 1) * nanosPerSecond;
        const std::int64_t below = fraction - nanosPerSecond; // -10^9 to -1
        if (base < lineMinNanos - below)
            return {Outcome::OutOfRange};
        nanos = base + below;
    }
    const std::uint32_t rank = ranks.next(nanos);
    if (rank >= lineRankLimit)
        return {Outcome::TooManyShared};
    if (nanos > 0 && rank > lineMaxNanos - nanos) // a negative time has room for any rank
        return {Outcome::OutOfRange};
    return {Outcome::Written, nanos + rank};
}

std::string pointTimeProblem(int position, PointTime::Outcome outcome,
                             const std::optional<LineTime>& time) {
    const std::string beacon = "beacon " + std::to_string(position) + ": ";
    switch (outcome) {
    case PointTime::Outcome::Written:
        return {};
    case PointTime::Outcome::NoTime:
        return beacon + "no reception time";
    case PointTime::Outcome::OutOfRange: {
        // A stamp's year is 0 to 9999: its time always has a text.
        const std::string text = !time ? std::string("?")
                                 : time->hasMillisecond
                                     ? isoUtcMillis(time->seconds, time->millisecond)
                                     : isoUtc(time->seconds);
        return beacon + "its reception time " + text +
               " is outside the times InfluxDB holds (1677-09-21T00:12:43.145224194Z to "
               "2262-04-11T23:47:16.854775806Z)";
    }
    case PointTime::Outcome::TooManyShared:
        return beacon + "more than " + std::to_string(lineRankLimit) +
               " beacons of its log share its reception time";
    }
    return {};
}

LinePointWriter::LinePointWriter() : m_measurement(lineMeasurementName(lineMeasurement)) {
    for (int c = 0; c < channelCount; ++c) {
        for (int b = 0; b < 256; ++b)
            m_values[c][b] = valueText(c, static_cast<std::uint8_t>(b));
        m_keys[c] = "," + lineKey(ChannelTable[c].caption) + "=";
    }
    for (int s = 0; s < timeSourceCount; ++s)
        m_sources[s] = lineString(timeSourceName(static_cast<TimeSource>(s)));
}

std::string LinePointWriter::tags(std::string_view station, std::string_view logName) {
    // InfluxDB refuses a tag without a value: an unknown station or log has no tag.
    std::string tags = ",satellite=" + lineKey(escapedText(lineSatellite));
    if (!station.empty())
        tags += ",station=" + lineKey(escapedText(station));
    if (!logName.empty())
        tags += ",log=" + lineKey(escapedText(logName));
    return tags;
}

void LinePointWriter::append(std::string& out, const StoredBeacon& beacon, std::string_view tags,
                             std::string_view extraFields, std::int64_t nanos) {
    // Runs of beacons share a path: it is escaped once a run.
    if (!m_hasPath || beacon.callsigns != m_callsigns) {
        const std::string_view calls(beacon.callsigns.data(), beacon.callsigns.size());
        std::string path(calls.substr(0, callsignLength));
        path += pathSeparator;
        path += calls.substr(callsignLength);
        m_path = lineString(escapedText(path));
        m_callsigns = beacon.callsigns;
        m_hasPath = true;
    }
    out += m_measurement;
    out += tags;
    out += " path=";
    out += m_path;
    out += ",time_source=";
    out += m_sources[static_cast<std::size_t>(beacon.timeSource)];
    for (int c = 0; c < channelCount; ++c) {
        out += m_keys[c];
        out += m_values[c][beacon.channelBytes[static_cast<std::size_t>(c)]];
    }
    out += extraFields;
    out += ' ';
    char text[24];
    out.append(text, std::to_chars(text, text + sizeof text, nanos).ptr);
    out += '\n';
}

std::string_view logFileName(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace vesk
