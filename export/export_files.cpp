#include "export_files.h"

#include "file_names.h"
#include "log_guard.h"
#include "value_format.h"

#include <algorithm>
#include <array>

namespace vesk {

namespace {

constexpr char lineEnd[] = "\r\n";

void appendLine(QByteArray& out, const QString& text) {
    out += text.toLatin1();
    out += lineEnd;
}

ExportResult writeExport(const QString& path, const RunState& state, const QByteArray& bytes) {
    // A log named like an export ("pass.csv"), or linked to from one, would be overwritten.
    if (const auto log = logAtTarget(path, state))
        return {false, path + QStringLiteral(" not written: ") + *log};
    if (const auto reason = writeFileAtomically(path, bytes))
        return {false, path + QStringLiteral(" could not be written: ") + *reason};
    return {true, path + QStringLiteral(" has been written")};
}

} // namespace

QString padRight(const QString& text, int width) {
    return text.size() < width ? text + QString(width - text.size(), QLatin1Char(' ')) : text;
}

qsizetype fileNameStart(const QString& path) {
    qsizetype separator = path.lastIndexOf(QLatin1Char('/'));
#ifdef Q_OS_WIN
    separator = std::max(separator, path.lastIndexOf(QLatin1Char('\\')));
#endif
    return separator + 1;
}

QString exportPath(const QString& currentFile, const QString& extension) {
    const qsizetype nameStart = fileNameStart(currentFile);
    const qsizetype dot = currentFile.indexOf(QLatin1Char('.'), nameStart);
    return (dot < 0 ? currentFile : currentFile.left(dot)) + QLatin1Char('.') + extension;
}

QByteArray csvContent(const BeaconList& beacons, const PanelTexts& panel, const QLocale& locale) {
    QByteArray out;
    QString line;
    for (const QString& caption : panel.captions)
        line += caption + QLatin1Char(';');
    appendLine(out, line);
    // A value derives from one frame byte: format each of the 9 x 256 texts once.
    std::array<std::array<QByteArray, 256>, channelCount> texts;
    for (int i = 0; i < channelCount; ++i) {
        for (int b = 0; b < 256; ++b) {
            const double value = channelValue(i, static_cast<std::uint8_t>(b));
            // Mode channels as numbers, so that every column reads back as a number.
            texts[i][b] = (ChannelTable[i].display == ChannelDisplay::Number
                               ? formatChannelValue(i, value, locale)
                               : QString::number(static_cast<int>(value)))
                              .toLatin1() +
                          ';';
        }
    }
    const int count = beacons.beaconCount();
    for (int k = 1; k <= count; ++k) {
        const BeaconList::Beacon beacon = beacons.beacon(k);
        for (int i = 0; i < channelCount; ++i)
            out += texts[i][beacon.channelByte(i)];
        out += lineEnd;
    }
    return out;
}

QByteArray tlmContent(const BeaconList& beacons, const PanelTexts& panel) {
    QByteArray out;
    appendLine(out, QString::fromLatin1(reportBanner));
    appendLine(out, QString(qsizetype(sizeof reportBanner - 1), QLatin1Char('=')));
    appendLine(out, {});
    const int count = beacons.beaconCount();
    for (int k = 1; k <= count; ++k) {
        // The stamp's bytes are the log's own characters; copy them unchanged.
        const auto stamp = beacons.stamp(k);
        out.append(stamp.data(), static_cast<qsizetype>(stamp.size()));
        out += " | ";
        out += lineEnd;
    }
    appendLine(out, {});
    for (int i = 0; i < 8; i += 2) {
        appendLine(out, padRight(panel.captions[i], 32) + padRight(panel.values[i], 10) +
                            padRight(panel.units[i], 10) + QStringLiteral(" |  ") +
                            padRight(panel.captions[i + 1], 32) +
                            padRight(panel.values[i + 1], 10) + padRight(panel.units[i + 1], 8));
    }
    return out;
}

ExportResult writeCsvFile(const RunState& state, const PanelTexts& panel, const QLocale& locale) {
    if (state.currentFile.empty())
        return {false, QStringLiteral("no input file")};
    return writeExport(exportPath(fileNameText(state.currentFile), QStringLiteral("csv")), state,
                       csvContent(state.beacons, panel, locale));
}

ExportResult writeTlmFile(const RunState& state, const PanelTexts& panel) {
    if (state.currentFile.empty())
        return {false, QStringLiteral("no input file")};
    return writeExport(exportPath(fileNameText(state.currentFile), QStringLiteral("tlm")), state,
                       tlmContent(state.beacons, panel));
}

} // namespace vesk
