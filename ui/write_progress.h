#pragma once

#include "ordered_pieces.h"

#include <QString>
#include <chrono>

namespace vesk {

class StatusLine;

/// The progress of a file the window writes while the operator waits: once the write has run
/// for `showAfter`, `status` says how far it is ("writing <path>: 42 %"); after every piece
/// the window takes its events, so it draws and can be closed. `status` outlives the result.
ExportProgress writeProgress(StatusLine& status, const QString& path,
                             std::chrono::milliseconds showAfter);

/// The status line's text for `done` of `total` beacons of `path` written.
QString writeProgressText(const QString& path, int done, int total);

} // namespace vesk
