#include "cli.h"

#include "beacon_export.h"
#include "beacon_file.h"
#include "beacon_store.h"
#include "cli_analysis.h"
#include "cli_dump.h"
#include "cli_options.h"
#include "export_files.h"
#include "file_names.h"
#include "influx_tool.h"
#include "live_tool.h"
#include "log_guard.h"
#include "log_reader.h"
#include "output_sink.h"
#include "panel_texts.h"
#include "read_outcome.h"
#include "recording_tool.h"
#include "run_state.h"
#include "sids_tool.h"

#include <QCoreApplication>
#include <QLocale>
#include <QString>
#include <algorithm>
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

std::string absolutePath(const std::string& path) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute.lexically_normal().string();
}

ExportOptions exportOptions(const CliOptions& o, const QLocale& locale, const RunState& state,
                            Duplicates& duplicates) {
    ExportOptions options;
    options.format = o.exportFormat;
    options.station = stationName(state.station);
    options.decimalComma = o.decimalComma;
    // The locale's decimal separator where it is not the point, else the comma.
    const QString point = locale.decimalPoint();
    options.decimalSeparator = point == QStringLiteral(".") ? "," : point.toStdString();
    if (o.mergeDuplicates) {
        duplicates = findDuplicates(state.beacons, receptionTimes(state.beacons));
        options.merged = &duplicates;
    }
    return options;
}

/// --export FILE: one row per beacon, in the format the options name.
ExportResult exportForAnalysis(const RunState& state, const CliOptions& o, const QLocale& locale) {
    const QString path = fileNameText(*o.exportFile); // named as given
    if (const auto reason = logAtTarget(path, state))
        return {false, path + QStringLiteral(" not written: ") + *reason};
    Duplicates duplicates;
    const ExportOptions options = exportOptions(o, locale, state, duplicates);
    if (const auto reason = exportBeacons(*o.exportFile, state.beacons, options))
        return {false,
                path + QStringLiteral(" could not be written: ") + QString::fromStdString(*reason)};
    return {true, path + QStringLiteral(" has been written")};
}

/// --export -: the rows go to standard output through `output`, which keeps the failure;
/// false with the reason in `refused` when the rows cannot be written at all.
bool exportToOutput(const RunState& state, const CliOptions& o, OutputSink& output,
                    std::string& refused) {
    Duplicates duplicates;
    const ExportOptions options = exportOptions(o, QLocale(), state, duplicates);
    auto reason = writeBeaconExport(
        [&output](std::string_view piece) -> std::optional<std::string> {
            output.write(piece);
            if (output.failed())
                return output.reason();
            return std::nullopt;
        },
        state.beacons, options);
    // A reason with the output sound is a refusal, said before anything was written.
    if (reason && !output.failed()) {
        refused = std::move(*reason);
        return false;
    }
    return true;
}

} // namespace

int runCli(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    return runCli(arguments, out, err, CliPlaces::current());
}

