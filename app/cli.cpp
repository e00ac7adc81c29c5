#include "cli.h"

#include "beacon_export.h"
#include "beacon_store.h"
#include "cli_analysis.h"
#include "export_files.h"
#include "file_names.h"
#include "kiss_reader.h"
#include "live_tool.h"
#include "log_guard.h"
#include "output_sink.h"
#include "panel_texts.h"
#include "pass_table_writer.h"
#include "read_outcome.h"
#include "run_state.h"
#include "summary_stream.h"

#include <QCoreApplication>
#include <QLocale>
#include <QString>
#include <array>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace vesk {

namespace {

constexpr std::string_view usage =
    "usage: vesk-decoder-cli [--summary | --frames] [--csv] [--tlm [--beacon N]]\n"
    "                        [--export FILE [--decimal-comma]] [--merge-duplicates]\n"
    "                        [--pass-gap MINUTES] [--] LOG...\n"
    "       vesk-decoder-cli (--kiss-tcp HOST:PORT | --follow LOG) [--record FILE]\n";

constexpr std::string_view help =
    "Decodes the telemetry beacons of VESK KISS logs. The logs are read in the order the\n"
    "window's open command reads them (sorted, ignoring case), into one store; the time of a\n"
    "log's first beacons may come from the log before it. A LOG of - is standard input.\n"
    "A log that cannot be read is skipped: the others are read, and the outputs are those\n"
    "of the logs read.\n"
    "\n"
    "Output (one of):\n"
    "  (default)     one line per beacon: position, stamp, path and the nine values, "
    "TAB-separated\n"
    "  --summary     a health report per log and for all logs, then the passes, the\n"
    "                duplicates and, with a limits.ini, the beacons out of their limits\n"
    "  --frames      one line per frame: its length and its bytes in hexadecimal\n"
    "Exports (instead of the beacon lines; each prints its status line):\n"
    "  --csv         write the CSV file beside the log read last\n"
    "  --tlm         write the telemetry report beside the log read last\n"
    "  --beacon N    with --tlm: the beacon whose values the report's channel table shows\n"
    "                (default 1)\n"
    "  --export FILE one row per beacon for analysis tools; the format follows the\n"
    "                extension: .csv, .tsv, .json (JSON Lines), .lp (InfluxDB line protocol)\n"
    "  --decimal-comma  the .csv export with \";\" and a decimal comma\n"
    "Analysis:\n"
    "  --merge-duplicates  show a beacon received in several logs once (dump, summary,\n"
    "                export), with its receptions and logs\n"
    "  --pass-gap MINUTES  a gap longer than this starts a new pass (default 10)\n"
    "limits.ini and conf.ini (MISSION_START) are read from ~/.config/vesk-decoder, then\n"
    "from the program's folder.\n"
    "Live (one line per beacon as it arrives, until SIGINT or SIGTERM):\n"
    "  --kiss-tcp HOST:PORT  read a KISS TCP server (Dire Wolf serves port 8001)\n"
    "  --follow LOG          read a log as another program writes it\n"
    "  --record FILE         append every live frame to FILE (default: one file a UTC day,\n"
    "                        vesk-YYYY-MM-DD.kss in the user's data folder)\n"
    "  --help        show this text\n"
    "  --version     show the version\n"
    "\n"
    "Exit status: 0 success, 1 a log could not be read or a file or the output not written,\n"
    "2 usage error.\n";

enum class Mode { Dump, Summary, Frames };

/// The log name that stands for standard input.
constexpr std::string_view standardInput = "-";

struct Options {
    Mode mode = Mode::Dump;
    bool modeGiven = false;
    bool csv = false;
    bool tlm = false;
    std::optional<int> beacon;
    std::optional<std::string> exportFile;
    bool decimalComma = false;
    bool mergeDuplicates = false;
    UnixSeconds passGap = defaultPassGapSeconds;
    std::vector<std::string> logs;
    LiveToolOptions live;
    bool recordGiven = false;
};

void appendNumber(std::string& out, std::uint64_t n) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    out.append(digits, end);
}

