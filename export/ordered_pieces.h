#pragma once

#include <cstddef>
#include <functional>

namespace vesk {

/// Takes a file's bytes piece by piece, in order; false stops the writing (a failed write).
using ByteSink = std::function<bool(const char* data, std::size_t size)>;
/// Told now and then, on the writing thread, how many of the beacons are written; a window
/// shows it and keeps drawing.
using ExportProgress = std::function<void(int done, int total)>;
/// Writes the text of the beacons at positions first to last at `out`, which has room for
/// maxBytesPerBeacon bytes a beacon; returns the end. Runs on several threads at once.
using PieceFormatter = std::function<char*(int first, int last, char* out)>;

/// Formats the text of beacons 1 to `count` in pieces of `pieceBeacons` on up to `threads`
/// threads (1: on the calling thread alone) and hands the pieces to `sink` in order, on the
/// calling thread, telling `progress` after each. At most two pieces a thread are held at
/// once. False when the sink refused a piece; rethrows what a formatter threw.
bool writeInPieces(int count, int pieceBeacons, std::size_t maxBytesPerBeacon,
                   const PieceFormatter& format, const ByteSink& sink,
                   const ExportProgress& progress, unsigned threads);

} // namespace vesk
