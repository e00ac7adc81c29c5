#include "cli.h"

#include "beacon_export.h"
#include "beacon_store.h"
#include "cli_analysis.h"
#include "cli_dump.h"
#include "export_files.h"
#include "file_names.h"
#include "live_tool.h"
#include "log_guard.h"
#include "log_reader.h"
#include "output_sink.h"
#include "panel_texts.h"
#include "read_outcome.h"
#include "run_state.h"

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
        const int status = runLiveTool(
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
        return status;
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
    AnalysisSummary analysis;
    if (o.mode == Mode::Summary)
        loadAnalysisSettings(places, analysis);

    RunState state;
    ReadOptions read;
    if (o.mode == Mode::Frames)
        read.onFrame = [&output](const KissFrame& frame) {
            appendFrameLine(output.buffer(), frame);
            output.maybeFlush();
        };
    // The plain dump goes out as the beacons come in; merged, once all logs are read.
    int dumped = 0;
    if (dump && !o.mergeDuplicates)
        read.onAppended = [&](int count) {
            if (dumped == 0 && count > 0)
                appendDumpHeader(output.buffer(), false);
            dumped = std::min(dumped, count); // a log that failed took its beacons back
            dumpBeacons(state.beacons, dumped + 1, count, output);
            dumped = std::max(dumped, count);
        };
    std::vector<std::filesystem::path> paths;
    for (const std::string& log : logs)
        paths.push_back(log == standardInput ? "/dev/stdin" : log);
    const std::vector<LogOutcome> outcomes = readLogFiles(paths, state, read);

    std::vector<UnreadLog> unread;
    std::vector<const std::string*> readLogs;
    std::vector<const LogStats*> readStats;
    state.logsRead = logsToGuard(logs, outcomes);
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        if (outcomes[i].error) {
            const LogReadError& e = *outcomes[i].error;
            if (e.outOfMemory()) {
                output.flush();
                err << "vesk-decoder-cli: out of memory while reading " << logs[i] << '\n';
                return finish(1);
            }
            unread.push_back({logs[i], e.reason()});
            continue;
        }
        state.currentFile = logs[i]; // exports are named after the last log read
        readLogs.push_back(&logs[i]);
        readStats.push_back(&*outcomes[i].stats);
    }
    if (dump && !o.mergeDuplicates && dumped == 0 && !readLogs.empty())
        appendDumpHeader(output.buffer(), false); // also for logs without beacons

    if (o.mode == Mode::Summary) {
        const std::vector<UnixSeconds> times = receptionTimes(state.beacons);
        LogStats all;
        std::string earliest, latest;
        TimeChecks allChecks;
        const auto& ranges = state.beacons.logs();
        for (std::size_t i = 0; i < readLogs.size(); ++i) {
            const LogStats& stats = *readStats[i];
            all += stats;
            if (!stats.firstStamp.empty() && (earliest.empty() || stats.firstStamp < earliest))
                earliest = stats.firstStamp;
            if (!stats.lastStamp.empty() && stats.lastStamp > latest)
                latest = stats.lastStamp;
            appendSummary(output.buffer(), *readLogs[i], stats);
            const bool input = *readLogs[i] == standardInput;
            const TimeChecks checks = checkLogTimes(
                times, ranges[i].first, ranges[i].count,
                input ? std::nullopt : fileModificationTime(*readLogs[i]), analysis.missionStart);
            appendTimeFlags(output.buffer(), state.beacons, checks, analysis.missionStart);
            allChecks += checks;
            output.maybeFlush();
        }
        if (readLogs.size() > 1) {
            appendSummary(output.buffer(), "all logs", all,
                          {"earliest stamp", "latest stamp", earliest, latest});
            appendTimeFlags(output.buffer(), state.beacons, allChecks, analysis.missionStart);
        }
        analyse(state.beacons, times, o.mergeDuplicates, o.passGap, analysis);
        appendAnalysis(output, state.beacons, analysis);
    }
    if (dump && o.mergeDuplicates && !readLogs.empty()) {
        appendDumpHeader(output.buffer(), true);
        analyse(state.beacons, receptionTimes(state.beacons), true, o.passGap, analysis);
        dumpMerged(state.beacons, analysis.duplicates, output);
    }
    int status = 0;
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
