#pragma once

#include "atomic_file.h"
#include "beacon_store.h"
#include "ordered_pieces.h"
#include "panel_texts.h"
#include "run_state.h"

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <cstddef>
#include <functional>
#include <optional>

namespace vesk {

/// The first line of the telemetry report: 54 characters, title, three spaces, attribution.
inline constexpr char reportBanner[] = "VESK Telemetry Decoder   (c) VESK ground software team";

/// Beacons in a piece of a written file (about a megabyte of CSV); progress is told after each.
inline constexpr int exportPieceBeacons = 16384;

/// `text` filled on the right with spaces to `width`; never shortened.
QString padRight(const QString& text, int width);

/// Where the file name of `path` begins: after its last folder separator.
qsizetype fileNameStart(const QString& path);

/// The export file beside the log read last: its file name cut at the first "." (the
/// folder is left alone), followed by "." and `extension`.
QString exportPath(const QString& currentFile, const QString& extension);

/// Writes the CSV file (8-bit text, CR LF after every line) to `sink` in pieces of about a
/// megabyte, formatted side by side on the cores the process may use and handed on in order.
/// False when the sink refused a piece.
bool writeCsv(const BeaconList& beacons, const PanelTexts& panel, const QLocale& locale,
              const ByteSink& sink, const ExportProgress& progress = {});
/// Writes the telemetry report (8-bit text, CR LF after every line) to `sink` likewise.
bool writeTlm(const BeaconList& beacons, const PanelTexts& panel, const ByteSink& sink,
              const ExportProgress& progress = {});

/// The bytes of the CSV file, whole (writeCsv into memory).
QByteArray csvContent(const BeaconList& beacons, const PanelTexts& panel, const QLocale& locale);
/// The bytes of the telemetry report, whole (writeTlm into memory).
QByteArray tlmContent(const BeaconList& beacons, const PanelTexts& panel);

struct ExportResult {
    bool written = false;
    QString status; ///< the text for the status line
};

/// "Write CSV File": writes the CSV beside `state.currentFile`, streamed into a temporary file
/// that replaces the old one once complete.
ExportResult writeCsvFile(const RunState& state, const PanelTexts& panel, const QLocale& locale,
                          const ExportProgress& progress = {});
/// "Write TLM File": writes the report beside `state.currentFile` the same way.
ExportResult writeTlmFile(const RunState& state, const PanelTexts& panel,
                          const ExportProgress& progress = {});

} // namespace vesk
