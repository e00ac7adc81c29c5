#include "beacon_export.h"

#include "escaped_text.h"
#include "line_protocol.h"
#include "reception_time.h"

#include <array>
#include <charconv>
#include <memory>

namespace vesk {

namespace {

constexpr std::size_t flushAt = std::size_t{1} << 20;
/// Beacons without a point time (in the times of all beacons a line protocol export holds).
constexpr std::int64_t noPoint = INT64_MIN;
/// Between the logs of a merged row: no text of a path holds one (escapedText).
constexpr char logSeparator = '\n';

std::string csvCell(std::string_view text, char separator) {
    const bool quote = text.find_first_of(std::string("\"\r\n") + separator) != std::string::npos;
    if (!quote)
        return std::string(text);
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string tsvCell(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string jsonString(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    out += '"';
    return out;
}

std::string columnName(int channel) {
    const Channel& ch = ChannelTable[channel];
    std::string name(ch.caption);
    if (!ch.unit.empty())
        name += " [" + std::string(ch.unit) + "]";
    return name;
}

/// A channel value as text: the shortest text that reads back as the same double, or the
/// mode name (its number where it has none).
std::string valueText(int channel, std::uint8_t b, const std::string& decimalSeparator) {
    const double value = channelValue(channel, b);
    if (ChannelTable[channel].display != ChannelDisplay::Number) {
        if (const auto name = modeName(channel, value))
            return std::string(*name);
        return std::to_string(static_cast<int>(value));
    }
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    std::string out(text, end);
    if (decimalSeparator != ".")
        if (const auto dot = out.find('.'); dot != std::string::npos)
            out.replace(dot, 1, decimalSeparator);
    return out;
}

bool isMode(int channel) {
    return ChannelTable[channel].display != ChannelDisplay::Number;
}

/// The point times of every beacon, in store order, each log ranking its own beacons; the
/// first problem when one cannot be written.
struct PointTimes {
    std::vector<std::int64_t> nanos; // noPoint without a time
    std::optional<std::string> problem;
};

PointTimes pointTimes(const BeaconList& beacons) {
    PointTimes out;
    out.nanos.resize(static_cast<std::size_t>(beacons.beaconCount()), noPoint);
    StampClock clock;
    LineRanks ranks;
    int log = -2;
    for (int k = 1; k <= beacons.beaconCount(); ++k) {
        if (const int at = beacons.logIndex(k); at != log) {
            log = at;
            ranks.clear();
        }
        const BeaconList::Beacon b = beacons.beacon(k);
        const auto time =
            lineTime(clock.secondsOrNone(b.time()), b.time().millisecond(), b.timeSource());
        const PointTime point = pointTime(time, ranks);
        if (point.outcome == PointTime::Outcome::Written) {
            out.nanos[static_cast<std::size_t>(k - 1)] = point.nanos;
        } else if (point.outcome != PointTime::Outcome::NoTime) {
            out.problem = pointTimeProblem(k, point.outcome, time);
            return out;
        }
    }
    return out;
}

/// Everything a row needs that does not change from beacon to beacon, made once per export.
class RowWriter {
public:
    RowWriter(const BeaconList& beacons, const ExportOptions& options,
              std::vector<std::int64_t> pointTimes)
        : m_beacons(beacons), m_options(options), m_format(options.format),
          m_pointTimes(std::move(pointTimes)) {
        m_separator = m_format == ExportFormat::Tsv ? '\t' : options.decimalComma ? ';' : ',';
        const bool cell = m_format == ExportFormat::Csv || m_format == ExportFormat::Tsv;
        const std::string point =
            m_format == ExportFormat::Csv && options.decimalComma ? options.decimalSeparator : ".";
        // The line protocol's points write their values themselves.
        for (int c = 0; c < channelCount && m_format != ExportFormat::LineProtocol; ++c) {
            for (int b = 0; b < 256; ++b) {
                const std::string text = valueText(c, static_cast<std::uint8_t>(b), point);
                std::string& out = m_values[c][b];
                if (cell)
                    out = encode(text);
                else if (m_format == ExportFormat::JsonLines)
                    out = isMode(c) ? jsonString(text) : text;
            }
            if (m_format == ExportFormat::JsonLines)
                m_keys[c] = "," + jsonString(columnName(c)) + ":";
        }
        for (const LogRange& log : beacons.logs()) {
            m_logs.push_back(logCell(escapedText(log.path)));
            m_tags.push_back(LinePointWriter::tags(options.station, logFileName(log.path)));
        }
        m_noLog = logCell({});
        m_noLogTags = LinePointWriter::tags(options.station, {});
        for (int s = 0; s < timeSourceCount; ++s) {
            const auto name = timeSourceName(static_cast<TimeSource>(s));
            m_sources[s] =
                m_format == ExportFormat::JsonLines ? jsonString(name) : std::string(name);
        }
        if (m_format == ExportFormat::LineProtocol)
            m_points = std::make_unique<LinePointWriter>();
    }

    void header(std::string& out) const {
        if (m_format == ExportFormat::JsonLines)
            return;
        if (m_format == ExportFormat::LineProtocol) {
            out += "# measurement vesk; tags: satellite, station, log; fields: path, time_source";
            for (int c = 0; c < channelCount; ++c) {
                out += ", ";
                out += ChannelTable[c].caption;
            }
            if (m_options.merged)
                out += ", receptions, logs";
            out += "\n# time: the reception time in ns, plus the beacon's rank among the beacons "
                   "of its log that share that time\n";
            return;
        }
        const auto columns = exportColumns(m_options.merged != nullptr, m_format);
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (i)
                out += m_separator;
            out += encode(columns[i]);
        }
        out += lineEnd();
    }

    void row(std::string& out, int k) {
        const BeaconList::Beacon b = m_beacons.beacon(k);
        // Runs of beacons share a stamp and a path: each is converted once a run.
        const bool millis = keepsMilliseconds(b.timeSource());
        if (!m_last || b.time() != m_last->time() || millis != m_millis) {
            m_time = m_clock.secondsOrNone(b.time());
            m_millis = millis;
            m_isoLength = millis ? m_isoWriter.writeMillis(m_time, b.time().millisecond(), m_iso)
                          : m_isoWriter.write(m_time, m_iso) ? isoUtcLength
                                                             : 0;
        }
        if (m_format == ExportFormat::LineProtocol) {
            m_last = b;
            linePoint(out, k, b);
            return;
        }
        if (!m_last || b.callsigns() != m_last->callsigns()) {
            std::string path(b.destination());
            path += pathSeparator;
            path += b.source();
            const std::string text = escapedText(path);
            m_path = m_format == ExportFormat::JsonLines ? jsonString(text) : encode(text);
        }
        m_last = b;
        const int receptions = m_options.merged ? m_options.merged->receptionCount(k) : 1;
        const std::string& log = m_options.merged ? mergedLogCell(k) : logOf(k);
        const std::string& source = m_sources[static_cast<std::size_t>(b.timeSource())];
        char position[16];
        const std::string_view positionText(position,
                                            std::to_chars(position, position + 16, k).ptr);
        if (m_format == ExportFormat::JsonLines) {
            out += "{\"utc\":";
            if (m_isoLength) {
                out += '"';
                out.append(m_iso, static_cast<std::size_t>(m_isoLength));
                out += '"';
            } else {
                out += "null";
            }
            out += ",\"position\":";
            out += positionText;
            out += ",\"path\":";
            out += m_path;
            out += ",\"log\":";
            out += log;
            for (int c = 0; c < channelCount; ++c) {
                out += m_keys[c];
                out += m_values[c][b.channelByte(c)];
            }
            out += ",\"time_source\":";
            out += source;
            if (m_options.merged) {
                out += ",\"receptions\":";
                out += std::to_string(receptions);
            }
            out += "}\n";
            return;
        }
        const auto iso = std::string_view(m_iso, static_cast<std::size_t>(m_isoLength));
        out += iso;
        if (m_format == ExportFormat::Csv) {
            // Without the Z: LibreOffice takes ISO 8601 for a date and time in every import
            // mode and locale, but not with a zone.
            out += m_separator;
            if (!iso.empty())
                out += iso.substr(0, iso.size() - 1);
        }
        out += m_separator;
        out += positionText;
        out += m_separator;
        out += m_path;
        out += m_separator;
        out += log;
        for (int c = 0; c < channelCount; ++c) {
            out += m_separator;
            out += m_values[c][b.channelByte(c)];
        }
        out += m_separator;
        out += source;
        if (m_options.merged) {
            out += m_separator;
            out += std::to_string(receptions);
        }
        out += lineEnd();
    }

private:
    void linePoint(std::string& out, int k, const BeaconList::Beacon& b) {
        const std::int64_t nanos = m_pointTimes[static_cast<std::size_t>(k - 1)];
        const int log = m_beacons.logIndex(k);
        const std::string& tags = log < 0 ? m_noLogTags : m_tags[static_cast<std::size_t>(log)];
        std::string extra;
        if (m_options.merged) {
            extra = ",receptions=" + std::to_string(m_options.merged->receptionCount(k)) + "i";
            std::string logs;
            for (const int position : mergedPositions(k)) {
                const int at = m_beacons.logIndex(position);
                if (!logs.empty())
                    logs += logSeparator;
                if (at >= 0)
                    logs += escapedText(m_beacons.logs()[static_cast<std::size_t>(at)].path);
            }
            extra += ",logs=" + lineString(logs);
        }
        if (nanos == noPoint) {
            // Without a time the server would give it its own clock's: a comment instead.
            out += "# no reception time: ";
            std::string point;
            m_points->append(point, b.stored(), tags, extra, 0);
            point.erase(point.rfind(' '));
            out += point;
            out += '\n';
            return;
        }
        m_points->append(out, b.stored(), tags, extra, nanos);
    }

    std::vector<int> mergedPositions(int k) const {
        const auto it = m_options.merged->receptions.find(k);
        return it == m_options.merged->receptions.end() ? std::vector<int>{k} : it->second;
    }

    StampClock m_clock;
    IsoUtcWriter m_isoWriter;
    std::string_view lineEnd() const { return m_format == ExportFormat::Csv ? "\r\n" : "\n"; }

    std::string encode(std::string_view text) const {
        return m_format == ExportFormat::Tsv ? tsvCell(text) : csvCell(text, m_separator);
    }

    std::string logCell(const std::string& text) const {
        return m_format == ExportFormat::JsonLines ? jsonString(text) : encode(text);
    }

    const std::string& logOf(int k) {
        // Beacons come in store order: the log changes rarely.
        const auto& logs = m_beacons.logs();
        if (m_log >= 0 && k >= logs[m_log].first && k < logs[m_log].first + logs[m_log].count)
            return m_logs[m_log];
        m_log = m_beacons.logIndex(k);
        return m_log < 0 ? m_noLog : m_logs[static_cast<std::size_t>(m_log)];
    }

    /// Merged: the logs of all receptions, one a line, or a JSON array.
    const std::string& mergedLogCell(int k) {
        std::vector<std::string> paths;
        for (const int position : mergedPositions(k)) {
            const int log = m_beacons.logIndex(position);
            paths.push_back(
                log < 0 ? std::string()
                        : escapedText(m_beacons.logs()[static_cast<std::size_t>(log)].path));
        }
        if (m_format == ExportFormat::JsonLines) {
            m_merged = "[";
            for (std::size_t i = 0; i < paths.size(); ++i)
                m_merged += (i ? "," : "") + jsonString(paths[i]);
            m_merged += ']';
            return m_merged;
        }
        std::string joined;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (i)
                joined += logSeparator;
            joined += paths[i];
        }
        m_merged = encode(joined);
        return m_merged;
    }

    const BeaconList& m_beacons;
    const ExportOptions& m_options;
    ExportFormat m_format;
    std::vector<std::int64_t> m_pointTimes;
    char m_separator = ',';
    std::array<std::array<std::string, 256>, channelCount> m_values;
    std::array<std::string, channelCount> m_keys;
    std::vector<std::string> m_logs;
    std::vector<std::string> m_tags;
    std::string m_noLog;
    std::string m_noLogTags;
    std::string m_merged;
    std::array<std::string, timeSourceCount> m_sources;
    std::unique_ptr<LinePointWriter> m_points;
    int m_log = -1;
    std::optional<BeaconList::Beacon> m_last; // the beacon of the row before
    UnixSeconds m_time = noTime;
    bool m_millis = false;
    char m_iso[isoUtcMillisLength] = {};
    int m_isoLength = 0;
    std::string m_path;
};

} // namespace

std::optional<ExportFormat> exportFormatNamed(std::string_view name) {
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    if (lower == "csv")
        return ExportFormat::Csv;
    if (lower == "tsv")
        return ExportFormat::Tsv;
    if (lower == "json" || lower == "jsonl")
        return ExportFormat::JsonLines;
    if (lower == "lp")
        return ExportFormat::LineProtocol;
    return std::nullopt;
}

std::optional<ExportFormat> exportFormatFor(const std::filesystem::path& path) {
    const std::string extension = path.extension().string();
    if (extension.size() < 2)
        return std::nullopt;
    return exportFormatNamed(std::string_view(extension).substr(1));
}

std::vector<std::string> exportColumns(bool merged, ExportFormat format) {
    std::vector<std::string> columns{"utc"};
    if (format == ExportFormat::Csv)
        columns.emplace_back("spreadsheet_utc");
    for (const char* name : {"position", "path", "log"})
        columns.emplace_back(name);
    for (int c = 0; c < channelCount; ++c)
        columns.push_back(columnName(c));
    columns.emplace_back("time_source");
    if (merged)
        columns.emplace_back("receptions");
    return columns;
}

std::optional<std::string> writeBeaconExport(const ExportSink& sink, const BeaconList& beacons,
                                             const ExportOptions& options) {
    std::vector<std::int64_t> times;
    if (options.format == ExportFormat::LineProtocol) {
        // Every point's time first: a refused one must leave nothing half written, and a
        // beacon's rank counts the beacons of its log a merged export does not show.
        PointTimes points = pointTimes(beacons);
        if (points.problem)
            return points.problem;
        times = std::move(points.nanos);
    }
    auto writer = std::make_unique<RowWriter>(beacons, options, std::move(times));
    std::string buffer;
    buffer.reserve(flushAt + 4096);
    writer->header(buffer);
    const auto put = [&]() -> std::optional<std::string> {
        if (buffer.empty())
            return std::nullopt;
        auto error = sink(buffer);
        buffer.clear();
        return error;
    };
    const auto rowAt = [&](int k) -> std::optional<std::string> {
        writer->row(buffer, k);
        return buffer.size() >= flushAt ? put() : std::nullopt;
    };
    if (options.merged && !options.merged->shown.empty()) {
        for (const int k : options.merged->shown)
            if (auto error = rowAt(k))
                return error;
    } else {
        for (int k = 1; k <= beacons.beaconCount(); ++k)
            if (auto error = rowAt(k))
                return error;
    }
    return put();
}

} // namespace vesk