/// Writes `text` with control characters and the backslash as \xNN, so every field stays on
/// its line; returns the new end. `p` needs room for four characters a character.
char* writeEscaped(char* p, std::string_view text) {
    bool plain = true;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        plain &= c >= 32 && c != 127 && c != '\\';
    }
    if (plain) // the usual case: one copy
        return std::copy(text.begin(), text.end(), p);
    static constexpr char hex[] = "0123456789abcdef";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 32 || c == 127 || c == '\\') {
            *p++ = '\\';
            *p++ = 'x';
            *p++ = hex[c >> 4];
            *p++ = hex[c & 15];
        } else {
            *p++ = ch;
        }
    }
    return p;
}

/// True when none of the 12 characters of `calls` needs escaping; two 8-byte words at once.
bool isPlain(std::string_view calls) {
    constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
    const auto hasZero = [](std::uint64_t v) {
        return (v - ones) & ~v & highs;
    };
    const auto escapes = [&](std::uint64_t x) {
        return ((x - 32 * ones) & ~x & highs) // a byte below 32 (bytes from 128 on never match)
               | hasZero(x ^ (127 * ones)) | hasZero(x ^ ('\\' * ones));
    };
    std::uint64_t a, b;
    std::memcpy(&a, calls.data(), sizeof a);
    std::memcpy(&b, calls.data() + 4, sizeof b);
    return (escapes(a) | escapes(b)) == 0;
}

void appendEscaped(std::string& out, std::string_view text) {
    const std::size_t size = out.size();
    out.resize(size + 4 * text.size());
    out.resize(static_cast<std::size_t>(writeEscaped(out.data() + size, text) - out.data()));
}

/// Every stored value derives from one byte, so each channel's texts are made once.
class ValueTexts {
public:
    ValueTexts() {
        for (int c = 0; c < channelCount; ++c)
            for (int b = 0; b < 256; ++b) {
                Entry& e = m_entries[c][b];
                // General format, 15 significant digits, C locale: as printf's %.15g.
                const auto result = std::to_chars(e.text, e.text + sizeof e.text,
                                                  channelValue(c, static_cast<std::uint8_t>(b)),
                                                  std::chars_format::general, 15);
                e.length = static_cast<std::uint8_t>(result.ptr - e.text);
            }
    }
    /// Copies the whole 32-byte entry (a fixed-size copy is cheaper than an exact one);
    /// returns the end of the text. `p` must have 32 bytes of room.
    char* write(char* p, int channel, std::uint8_t b) const {
        const Entry& e = m_entries[channel][b];
        std::memcpy(p, &e, sizeof e);
        return p + e.length;
    }

private:
    struct Entry {
        char text[31];
        std::uint8_t length;
    };
    static_assert(sizeof(Entry) == 32);
    std::array<std::array<Entry, 256>, channelCount> m_entries;
};

void appendDumpHeader(std::string& out, bool merged) {
    out += "#position\tstamp\tpath";
    for (const Channel& channel : ChannelTable) {
        out += '\t';
        out += channel.caption;
    }
    if (merged)
        out += "\treceptions\tlogs";
    out += '\n';
}

// Longest line: position, stamp and path all escaped, nine values of at most 30 characters,
// the line end, and the room the last value's fixed-size copy needs.
constexpr std::size_t longestDumpLine =
    11 + 1 + 4 * stampLength + 1 + 4 * pathLength + 9 * 31 + 1 + 32;

/// Writes the fields of beacon `b` at `position`, without the line end; `p` has
/// longestDumpLine bytes of room.
char* writeDumpFields(char* p, const BeaconList::Beacon& b, int position) {
    static const ValueTexts values;
    p = std::to_chars(p, p + 11, position).ptr;
    *p++ = '\t';
    // A time of the usual form is digits and separators: nothing to escape.
    if (b.hasUsualStamp()) {
        p = b.writeStamp(p);
    } else {
        const StampText stamp = b.stamp();
        p = writeEscaped(p, stamp.view());
    }
    *p++ = '\t';
    const std::string_view calls = b.callsigns();
    if (isPlain(calls)) {
        p = std::copy_n(calls.data(), callsignLength, p);
        p = std::copy(pathSeparator.begin(), pathSeparator.end(), p);
        p = std::copy_n(calls.data() + callsignLength, callsignLength, p);
    } else {
        p = writeEscaped(p, b.destination());
        p = std::copy(pathSeparator.begin(), pathSeparator.end(), p);
        p = writeEscaped(p, b.source());
    }
    for (int c = 0; c < channelCount; ++c) {
        *p++ = '\t';
        p = values.write(p, c, b.channelByte(c));
    }
    return p;
}

