#pragma once

// What the tool's command line asks for, and its usage and help texts.

#include "beacon_export.h"
#include "live_tool.h"
#include "passes.h"
#include "sids_tool.h"
#include "recording_tool.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

extern const std::string_view cliUsage;

enum class CliMode { Dump, Summary, Frames };

/// The name that stands for standard input as a log, and for standard output as --export.
inline constexpr std::string_view standardStream = "-";

struct CliOptions {
    CliMode mode = CliMode::Dump;
    bool modeGiven = false;
    bool csv = false;
    bool tlm = false;
    std::optional<int> beacon;
    std::optional<std::string> exportFile;         ///< as given; "-" is standard output
    ExportFormat exportFormat = ExportFormat::Csv; ///< of exportFile, once it is checked
    bool decimalComma = false;
    bool mergeDuplicates = false;
    UnixSeconds passGap = defaultPassGapSeconds;
    std::vector<std::string> logs; ///< as given
    LiveToolOptions live;
    bool recordGiven = false;
    SidsToolOptions sids;
    std::optional<std::string> influxUrl; ///< --influx URL: live beacons into InfluxDB
    std::optional<std::string> influxDb;  ///< --influx-db NAME
    RecordingToolOptions recording; ///< --audio and its options
    /// --help or --version: print this and exit with 0.
    std::optional<std::string> stopText;

    bool liveInput() const { return live.server || !live.followLog.empty(); }
    bool exportToStandardOutput() const { return exportFile && *exportFile == standardStream; }
};

/// Reads the tool's arguments; on a usage error returns nullopt with the reason in `error`.
std::optional<CliOptions> parseCliOptions(const std::vector<std::string>& arguments,
                                          std::string& error);

} // namespace vesk
