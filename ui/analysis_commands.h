#pragma once

#include "beacon_export.h"
#include "export_files.h"
#include "run_state.h"

#include <QLocale>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

class QCustomPlot;

namespace vesk {

/// The file types File > Export Beacons... offers, in the dialog's order; the second is the
/// CSV with ";" and the locale's decimal separator.
QStringList beaconExportFilters();
/// Whether the chosen filter is the decimal-comma CSV.
bool isDecimalCommaFilter(const QString& filter);
/// The path with the extension of `filter` added when it has none the exports know.
QString withExportExtension(const QString& path, const QString& filter);

/// Writes the export of `state`'s beacons to `path` (never over a log of the run), merged
/// when `merged` is given; the result and the status-line text.
ExportResult exportBeaconsTo(const RunState& state, const QString& path, bool decimalComma,
                             const Duplicates* merged, const QLocale& locale);

/// The file types File > Save Chart As... offers.
QStringList chartImageFilters();
/// Draws `chart` alone, at `size`, into a PNG or SVG file as the extension of `path` says
/// (PNG without one the exports know); returns the reason of a failure.
std::optional<QString> saveChartImage(QCustomPlot& chart, const QString& path, QSize size);

} // namespace vesk
