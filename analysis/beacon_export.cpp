#include "beacon_export.h"

#include "reception_time.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <random>

namespace vesk {

namespace {

constexpr std::size_t flushAt = std::size_t{1} << 20;

/// Appends the 8-bit text `text` (a byte is the character with its code) as UTF-8.
void appendUtf8(std::string& out, std::string_view text, bool alreadyUtf8) {
    if (alreadyUtf8) {
        out += text;
        return;
    }
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
}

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

/// The line protocol cannot hold line breaks: control characters become "?".
std::string lpPlain(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return out;
}

/// Tag values, tag keys and field keys: commas, equal signs and spaces are escaped.
std::string lpName(std::string_view text) {
    std::string out;
    for (const char c : lpPlain(text)) {
        if (c == ',' || c == '=' || c == ' ')
            out += '\\';
        // A backslash at the end would escape what follows it.
        out += c == '\\' ? '/' : c;
    }
    return out;
}

/// String field values: double quotes and backslashes are escaped.
std::string lpString(std::string_view text) {
    std::string out = "\"";
    for (const char c : lpPlain(text)) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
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

/// Everything a row needs that does not change from beacon to beacon, made once per export.
class RowWriter {
public:
    RowWriter(const BeaconList& beacons, const ExportOptions& options)
        : m_beacons(beacons), m_options(options), m_format(options.format) {
        m_separator = m_format == ExportFormat::Tsv ? '\t' : options.decimalComma ? ';' : ',';
        const bool cell = m_format == ExportFormat::Csv || m_format == ExportFormat::Tsv;
        const std::string point =
            m_format == ExportFormat::Csv && options.decimalComma ? options.decimalSeparator : ".";
        const auto columns = exportColumns(options.merged != nullptr);
        for (int c = 0; c < channelCount; ++c) {
            for (int b = 0; b < 256; ++b) {
                const std::string text = valueText(c, static_cast<std::uint8_t>(b), point);
                std::string& out = m_values[c][b];
                if (cell)
                    out = encode(text);
                else if (m_format == ExportFormat::JsonLines)
                    out = isMode(c) ? jsonString(text) : text;
                else
                    out = isMode(c) ? lpString(text) : text;
            }
            const std::string& name = columns[4 + static_cast<std::size_t>(c)];
            if (m_format == ExportFormat::JsonLines)
                m_keys[c] = "," + jsonString(name) + ":";
            else if (m_format == ExportFormat::LineProtocol)
                m_keys[c] = "," + lpName(ChannelTable[c].caption) + "=";
        }
        for (const LogRange& log : beacons.logs())
            m_logs.push_back(logCell(log.path));
        m_noLog = logCell({});
        for (int s = 0; s < timeSourceCount; ++s) {
            const auto name = timeSourceName(static_cast<TimeSource>(s));
            m_sources[s] = m_format == ExportFormat::JsonLines      ? jsonString(name)
                           : m_format == ExportFormat::LineProtocol ? lpName(name)
                                                                    : std::string(name);
        }
    }

    void header(std::string& out) const {
        const auto columns = exportColumns(m_options.merged != nullptr);
        if (m_format == ExportFormat::JsonLines)
            return;
        if (m_format == ExportFormat::LineProtocol) {
            out += "# measurement vesk; tags: path, time_source; fields: position, log";
            for (int c = 0; c < channelCount; ++c) {
                out += ", ";
                out += lpPlain(columns[4 + static_cast<std::size_t>(c)]);
            }
            if (m_options.merged)
                out += ", receptions";
            out += "\n# time: the reception time in ns; its last nine digits hold the "
                   "position, so beacons sharing a stamp stay distinct points\n";
            return;
        }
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
        if (!m_last || b.time() != m_last->time()) {
            m_time = m_clock.secondsOrNone(b.time());
            m_hasIso = m_isoWriter.write(m_time, m_iso);
        }
        if (!m_last || b.destination() != m_last->destination() || b.source() != m_last->source()) {
            std::string path(b.destination());
            path += pathSeparator;
            path += b.source();
            std::string utf8;
            appendUtf8(utf8, path, false);
            m_path = m_format == ExportFormat::JsonLines      ? jsonString(utf8)
                     : m_format == ExportFormat::LineProtocol ? lpName(utf8)
                                                              : encode(utf8);
        }
        m_last = b;
        const int receptions = m_options.merged ? m_options.merged->receptionCount(k) : 1;
        const std::string& log = receptions > 1 ? mergedLogCell(k) : logOf(k);
        const std::string& source = m_sources[static_cast<std::size_t>(b.timeSource())];
        char position[16];
        const std::string_view positionText(position,
                                            std::to_chars(position, position + 16, k).ptr);
        switch (m_format) {
        case ExportFormat::Csv:
        case ExportFormat::Tsv:
            if (m_hasIso)
                out.append(m_iso, isoUtcLength);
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
            break;
        case ExportFormat::JsonLines:
            out += "{\"utc\":";
            if (m_hasIso) {
                out += '"';
                out.append(m_iso, isoUtcLength);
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
            break;
        case ExportFormat::LineProtocol:
            // A beacon without a time would take the server's clock: written as a comment.
            if (!m_hasIso)
                out += "# no reception time: ";
            out += "vesk,path=";
            out += m_path;
            out += ",time_source=";
            out += source;
            out += " position=";
            out += positionText;
            out += "i,log=";
            out += log;
            for (int c = 0; c < channelCount; ++c) {
                out += m_keys[c];
                out += m_values[c][b.channelByte(c)];
            }
            if (m_options.merged) {
                out += ",receptions=";
                out += std::to_string(receptions);
                out += 'i';
            }
            if (m_hasIso) {
                // Seconds, then nine digits of position: distinct points for shared stamps.
                char ns[32];
                const std::int64_t value =
                    m_time * 1'000'000'000 + static_cast<std::int64_t>(k % 1'000'000'000);
                out += ' ';
                out.append(ns, std::to_chars(ns, ns + sizeof ns, value).ptr);
            }
            out += '\n';
            break;
        }
    }

private:
    StampClock m_clock;
    IsoUtcWriter m_isoWriter;
    std::string_view lineEnd() const { return m_format == ExportFormat::Csv ? "\r\n" : "\n"; }

    std::string encode(std::string_view text) const {
        return m_format == ExportFormat::Tsv ? tsvCell(text) : csvCell(text, m_separator);
    }

    std::string logCell(std::string_view path) const {
        switch (m_format) {
        case ExportFormat::JsonLines:
            return jsonString(path);
        case ExportFormat::LineProtocol:
            return lpString(path);
        default:
            return encode(path);
        }
    }

    const std::string& logOf(int k) {
        // Beacons come in store order: the log changes rarely.
        const auto& logs = m_beacons.logs();
        if (m_log >= 0 && k >= logs[m_log].first && k < logs[m_log].first + logs[m_log].count)
            return m_logs[m_log];
        m_log = m_beacons.logIndex(k);
        return m_log < 0 ? m_noLog : m_logs[static_cast<std::size_t>(m_log)];
    }

    const std::string& mergedLogCell(int k) {
        std::string joined;
        for (const int position : m_options.merged->receptions.at(k)) {
            const int log = m_beacons.logIndex(position);
            if (!joined.empty())
                joined += '|';
            if (log >= 0)
                joined += m_beacons.logs()[static_cast<std::size_t>(log)].path;
        }
        m_merged = logCell(joined);
        return m_merged;
    }

    const BeaconList& m_beacons;
    const ExportOptions& m_options;
    ExportFormat m_format;
    char m_separator = ',';
    std::array<std::array<std::string, 256>, channelCount> m_values;
    std::array<std::string, channelCount> m_keys;
    std::vector<std::string> m_logs;
    std::string m_noLog;
    std::string m_merged;
    std::array<std::string, timeSourceCount> m_sources;
    int m_log = -1;
    std::optional<BeaconList::Beacon> m_last; // the beacon of the row before
    UnixSeconds m_time = noTime;
    char m_iso[isoUtcLength] = {};
    bool m_hasIso = false;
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

std::vector<std::string> exportColumns(bool merged) {
    std::vector<std::string> columns{"utc", "position", "path", "log"};
    for (int c = 0; c < channelCount; ++c)
        columns.push_back(columnName(c));
    columns.emplace_back("time_source");
    if (merged)
        columns.emplace_back("receptions");
    return columns;
}

std::optional<std::string> writeBeaconExport(const ExportSink& sink, const BeaconList& beacons,
                                             const ExportOptions& options) {
    auto writer = std::make_unique<RowWriter>(beacons, options);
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

std::optional<std::string> writeBeaconExport(std::FILE* out, const BeaconList& beacons,
                                             const ExportOptions& options) {
    const auto put = [out](std::string_view piece) -> std::optional<std::string> {
        if (std::fwrite(piece.data(), 1, piece.size(), out) != piece.size())
            return std::string(std::strerror(errno ? errno : EIO));
        return std::nullopt;
    };
    if (auto error = writeBeaconExport(put, beacons, options))
        return error;
    if (std::fflush(out) != 0 || std::ferror(out))
        return std::string(std::strerror(errno ? errno : EIO));
    return std::nullopt;
}

std::optional<std::string> exportBeacons(const std::filesystem::path& path,
                                         const BeaconList& beacons, const ExportOptions& options) {
    // The rename would put a plain file in place of a FIFO or device (for root even /dev/null).
    std::error_code status;
    const auto existing = std::filesystem::status(path, status);
    if (std::filesystem::exists(existing) && !std::filesystem::is_regular_file(existing))
        return std::filesystem::is_directory(existing) ? std::string(std::strerror(EISDIR))
                                                       : std::string("it is not a regular file");
    std::random_device random;
    std::filesystem::path temporary;
    std::FILE* file = nullptr;
    for (int attempt = 0; attempt < 8 && !file; ++attempt) {
        temporary = path;
        temporary += ".tmp" + std::to_string(random());
        file = std::fopen(temporary.c_str(), "wbx"); // never over another file
        if (!file && errno != EEXIST)
            break;
    }
    if (!file)
        return std::string(std::strerror(errno));
    std::optional<std::string> error = writeBeaconExport(file, beacons, options);
    if (std::fclose(file) != 0 && !error)
        error = std::strerror(errno);
    std::error_code ec;
    if (!error) {
        std::filesystem::rename(temporary, path, ec);
        if (ec)
            error = ec.message();
    }
    if (error)
        std::filesystem::remove(temporary, ec);
    return error;
}

} // namespace vesk
