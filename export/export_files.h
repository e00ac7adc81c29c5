#pragma once

#include "atomic_file.h"
#include "beacon_store.h"
#include "panel_texts.h"
#include "run_state.h"

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <optional>

namespace vesk {

/// The first line of the telemetry report: 54 characters, title, three spaces, attribution.
inline constexpr char reportBanner[] = "VESK Telemetry Decoder   (c) VESK ground software team";

/// `text` filled on the right with spaces to `width`; never shortened.
QString padRight(const QString& text, int width);

/// Where the file name of `path` begins: after its last folder separator.
qsizetype fileNameStart(const QString& path);

/// The export file beside the log read last: its file name cut at the first "." (the
/// folder is left alone), followed by "." and `extension`.
QString exportPath(const QString& currentFile, const QString& extension);

/// The bytes of the CSV file (8-bit text, CR LF after every line).
QByteArray csvContent(const BeaconList& beacons, const PanelTexts& panel, const QLocale& locale);
/// The bytes of the telemetry report (8-bit text, CR LF after every line).
QByteArray tlmContent(const BeaconList& beacons, const PanelTexts& panel);

struct ExportResult {
    bool written = false;
    QString status; ///< the text for the status line
};

/// "Write CSV File": writes the CSV beside `state.currentFile`, replacing it atomically.
ExportResult writeCsvFile(const RunState& state, const PanelTexts& panel, const QLocale& locale);
/// "Write TLM File": writes the report beside `state.currentFile`, replacing it atomically.
ExportResult writeTlmFile(const RunState& state, const PanelTexts& panel);

} // namespace vesk
