#include "snapshot.h"

// Placeholder until the snapshot command lands.
namespace vesk {

QString snapshotBitmapPath(const QString& imageFolder, const QString& currentFile) {
    return imageFolder + currentFile;
}
QString snapshotPngPath(const QString& bitmapPath) { return bitmapPath; }
QStringList converterArguments(const QString& bitmapPath) { return {bitmapPath}; }
QString findConverter(const QString&) { return {}; }
ProcessStarter qprocessStarter(QObject*) { return {}; }
void takeSnapshot(QWidget*, QWidget*, QWidget*, const RunState&, const SnapshotSeams&) {}

} // namespace vesk
