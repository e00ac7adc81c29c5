#pragma once

#include "run_state.h"
#include "status_line.h"
#include "window_seams.h"

#include <QString>
#include <functional>

class QWidget;

namespace vesk {

/// What the snapshot command works on.
struct SnapshotScene {
    QWidget* inside = nullptr;       ///< the window's inside, as shown
    QWidget* check1 = nullptr;       ///< hidden for the picture
    QWidget* command1 = nullptr;     ///< hidden for the picture
    const RunState* state = nullptr; ///< the log read last, the snapshot folder, the logs read
    QString converterProgram;        ///< as found by findConverter; empty when missing
    std::function<void(const QString& text, StatusKind kind)> setStatus;
};

/// The snapshot button "S": grabs the inside without `check1`, `command1`, text selection or
/// focus frame, saves it as a BMP, shows both controls again and hands the bitmap to the
/// converter through `seams`.
void takeSnapshot(const SnapshotScene& scene, const WindowSeams& seams);

/// The warning shown when the converter is missing or cannot start.
QString converterMissingText(const QString& bitmapPath);

} // namespace vesk