/// `extra(out, k)` may add fields to the line of beacon k before its line end.
template <class Extra>
void dumpBeacons(const BeaconList& beacons, int from, int to, OutputSink& output, Extra extra) {
    std::string& out = output.buffer();
    for (int k = from; k <= to; ++k) {
        char line[longestDumpLine];
        out.append(line, writeDumpFields(line, beacons.beacon(k), k));
        extra(out, k);
        out += '\n';
        output.maybeFlush();
    }
}

void dumpBeacons(const BeaconList& beacons, int from, int to, OutputSink& output) {
    dumpBeacons(beacons, from, to, output, [](std::string&, int) {});
}

/// The dump with each beacon received more than once shown once, with its receptions and
/// the logs it came from.
void dumpMerged(const BeaconList& beacons, const Duplicates& duplicates, OutputSink& output) {
    const auto& logs = beacons.logs();
    const auto logName = [&](int position) {
        const int log = beacons.logIndex(position);
        return log < 0 ? std::string() : logs[static_cast<std::size_t>(log)].path;
    };
    const auto extra = [&](std::string& out, int k) {
        const auto it = duplicates.receptions.find(k);
        out += '\t';
        appendNumber(out, it == duplicates.receptions.end() ? 1 : it->second.size());
        out += '\t';
        if (it == duplicates.receptions.end()) {
            appendEscaped(out, logName(k));
            return;
        }
        for (std::size_t i = 0; i < it->second.size(); ++i) {
            if (i)
                out += '|';
            appendEscaped(out, logName(it->second[i]));
        }
    };
    if (duplicates.shown.empty())
        dumpBeacons(beacons, 1, beacons.beaconCount(), output, extra);
    else
        for (const int k : duplicates.shown)
            dumpBeacons(beacons, k, k, output, extra);
}

/// The dump of a read that keeps no store: each batch's lines are made where it was decoded,
/// and written in file order.
class DumpSink final : public BeaconSink {
public:
    explicit DumpSink(OutputSink& output) : m_output(output) {}

    /// The header line, once, before the first beacon line.
    void writeHeader() {
        if (!m_headerWritten)
            appendDumpHeader(m_output.buffer(), false);
        m_headerWritten = true;
    }

    void prepare(std::size_t slotCount) override {
        if (m_texts.size() < slotCount)
            m_texts.resize(slotCount);
    }
    void format(std::size_t slot, const BeaconList& batch, int firstPosition) override {
        Text& text = m_texts[slot];
        const std::size_t room = static_cast<std::size_t>(batch.beaconCount()) * longestDumpLine;
        if (text.capacity < room) {
            text.bytes = std::make_unique_for_overwrite<char[]>(room);
            text.capacity = room;
        }
        char* p = text.bytes.get();
        for (int k = 1; k <= batch.beaconCount(); ++k) {
            p = writeDumpFields(p, batch.beacon(k), firstPosition + k - 1);
            *p++ = '\n';
        }
        text.size = static_cast<std::size_t>(p - text.bytes.get());
    }
    void deliver(std::size_t slot) override {
        const Text& text = m_texts[slot];
        if (text.size == 0)
            return;
        writeHeader();
        m_output.write({text.bytes.get(), text.size});
    }

private:
    struct Text {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
        std::size_t capacity = 0;
    };
    OutputSink& m_output;
    std::vector<Text> m_texts;
    bool m_headerWritten = false;
};

/// A frame's line: its length, a tab, its bytes in hexadecimal; a long frame comes in pieces.
void appendFramePiece(std::string& out, const FramePiece& piece) {
    static constexpr char hex[] = "0123456789abcdef";
    if (piece.first()) {
        appendNumber(out, piece.frameLength);
        out += '\t';
    }
    const std::size_t at = out.size();
    out.resize(at + 2 * piece.bytes.size());
    char* p = out.data() + at;
    for (const std::uint8_t b : piece.bytes) {
        *p++ = hex[b >> 4];
        *p++ = hex[b & 15];
    }
    if (piece.last())
        out += '\n';
}

struct StampLines {
    std::string_view firstName = "first stamp", lastName = "last stamp";
    std::string_view first, last;
};

