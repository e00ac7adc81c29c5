#pragma once

#include "run_state.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <optional>

namespace vesk {

/// The snapshot folder as a prefix: `imageFolder` as it stands, but a name of an existing
/// folder without its closing "/" is taken as that folder.
QString snapshotFolder(const QString& imageFolder);
/// The bitmap path of a snapshot: `imageFolder` followed by the log's file name with "kss"
/// made "bmp" within the file name only; ".bmp" is appended where nothing changed.
QString snapshotBitmapPath(const QString& imageFolder, const QString& currentFile);
/// The PNG the converter writes: the bitmap's name with its extension made "png".
QString snapshotPngPath(const QString& bitmapPath);
/// The converter's arguments, one list entry each (no shell).
QStringList converterArguments(const QString& bitmapPath);
/// `nconvert` beside the program first, then on the PATH; empty when there is none.
QString findConverter(const QString& programFolder);

/// Saves `picture` as a BMP at `path`, replacing a file there atomically; refuses a bitmap or
/// PNG path that is a log of the run. Returns the status text of a failure.
std::optional<QString> saveSnapshotBitmap(const QImage& picture, const QString& path,
                                          const RunState& state);

} // namespace vesk
