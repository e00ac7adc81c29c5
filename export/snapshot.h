#pragma once

#include "run_state.h"

#include <QString>
#include <QStringList>
#include <functional>

class QObject;
class QWidget;

namespace vesk {

/// The bitmap path of a snapshot: `imageFolder` followed by the log's file name with "kss"
/// made "bmp" within the file name only; ".bmp" is appended where nothing changed.
QString snapshotBitmapPath(const QString& imageFolder, const QString& currentFile);
/// The PNG the converter writes: the bitmap's name with its extension made "png".
QString snapshotPngPath(const QString& bitmapPath);
/// The converter's arguments, one list entry each (no shell).
QStringList converterArguments(const QString& bitmapPath);
/// `nconvert` beside the program first, then on the PATH; empty when there is none.
QString findConverter(const QString& programFolder);

struct ProcessOutcome {
    bool started = false;   ///< false: the program could not be started
    bool succeeded = false; ///< exited normally with status 0
};
/// Starts a program without blocking and reports its outcome once, later.
using ProcessStarter = std::function<void(const QString& program, const QStringList& arguments,
                                          std::function<void(ProcessOutcome)> done)>;
/// The real starter, on QProcess. `done` runs only while `context` lives; a converter still
/// running when `context` goes keeps running, unwatched.
ProcessStarter qprocessStarter(QObject* context);

/// What the snapshot command needs of its window.
struct SnapshotSeams {
    std::function<void(const QString&)> setStatus;
    /// A modal message box with an information icon and an OK button.
    std::function<void(const QString& title, const QString& text)> showInformation;
    ProcessStarter startProcess;
    QString converterProgram; ///< as found by findConverter; empty when missing
};

/// The snapshot button "S": hides `check1` and `command1`, grabs `inside` as shown, saves it
/// as a BMP, shows both again and hands the bitmap to the converter.
void takeSnapshot(QWidget* inside, QWidget* check1, QWidget* command1, const RunState& state,
                  const SnapshotSeams& seams);

} // namespace vesk
