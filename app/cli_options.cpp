#include "cli_options.h"

#include "arguments.h"
#include "influx_feed.h"
#include "live_sources.h"

#include <QString>
#include <charconv>

namespace vesk {

const std::string_view cliUsage =
    "usage: vesk-decoder-cli [--summary | --frames] [--csv] [--tlm [--beacon N]]\n"
    "                        [--export FILE|- [--format FORMAT] [--decimal-comma]]\n"
    "                        [--merge-duplicates] [--pass-gap MINUTES] [--] LOG...\n"
    "       vesk-decoder-cli (--kiss-tcp HOST:PORT | --follow LOG) [--record FILE]\n"
    "                        [--influx URL [--influx-db NAME]]\n"
    "       vesk-decoder-cli --sids [URL] [--sids-dry-run] [--sids-any-time] [--sids-all-frames]\n"
    "                        (LOG... | --kiss-tcp HOST:PORT | --follow LOG)\n"
    "       vesk-decoder-cli --audio FILE [--start UTC] [--baud 1200|9600] [--record LOG]\n"
    "                        [output and export options]\n";

namespace {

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
    "                extension: .csv, .tsv, .json (JSON Lines), .lp (InfluxDB line protocol).\n"
    "                A FILE of - is standard output (no status line), and needs --format\n"
    "  --format FORMAT  the export's format whatever the name: csv, tsv, json or lp\n"
    "  --decimal-comma  the .csv export with \";\" and a decimal comma\n"
    "Analysis:\n"
    "  --merge-duplicates  show a beacon received in several logs once (dump, summary,\n"
    "                export), with its receptions and logs\n"
    "  --pass-gap MINUTES  a gap longer than this starts a new pass (default 10)\n"
    "limits.ini and conf.ini (MISSION_START) are read from ~/.config/vesk-decoder, then\n"
    "from /etc/vesk-decoder (the program's folder for a program run from its build tree).\n"
    "Live (one line per beacon as it arrives, until SIGINT or SIGTERM):\n"
    "  --kiss-tcp HOST:PORT  read a KISS TCP server (Dire Wolf serves port 8001)\n"
    "  --follow LOG          read a log as another program writes it\n"
    "  --record FILE         append every live frame to FILE (default: one file a UTC day,\n"
    "                        vesk-YYYY-MM-DD.kss in the user's data folder)\n"
    "  --influx URL          also write each beacon to InfluxDB 1.x at URL\n"
    "                        (http://127.0.0.1:8086), as the .lp export writes it; points\n"
    "                        wait on disk beside the recording while it cannot be reached\n"
    "                        (user and password from INFLUX_USERNAME, INFLUX_PASSWORD)\n"
    "  --influx-db NAME      the database (default vesk; made when missing)\n"
    "Sharing with SatNOGS DB or another SiDS server (conf.ini: CALLSIGN, LATITUDE, LONGITUDE\n"
    "and NORAD_ID; SIDS_URL, SIDS_RATE frames a second, default 10):\n"
    "  --sids [URL]  send the beacon frames of the logs, or live ones with --kiss-tcp or\n"
    "                --follow, each frame once (URL: SIDS_URL, else SatNOGS DB's)\n"
    "  --sids-dry-run     print what would be sent, one line a frame, and send nothing\n"
    "  --sids-any-time    also frames with a time the time checks flag\n"
    "  --sids-all-frames  also the frames that are not beacons\n"
    "Recordings (the outputs and exports above work on their beacons):\n"
    "  --audio FILE  decode a recording of a pass (WAV; OGG, FLAC, MP3 through sox) with\n"
    "                Dire Wolf's atest instead of reading logs; each frame is dated by the\n"
    "                recording's start plus its place in it\n"
    "  --start UTC   the recording's start, 2021-03-01T04:30:20Z (.250Z for milliseconds);\n"
    "                default: the time in the file's name (satnogs_ID_2021-03-01T04-30-20.ogg\n"
    "                as SatNOGS names it, or ISO 8601), else its modification time less its\n"
    "                length\n"
    "  --baud 1200|9600  1200 bit/s AFSK (default) or 9600 bit/s G3RUH\n"
    "  --record LOG  with --audio: write its frames as a KISS log, each after a binary time\n"
    "                frame, replacing LOG\n"
    "  --help        show this text\n"
    "  --version     show the version\n"
    "An option's value may also be given as --option=VALUE; -- ends the options.\n"
    "\n"
    "Exit status: 0 success (also when the reader of standard output goes away, as head\n"
    "does), 1 a log could not be read or a file or the output not written, 2 usage error.\n";

constexpr OptionSpec options[] = {
    {"--help", "-h", {}, true},
    {"--version", {}, {}, true},
    {"--summary", {}, {}},
    {"--frames", {}, {}},
    {"--csv", {}, {}},
    {"--tlm", {}, {}},
    {"--beacon", {}, "needs a number"},
    {"--export", {}, "needs a file"},
    {"--format", {}, "needs csv, tsv, json or lp"},
    {"--decimal-comma", {}, {}},
    {"--merge-duplicates", {}, {}},
    {"--pass-gap", {}, "needs a number of minutes"},
    {"--kiss-tcp", {}, "needs a value"},
    {"--follow", {}, "needs a value"},
    {"--record", {}, "needs a value"},
    {"--sids", {}, {}, false, looksLikeUrl},
    {"--sids-dry-run", {}, {}},
    {"--sids-any-time", {}, {}},
    {"--sids-all-frames", {}, {}},
    {"--influx", {}, "needs a URL"},
    {"--influx-db", {}, "needs a database name"},
    {"--audio", {}, "needs a file"},
    {"--start", {}, "needs a UTC time"},
    {"--baud", {}, "needs 1200 or 9600"},
};

/// The --sids options; false with `error` set when one is refused.
bool applySids(SidsToolOptions& o, const OptionUse& use, std::string& error) {
    const std::string_view name = use.spec->name;
    if (name == "--sids-dry-run") {
        o.dryRun = true;
    } else if (name == "--sids-any-time") {
        o.anyTime = true;
    } else if (name == "--sids-all-frames") {
        o.allFrames = true;
    } else {
        o.enabled = true;
        if (!use.valueGiven)
            return true;
        if (const std::string refusal = sidsUrlRefusal(use.value); !refusal.empty()) {
            error = "--sids: '" + use.value + "': " + refusal;
            return false;
        }
        o.url = use.value;
    }
    return true;
}

/// The --sids options against the others; false with `error` set.
bool checkSids(const CliOptions& o, std::string& error) {
    const SidsToolOptions& s = o.sids;
    if (!s.enabled) {
        if (s.dryRun || s.anyTime || s.allFrames)
            error = std::string(s.dryRun    ? "--sids-dry-run"
                                : s.anyTime ? "--sids-any-time"
                                            : "--sids-all-frames") +
                    " is for --sids: it needs --sids";
        return !s.dryRun && !s.anyTime && !s.allFrames;
    }
    if (o.modeGiven || o.csv || o.tlm || o.exportFile || o.mergeDuplicates || o.beacon) {
        error = "--sids takes the output for its report: not with --summary, --frames, --csv, "
                "--tlm, --export or --merge-duplicates";
        return false;
    }
    if (o.liveInput() && s.dryRun) {
        error = "--sids-dry-run is for logs, not with --kiss-tcp or --follow";
        return false;
    }
    return true;
}

std::optional<int> parsePositive(std::string_view text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

/// Applies one option given with `value`; false with `error` set when it is refused.
bool apply(CliOptions& o, std::string_view name, const std::string& value,
           std::optional<ExportFormat>& format, std::string& error) {
    const auto setMode = [&](CliMode mode) {
        if (o.modeGiven && o.mode != mode) {
            error = "--summary and --frames exclude each other";
            return false;
        }
        o.mode = mode;
        o.modeGiven = true;
        return true;
    };
    if (name == "--help") {
        o.stopText = std::string(cliUsage) + '\n' + std::string(help);
    } else if (name == "--version") {
        o.stopText = "vesk-decoder-cli " VESK_VERSION "\n";
    } else if (name == "--summary") {
        return setMode(CliMode::Summary);
    } else if (name == "--frames") {
        return setMode(CliMode::Frames);
    } else if (name == "--csv") {
        o.csv = true;
    } else if (name == "--tlm") {
        o.tlm = true;
    } else if (name == "--export") {
        o.exportFile = value;
    } else if (name == "--format") {
        format = exportFormatNamed(value);
        if (!format) {
            error = "--format needs csv, tsv, json or lp, not '" + value + "'";
            return false;
        }
    } else if (name == "--pass-gap") {
        const auto minutes = parsePositive(value);
        if (!minutes || *minutes < 1) {
            error = "--pass-gap needs a number of minutes from 1 on, not '" + value + "'";
            return false;
        }
        o.passGap = UnixSeconds{*minutes} * 60;
    } else if (name == "--decimal-comma") {
        o.decimalComma = true;
    } else if (name == "--merge-duplicates") {
        o.mergeDuplicates = true;
    } else if (name == "--beacon") {
        o.beacon = parsePositive(value);
        if (!o.beacon || *o.beacon < 1) {
            error = "--beacon needs a beacon position from 1 on, not '" + value + "'";
            return false;
        }
    } else if (name == "--influx") {
        QString reason;
        if (!parseInfluxUrl(QString::fromStdString(value), reason)) {
            error = "--influx " + reason.toStdString();
            return false;
        }
        o.influxUrl = value;
    } else if (name == "--influx-db") {
        if (value.empty()) {
            error = "--influx-db needs a database name";
            return false;
        }
        o.influxDb = value;
    } else if (name == "--record") {
        o.live.record = value;
        o.recordGiven = true;
    } else if (name == "--audio" || name == "--start" || name == "--baud") {
        return applyRecordingOption(o.recording, name, value, error);
    } else if (o.liveInput()) {
        error = "--kiss-tcp and --follow take one source between them";
        return false;
    } else if (name == "--follow") {
        o.live.followLog = value;
    } else {
        o.live.server = parseHostPort(QString::fromStdString(value));
        if (!o.live.server) {
            error = "--kiss-tcp needs HOST:PORT, not '" + value + "'";
            return false;
        }
    }
    return true;
}

/// The checks of the export options together; false with `error` set.
bool checkExport(CliOptions& o, std::optional<ExportFormat> format, std::string& error) {
    if (!o.exportFile) {
        if (format)
            error = "--format sets the format of --export: it needs --export";
        else if (o.decimalComma)
            error = "--decimal-comma sets the format of --export: it needs --export";
        return !format && !o.decimalComma;
    }
    const std::string& file = *o.exportFile;
    if (o.exportToStandardOutput()) {
        if (!format) {
            error = "--export - writes to standard output: it needs --format csv, tsv, json or lp";
            return false;
        }
        if (o.modeGiven || o.csv || o.tlm) {
            error = "--export - takes standard output for itself: not with --summary, --frames, "
                    "--csv or --tlm";
            return false;
        }
    }
    if (!format)
        format = exportFormatFor(file);
    if (!format) {
        error = "--export: '" + file +
                "' ends in none of .csv, .tsv, .json, .lp (or give its format with --format)";
        return false;
    }
    o.exportFormat = *format;
    if (o.decimalComma && o.exportFormat != ExportFormat::Csv) {
        error = "--decimal-comma is for a .csv export; '" + file + "' is not one";
        return false;
    }
    return true;
}

/// --audio with its options; the recording is then the one log read.
bool checkRecording(CliOptions& o, bool recordingOptions, std::string& error) {
    if (!o.recording.given()) {
        if (recordingOptions)
            error = "--start and --baud are the recording's: they need --audio";
        return !recordingOptions;
    }
    if (o.liveInput()) {
        error = "--audio and --kiss-tcp or --follow exclude each other";
        return false;
    }
    if (o.sids.enabled) {
        // Sharing reads logs: a recording's frames are written to one first.
        error = "--sids shares logs, not recordings: write the recording's frames with --audio "
                "FILE --record LOG, then share LOG";
        return false;
    }
    if (!o.logs.empty()) {
        error = "--audio takes no logs: the recording is what is read";
        return false;
    }
    o.logs = {o.recording.file};
    if (o.recordGiven)
        o.recording.record = o.live.record.string();
    return true;
}

} // namespace

std::optional<CliOptions> parseCliOptions(const std::vector<std::string>& arguments,
                                          std::string& error) {
    const std::optional<ParsedArguments> parsed = parseArguments(options, arguments, error);
    if (!parsed)
        return std::nullopt;
    CliOptions o;
    std::optional<ExportFormat> format;
    for (const OptionUse& use : parsed->options) {
        if (use.spec->name.starts_with("--sids")) {
            if (!applySids(o.sids, use, error))
                return std::nullopt;
        } else if (!apply(o, use.spec->name, use.value, format, error)) {
            return std::nullopt;
        }
    }
    if (o.stopText)
        return o;
    o.logs = parsed->operands;
    if (!checkSids(o, error))
        return std::nullopt;
    const bool live = o.liveInput();
    // Live beacons are dumped and recorded, not exported or analysed: an option of those
    // would be dropped without a word.
    if (live && (!o.logs.empty() || o.modeGiven || o.csv || o.tlm || o.beacon || o.exportFile ||
                 parsed->has("--format") || o.decimalComma || o.mergeDuplicates ||
                 parsed->has("--pass-gap"))) {
        error = "--kiss-tcp and --follow take no logs and no other output options";
        return std::nullopt;
    }
    if (!checkRecording(o, parsed->has("--start") || parsed->has("--baud"), error))
        return std::nullopt;
    if (o.recordGiven && !live && !o.recording.given()) {
        error = "--record needs --kiss-tcp, --follow or --audio";
        return std::nullopt;
    }
    if (o.influxUrl && !live) {
        error = "--influx feeds live beacons: it needs --kiss-tcp or --follow";
        return std::nullopt;
    }
    if (o.influxDb && !o.influxUrl) {
        error = "--influx-db names the database of --influx: it needs --influx";
        return std::nullopt;
    }
    if (live)
        return o;
    if (o.logs.empty()) {
        error = "no log given";
        return std::nullopt;
    }
    if (!checkExport(o, format, error))
        return std::nullopt;
    if (o.beacon && !o.tlm) {
        error = "--beacon chooses the beacon of the report: it needs --tlm";
        return std::nullopt;
    }
    return o;
}

} // namespace vesk