/// The block of one log, or of all logs with the earliest and the latest stamp in `stamps`.
void appendSummary(std::string& out, std::string_view title, const LogStats& s, StampLines stamps) {
    const auto text = [&out](std::string_view name, std::string_view value) {
        out += "  ";
        out += name;
        out += ": ";
        appendEscaped(out, value);
        out += '\n';
    };
    const auto line = [&text](std::string_view name, std::uint64_t n) {
        char digits[24];
        text(name, {digits, std::to_chars(digits, digits + sizeof digits, n).ptr});
    };
    appendEscaped(out, title);
    out += '\n';
    line("frames", s.frames);
    line("timestamp frames", s.textTimestamps + s.binaryTimestamps);
    line("  text", s.textTimestamps);
    line("  binary", s.binaryTimestamps);
    line("beacons", s.beacons);
    line("other frames", s.otherFrames);
    line("  near-misses (beacon marker, another length)", s.nearMisses);
    line("bad escapes", s.badEscapes);
    line("bytes dropped before the first FEND", s.bytesBeforeFirstFend);
    text("last frame without closing FEND", s.unterminatedLastFrame ? "yes" : "no");
    line("beacons without a time", s.beaconsWithoutTime);
    text(stamps.firstName, stamps.first.empty() ? "none" : stamps.first);
    text(stamps.lastName, stamps.last.empty() ? "none" : stamps.last);
}

void appendSummary(std::string& out, std::string_view title, const LogStats& s) {
    appendSummary(out, title, s, {.first = s.firstStamp, .last = s.lastStamp});
}

std::optional<int> parsePositive(std::string_view text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

/// Parses the arguments; on a usage error returns nullopt with the reason in `error`. For
/// --help and --version, `stop` is set and `out` holds the text to print.
std::optional<Options> parse(const std::vector<std::string>& arguments, std::string& error,
                             bool& stop, std::string& out) {
    Options o;
    bool optionsEnd = false;
    const auto setMode = [&](Mode mode, std::string_view name) {
        if (o.modeGiven && o.mode != mode) {
            error = "--summary and --frames exclude each other";
            return false;
        }
        (void)name;
        o.mode = mode;
        o.modeGiven = true;
        return true;
    };
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (optionsEnd || a.empty() || a[0] != '-' || a == "-") {
            o.logs.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnd = true;
        } else if (a == "--help" || a == "-h") {
            out = std::string(usage) + '\n' + std::string(help);
            stop = true;
            return o;
        } else if (a == "--version") {
            out = "vesk-decoder-cli " VESK_VERSION "\n";
            stop = true;
            return o;
        } else if (a == "--summary") {
            if (!setMode(Mode::Summary, a))
                return std::nullopt;
        } else if (a == "--frames") {
            if (!setMode(Mode::Frames, a))
                return std::nullopt;
        } else if (a == "--csv") {
            o.csv = true;
        } else if (a == "--tlm") {
            o.tlm = true;
        } else if (a == "--export" || a == "--pass-gap") {
            if (i + 1 == arguments.size()) {
                error = a + (a == "--export" ? " needs a file" : " needs a number of minutes");
                return std::nullopt;
            }
            const std::string& value = arguments[++i];
            if (a == "--export") {
                if (!exportFormatFor(value)) {
                    error = "--export: '" + value + "' ends in none of .csv, .tsv, .json, .lp";
                    return std::nullopt;
                }
                o.exportFile = value;
            } else {
                const auto minutes = parsePositive(value);
                if (!minutes || *minutes < 1) {
                    error = "--pass-gap needs a number of minutes from 1 on, not '" + value + "'";
                    return std::nullopt;
                }
                o.passGap = UnixSeconds{*minutes} * 60;
            }
        } else if (a == "--decimal-comma") {
            o.decimalComma = true;
        } else if (a == "--merge-duplicates") {
            o.mergeDuplicates = true;
        } else if (a == "--beacon" || a.starts_with("--beacon=")) {
            std::string value;
            if (a == "--beacon") {
                if (i + 1 == arguments.size()) {
                    error = "--beacon needs a number";
                    return std::nullopt;
                }
                value = arguments[++i];
            } else {
                value = a.substr(9);
            }
            o.beacon = parsePositive(value);
            if (!o.beacon || *o.beacon < 1) {
                error = "--beacon needs a beacon position from 1 on, not '" + value + "'";
                return std::nullopt;
            }
        } else if (a == "--kiss-tcp" || a == "--follow" || a == "--record") {
            if (i + 1 == arguments.size()) {
                error = a + " needs a value";
                return std::nullopt;
            }
            const std::string& value = arguments[++i];
            if (a == "--record") {
                o.live.record = value;
                o.recordGiven = true;
            } else if (o.live.server || !o.live.followLog.empty()) {
                error = "--kiss-tcp and --follow take one source between them";
                return std::nullopt;
            } else if (a == "--follow") {
                o.live.followLog = value;
            } else {
                o.live.server = parseHostPort(QString::fromStdString(value));
                if (!o.live.server) {
                    error = "--kiss-tcp needs HOST:PORT, not '" + value + "'";
                    return std::nullopt;
                }
            }
        } else {
            error = "unknown option '" + a + "'";
            return std::nullopt;
        }
    }
    const bool live = o.live.server || !o.live.followLog.empty();
    if (live && (!o.logs.empty() || o.modeGiven || o.csv || o.tlm || o.beacon)) {
        error = "--kiss-tcp and --follow take no logs and no other output options";
        return std::nullopt;
    }
    if (o.recordGiven && !live) {
        error = "--record needs --kiss-tcp or --follow";
        return std::nullopt;
    }
    if (live)
        return o;
    if (o.logs.empty()) {
        error = "no log given";
        return std::nullopt;
    }
    if (o.decimalComma && !o.exportFile) {
        error = "--decimal-comma sets the format of --export: it needs --export";
        return std::nullopt;
    }
    if (o.decimalComma && exportFormatFor(*o.exportFile) != ExportFormat::Csv) {
        error = "--decimal-comma is for a .csv export; '" + *o.exportFile + "' is not one";
        return std::nullopt;
    }
    if (o.beacon && !o.tlm) {
        error = "--beacon chooses the beacon of the report: it needs --tlm";
        return std::nullopt;
    }
    return o;
}

