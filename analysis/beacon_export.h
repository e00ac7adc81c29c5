#pragma once

#include "beacon_store.h"
#include "duplicates.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

/// The files analysis tools read, one row (or point) a beacon.
enum class ExportFormat {
    Csv,          ///< .csv: RFC 4180, comma, decimal point, quoted where needed, CR LF
    Tsv,          ///< .tsv: tab-separated, tabs and line breaks in texts as \t \n \r, \\ for \ .
    JsonLines,    ///< .json: one JSON object a line
    LineProtocol, ///< .lp: InfluxDB line protocol (line_protocol.h), times in ns
};

/// The format of a name: csv, tsv, json (or jsonl), lp, without regard to case.
std::optional<ExportFormat> exportFormatNamed(std::string_view name);
/// The format named by the extension of `path` (without regard to case).
std::optional<ExportFormat> exportFormatFor(const std::filesystem::path& path);

struct ExportOptions {
    ExportFormat format = ExportFormat::Csv;
    /// CSV for continental spreadsheets: ";" between fields and `decimalSeparator` in numbers.
    bool decimalComma = false;
    std::string decimalSeparator = ",";
    /// Shows each beacon received more than once as one row, with a "receptions" column and
    /// all its logs in "log" (one a line; a JSON array in .json; "logs" in .lp).
    const Duplicates* merged = nullptr;
    /// The line protocol's station tag (the host name by default); empty: no such tag.
    std::string station = {};
};

/// The column names: utc, (in .csv) spreadsheet_utc, position, path, log, the nine channels
/// as "caption [unit]" ("caption" alone for the mode channels), time_source, and receptions
/// when merged.
std::vector<std::string> exportColumns(bool merged, ExportFormat format = ExportFormat::Csv);

/// Takes the export piece by piece; returns the reason when a piece could not be written.
using ExportSink = std::function<std::optional<std::string>(std::string_view piece)>;

/// Writes the export of `beacons` to `sink`, in pieces of about a megabyte; returns the reason
/// of the first failed write, after which nothing more is written. A line protocol export
/// with a time InfluxDB cannot hold writes nothing and returns why ("beacon 5: its reception
/// time ... is outside ...").
std::optional<std::string> writeBeaconExport(const ExportSink& sink, const BeaconList& beacons,
                                             const ExportOptions& options);

} // namespace vesk
