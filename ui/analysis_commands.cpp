#include "analysis_commands.h"

#include "atomic_file.h"
#include "beacon_file.h"
#include "file_names.h"
#include "log_guard.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPainter>
#include <QSvgGenerator>
#include <qcustomplot.h>

namespace vesk {

namespace {

const QString csvFilter = QStringLiteral("CSV, comma and decimal point (*.csv)");
const QString csvCommaFilter = QStringLiteral("CSV, semicolon and decimal comma (*.csv)");
const QString svgFilter = QStringLiteral("SVG image (*.svg)");

} // namespace

QStringList beaconExportFilters() {
    return {csvFilter, csvCommaFilter, QStringLiteral("Tab-separated (*.tsv)"),
            QStringLiteral("JSON Lines (*.json)"), QStringLiteral("InfluxDB line protocol (*.lp)")};
}

bool isDecimalCommaFilter(const QString& filter) {
    return filter == csvCommaFilter;
}

QString withExportExtension(const QString& path, const QString& filter) {
    if (exportFormatFor(nativePath(path)) || path.isEmpty())
        return path;
    // "Name (*.ext)": the extension of the chosen type.
    const qsizetype star = filter.lastIndexOf(QStringLiteral("(*."));
    const qsizetype end = filter.lastIndexOf(QLatin1Char(')'));
    if (star < 0 || end < star)
        return path + QStringLiteral(".csv");
    return path + filter.mid(star + 2, end - star - 2);
}

ExportResult exportBeaconsTo(const RunState& state, const QString& path, bool decimalComma,
                             const Duplicates* merged, const QLocale& locale) {
    const auto format = exportFormatFor(nativePath(path));
    if (!format)
        return {false, path + QStringLiteral(" not written: the name ends in none of .csv, "
                                             ".tsv, .json, .lp")};
    if (const auto reason = logAtTarget(path, state))
        return {false, path + QStringLiteral(" not written: ") + *reason};
    ExportOptions options;
    options.format = *format;
    options.decimalComma = decimalComma && *format == ExportFormat::Csv;
    const QString point = locale.decimalPoint();
    options.decimalSeparator = point == QStringLiteral(".") ? "," : point.toStdString();
    options.merged = merged;
    options.station = state.station.empty() ? stationName({}) : state.station;
    if (const auto reason = exportBeacons(nativePath(path), state.beacons, options))
        return {false,
                path + QStringLiteral(" could not be written: ") + QString::fromStdString(*reason)};
    return {true, path + QStringLiteral(" has been written")};
}

QStringList chartImageFilters() {
    return {QStringLiteral("PNG image (*.png)"), svgFilter};
}

std::optional<QString> saveChartImage(QCustomPlot& chart, const QString& path, QSize size) {
    if (size.width() < 1 || size.height() < 1)
        return QStringLiteral("the size %1 x %2 has no pixels")
            .arg(size.width())
            .arg(size.height());
    // Drawn in memory, then written through the atomic file: QSaveFile would put a plain
    // file in place of a FIFO or a device chosen in the dialog.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (QFileInfo(path).suffix().compare(QStringLiteral("svg"), Qt::CaseInsensitive) == 0) {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle(QStringLiteral("VESK channel chart"));
        QCPPainter painter;
        if (!painter.begin(&svg))
            return QStringLiteral("cannot draw the SVG");
        chart.toPainter(&painter, size.width(), size.height());
        painter.end();
    } else if (!chart.toPixmap(size.width(), size.height()).save(&buffer, "PNG")) {
        return QStringLiteral("cannot make the PNG");
    }
    return writeFileAtomically(path, bytes);
}

} // namespace vesk