std::string absolutePath(const std::string& path) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}

/// --export: one row per beacon, in the format the file's extension names.
ExportResult exportForAnalysis(const RunState& state, const Options& o, const QLocale& locale) {
    const QString path = fileNameText(absolutePath(*o.exportFile));
    if (const auto reason = logAtTarget(path, state))
        return {false, path + QStringLiteral(" not written: ") + *reason};
    ExportOptions options;
    options.format = *exportFormatFor(*o.exportFile);
    options.decimalComma = o.decimalComma;
    // The locale's decimal separator where it is not the point, else the comma.
    const QString point = locale.decimalPoint();
    options.decimalSeparator = point == QStringLiteral(".") ? "," : point.toStdString();
    Duplicates duplicates;
    if (o.mergeDuplicates) {
        duplicates = findDuplicates(state.beacons, receptionTimes(state.beacons));
        options.merged = &duplicates;
    }
    if (const auto reason = exportBeacons(nativePath(path), state.beacons, options))
        return {false,
                path + QStringLiteral(" could not be written: ") + QString::fromStdString(*reason)};
    return {true, path + QStringLiteral(" has been written")};
}

} // namespace

int runCli(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    return runCli(arguments, out, err, CliPlaces::current());
}

namespace {

int runCliChecked(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                  const CliPlaces& places) {
    std::string error;
    bool stop = false;
    std::string stopText;
    const std::optional<Options> parsed = parse(arguments, error, stop, stopText);
    if (!parsed) {
        err << "vesk-decoder-cli: " << error << '\n' << usage;
        return 2;
    }
    OutputSink output(out);
    const auto finish = [&output, &err](int status) {
        if (!output.flush()) {
            err << "vesk-decoder-cli: cannot write the output: " << output.reason() << '\n';
            return 1;
        }
        return status;
    };
    if (stop) {
        output.append(stopText);
        return finish(0);
    }
    const Options& o = *parsed;
    if (o.live.server || !o.live.followLog.empty()) {
        DecodeState live;
        OutputSink output(out);
        appendDumpHeader(output.buffer(), false);
        output.flush();
        runLiveTool(
            o.live, live,
            [&](int position) {
                dumpBeacons(live.beacons, position, position, output);
                if (!output.flush()) // nobody reads any more
                    QCoreApplication::quit();
            },
            err);
        if (output.failed()) {
            err << "vesk-decoder-cli: cannot write the output: " << output.reason() << '\n';
            return 1;
        }
        return 0;
    }

    std::vector<std::string> logs;
    for (const std::string& log : o.logs)
        logs.push_back(log == standardInput ? log : absolutePath(log));
    sortLogPaths(logs);

    const bool exporting = o.csv || o.tlm || o.exportFile;
    // "-" sorts before every absolute path, so it is last only when it is alone.
    if ((o.csv || o.tlm) && logs.back() == standardInput) {
        err << "vesk-decoder-cli: --csv and --tlm name their files after the log read last, "
               "and standard input has no name\n"
            << usage;
        return 2;
    }
    const bool dump = o.mode == Mode::Dump && !exporting;
    // Merged, a beacon is shown once all logs are read.
    const bool dumpEachLog = dump && !o.mergeDuplicates;
    AnalysisSummary analysis;
    if (o.mode == Mode::Summary)
        loadAnalysisSettings(places, analysis);
    std::vector<UnixSeconds> times; // of the beacons read so far
    TimeChecks allChecks;
    // The exports, the summary's analysis and the merged dump need the beacons afterwards;
    // the dump of each log and the frame listing keep no store.
    // The summary alone judges the beacons as they are read, keeping no store; merged over
    // several logs it counts only the beacons shown, known once all are read.
    const bool streamSummary =
        o.mode == Mode::Summary && !exporting && !(o.mergeDuplicates && logs.size() > 1);
    const bool keepStore =
        exporting || (o.mode == Mode::Summary && !streamSummary) || (dump && !dumpEachLog);
    std::optional<StreamingSummary> stream;
    if (streamSummary)
        stream.emplace(StreamingSummary::Settings{.limits = analysis.limits.file.limits,
                                                  .missionStart = analysis.missionStart,
                                                  .passGap = o.passGap,
                                                  .findDuplicates = logs.size() > 1});
    std::optional<SummarySink> summarySink;
    if (stream)
        summarySink.emplace(*stream);
    const StampLookup streamStamps = [&stream](int position) {
        return stream->stamp(position);
    };
    RunState state;
    ScanState scan;
    DumpSink dumpSink(output);
    LogStats all;
    std::string earliest, latest;
    std::vector<UnreadLog> unread;
    int status = 0;
    bool headerWritten = false;
    FrameObserver onFrame;
    if (o.mode == Mode::Frames)
        onFrame = [&output](const FramePiece& piece) {
            appendFramePiece(output.buffer(), piece);
            output.maybeFlush();
        };
    std::vector<std::filesystem::path> paths;
    for (const std::string& log : logs)
        paths.push_back(log == standardInput ? "/dev/stdin" : log);
    // The logs that go into the store are read through one list, so small ones overlap.
    LogListReader storeReader(keepStore && !onFrame ? paths : std::vector<std::filesystem::path>{});
    for (std::size_t index = 0; index < logs.size(); ++index) {
        const std::string& log = logs[index];
        const std::string lastRead = state.currentFile;
        state.currentFile = log;
        const int before = state.beacons.beaconCount();
        state.logsRead.push_back(log);
        try {
            const std::filesystem::path& path = paths[index];
            if (stream)
                stream->beginLog(log == standardInput ? std::nullopt : fileModificationTime(log));
            BeaconSink* sink = nullptr;
            if (stream)
                sink = &*summarySink;
            else if (dumpEachLog)
                sink = &dumpSink;
            const LogStats stats = !keepStore ? scanLogFile(path, scan, sink, onFrame)
                                   : onFrame  ? readLogFile(path, state, onFrame)
                                              : storeReader.read(index, state);
            all += stats;
            if (!stats.firstStamp.empty() && (earliest.empty() || stats.firstStamp < earliest))
                earliest = stats.firstStamp;
            if (!stats.lastStamp.empty() && stats.lastStamp > latest)
                latest = stats.lastStamp;
            if (stream) {
                appendSummary(output.buffer(), log, stats);
                const TimeChecks checks = stream->endLog();
                appendTimeFlags(output.buffer(), streamStamps, checks, analysis.missionStart);
                allChecks += checks;
            } else if (o.mode == Mode::Summary) {
                appendSummary(output.buffer(), log, stats);
                const int count = state.beacons.beaconCount();
                for (int k = before + 1; k <= count; ++k)
                    times.push_back(receptionTime(state.beacons, k));
                const TimeChecks checks =
                    checkLogTimes(times, before + 1, count - before,
                                  log == standardInput ? std::nullopt : fileModificationTime(log),
                                  analysis.missionStart);
                appendTimeFlags(output.buffer(), state.beacons, checks, analysis.missionStart);
                allChecks += checks;
            }
        } catch (const LogReadError& e) {
            if (stream)
                stream->dropLog();
            if (e.outOfMemory()) {
                output.flush();
                err << "vesk-decoder-cli: out of memory while reading " << log << '\n';
                return finish(1);
            }
            // The others are read all the same; exports are named after the last log read.
            state.currentFile = lastRead;
            unread.push_back({log, e.reason()});
            continue;
        }
        if (dumpEachLog) {
            dumpSink.writeHeader(); // also for a log without beacons
        } else if (dump) {
            if (!headerWritten)
                appendDumpHeader(output.buffer(), o.mergeDuplicates);
            headerWritten = true;
        }
        output.maybeFlush();
    }
    if (o.mode == Mode::Summary && logs.size() - unread.size() > 1) {
        appendSummary(output.buffer(), "all logs", all,
                      {"earliest stamp", "latest stamp", earliest, latest});
        if (stream)
            appendTimeFlags(output.buffer(), streamStamps, allChecks, analysis.missionStart);
        else
            appendTimeFlags(output.buffer(), state.beacons, allChecks, analysis.missionStart);
    }
    if (stream) {
        analysis.merged = o.mergeDuplicates;
        analysis.passGap = o.passGap;
        analysis.passes.interval = stream->interval();
        analysis.duplicates = stream->duplicates();
        appendPassesHead(output.buffer(), analysis);
        PassTableWriter rows(output, ReadTuning::defaults().threads);
        stream->visitPasses(analysis.passes.interval,
                            [&rows](std::span<const Pass> passes) { rows.add(passes); });
        rows.finish();
        appendAfterPasses(output.buffer(), streamStamps, analysis, stream->limitCounts());
    } else if (o.mode == Mode::Summary) {
        analyse(state.beacons, o.mergeDuplicates, o.passGap, analysis);
        appendAnalysis(output.buffer(), state.beacons, analysis);
    }
    if (dump && !dumpEachLog) {
        analyse(state.beacons, true, o.passGap, analysis);
        dumpMerged(state.beacons, analysis.duplicates, output);
    }
    if (!unread.empty()) {
        const std::string message = nativeFileName(logsReadMessage(logs.size(), unread));
        err << "vesk-decoder-cli: " << message << '\n';
        status = 1;
    }

    if (exporting) {
        const int count = state.beacons.beaconCount();
        if (o.beacon && *o.beacon > count) {
            err << "vesk-decoder-cli: --beacon " << *o.beacon << " is outside 1 to " << count
                << '\n'
                << usage;
            return finish(2);
        }
        if ((o.csv || o.tlm) && state.currentFile == standardInput) {
            // every log after it was unreadable
            err << "vesk-decoder-cli: no file written: the only log read was standard input\n";
            return finish(1);
        }
        const QLocale locale;
        const PanelTexts panel = panelTextsFor(state.beacons, o.beacon.value_or(1), locale);
        const auto report = [&](const ExportResult& result) {
            // Native bytes: a file name in the text is the name on disk.
            const std::string text = nativeFileName(result.status);
            if (result.written) {
                output.append(text);
                output.append("\n");
            } else {
                err << "vesk-decoder-cli: " << text << '\n';
                status = 1;
            }
        };
        if (o.csv)
            report(writeCsvFile(state, panel, locale));
        if (o.tlm)
            report(writeTlmFile(state, panel));
        if (o.exportFile)
            report(exportForAnalysis(state, o, locale));
    }
    return finish(status);
}

} // namespace

int runCli(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
           const CliPlaces& places) {
    try {
        return runCliChecked(arguments, out, err, places);
    } catch (const std::bad_alloc&) {
        err << "vesk-decoder-cli: out of memory\n";
        return 1;
    } catch (const std::system_error& e) { // the summary's temporary file could not be read back
        err << "vesk-decoder-cli: " << e.what() << '\n';
        return 1;
    }
}

} // namespace vesk