namespace {

int runCliChecked(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                  const CliPlaces& places) {
    std::string error;
    const std::optional<CliOptions> parsed = parseCliOptions(arguments, error);
    if (!parsed) {
        err << "vesk-decoder-cli: " << error << '\n' << cliUsage;
        return 2;
    }
    OutputSink output(out);
    // A reader that went away (head) took what it wanted: that is no failure.
    const auto finish = [&output, &err](int status) {
        if (!output.flush() && !output.readerGone()) {
            err << "vesk-decoder-cli: cannot write the output: " << output.reason() << '\n';
            return 1;
        }
        return status;
    };
    const CliOptions& o = *parsed;
    if (o.stopText) {
        output.append(*o.stopText);
        return finish(0);
    }
    const SidsPlaces sidsPlaces{places.configFolder, places.settingsFolder, places.dataFolder};
    if (o.liveInput()) {
        LiveToolOptions liveOptions = o.live;
        if (o.sids.enabled && prepareSidsLive(o.sids, sidsPlaces, err, liveOptions) != 0)
            return finish(1);
        DecodeState live;
        appendDumpHeader(output.buffer(), false);
        output.flush();
        if (o.influxUrl)
            liveOptions.companions.push_back([&](LiveSession& session, const LiveSettings& settings,
                                                 std::ostream& err) {
                QString ignored; // checked with the options
                InfluxSettings influx =
                    influxSettings(*parseInfluxUrl(QString::fromStdString(*o.influxUrl), ignored),
                                   settings, stationName(configuredStation(places)));
                if (o.influxDb)
                    influx.database = QString::fromStdString(*o.influxDb);
                return attachInfluxFeed(session, std::move(influx), err);
            });
        const int status = runLiveTool(
            liveOptions, live,
            [&](int position) {
                dumpBeacons(live.beacons, position, position, output);
                if (!output.flush()) // nobody reads any more
                    QCoreApplication::quit();
            },
            err);
        return finish(status);
    }

    // Read and sorted by absolute path, as the window does; named in messages as given.
    struct Log {
        std::string path, given;
    };
    std::vector<std::string> sorted;
    std::vector<Log> logs;
    for (const std::string& log : o.logs)
        sorted.push_back(log == standardStream ? log : absolutePath(log));
    std::vector<std::string> order = sorted;
    sortLogPaths(order);
    for (const std::string& path : order) {
        const auto at = std::find(sorted.begin(), sorted.end(), path);
        logs.push_back({path, o.logs[static_cast<std::size_t>(at - sorted.begin())]});
        *at = std::string(1, '\0'); // no path holds a NUL: each given name is taken once
    }

    if (o.sids.enabled) {
        std::vector<SidsToolLog> shared;
        for (const Log& log : logs)
            shared.push_back({log.path == standardStream ? "/dev/stdin" : log.path, log.given,
                              log.path == standardStream});
        return finish(runSidsTool(
            o.sids, shared, sidsPlaces,
            [&output](std::string_view text) {
                output.append(text);
                output.maybeFlush();
            },
            err));
    }

    const bool exporting = o.csv || o.tlm || o.exportFile;
    // "-" sorts before every absolute path, so it is last only when it is alone.
    if ((o.csv || o.tlm) && logs.back().path == standardStream) {
        err << "vesk-decoder-cli: --csv and --tlm name their files after the log read last, "
               "and standard input has no name\n"
            << cliUsage;
        return 2;
    }
    const bool dump = o.mode == CliMode::Dump && !exporting;
    AnalysisSummary analysis;
    if (o.mode == CliMode::Summary)
        loadAnalysisSettings(places, analysis);

    RunState state;
    if (o.exportFile)
        state.station = configuredStation(places);
    ReadOptions read;
    if (o.mode == CliMode::Frames)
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
    for (const Log& log : logs)
        paths.push_back(log.path == standardStream ? "/dev/stdin" : log.path);
    // A recording is decoded into the store as its one log.
    int recordingStatus = 0;
    const std::vector<LogOutcome> outcomes =
        o.recording.given()
            ? decodeRecordingForTool(o.recording, paths.front(), state, read, err, recordingStatus)
            : readLogFiles(paths, state, read);
    if (o.recording.given() && outcomes.front().error)
        return finish(1); // said on standard error

    std::vector<UnreadLog> unread;
    std::vector<const Log*> readLogs;
    std::vector<const LogStats*> readStats;
    // As given: the exports are named after the last log read, and refusals name it.
    std::vector<std::string> given;
    for (const Log& log : logs)
        given.push_back(log.given);
    state.logsRead = logsToGuard(given, outcomes);
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        if (outcomes[i].error) {
            const LogReadError& e = *outcomes[i].error;
            if (e.outOfMemory()) {
                output.flush();
                err << "vesk-decoder-cli: out of memory while reading " << logs[i].given << '\n';
                return finish(1);
            }
            unread.push_back({logs[i].given, e.reason()});
            continue;
        }
        state.currentFile = logs[i].given; // exports are named after the last log read
        readLogs.push_back(&logs[i]);
        readStats.push_back(&*outcomes[i].stats);
    }
    if (dump && !o.mergeDuplicates && dumped == 0 && !readLogs.empty())
        appendDumpHeader(output.buffer(), false); // also for logs without beacons

    if (o.mode == CliMode::Summary) {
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
            appendSummary(output.buffer(), readLogs[i]->given, stats);
            const bool input = readLogs[i]->path == standardStream;
            const TimeChecks checks =
                checkLogTimes(times, ranges[i].first, ranges[i].count,
                              input ? std::nullopt : fileModificationTime(readLogs[i]->path),
                              analysis.missionStart);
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
    int status = recordingStatus;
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
                << cliUsage;
            return finish(2);
        }
        if ((o.csv || o.tlm) && state.currentFile == standardStream) {
            // every log after it was unreadable
            err << "vesk-decoder-cli: no file written: the only log read was standard input\n";
            return finish(1);
        }
        if (o.exportToStandardOutput()) {
            std::string refused;
            if (!readLogs.empty() && !exportToOutput(state, o, output, refused)) {
                err << "vesk-decoder-cli: no rows written: " << refused << '\n';
                status = 1;
            }
            return finish(status);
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
