#include "export_files.h"

// Placeholder until the writers land.
namespace vesk {

QString padRight(const QString& text, int width) {
    return text.size() < width ? text + QString(width - text.size(), QLatin1Char(' ')) : text;
}
QString exportPath(const QString& currentFile, const QString& extension) {
    return currentFile + QLatin1Char('.') + extension;
}
QByteArray csvContent(const BeaconList&, const PanelTexts&, const QLocale&) { return {}; }
QByteArray tlmContent(const BeaconList&, const PanelTexts&) { return {}; }
ExportResult writeCsvFile(const RunState&, const PanelTexts&, const QLocale&) { return {}; }
ExportResult writeTlmFile(const RunState&, const PanelTexts&) { return {}; }

} // namespace vesk
