#pragma once

// Which frames of logs go to a SiDS server. The store keeps 9 channel bytes, the path and a
// check of a beacon, not its frame, so frames are taken as the reader hands them on (whole,
// in file order) and paired with the beacons the store dates: the k-th beacon frame of a log
// is the k-th beacon it appended.

#include "frame_kind.h"
#include "log_reader.h"
#include "sids_form.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

namespace vesk {

struct SidsFilter {
    bool allFrames = false; ///< frames that are not beacons too (never time frames)
    bool anyTime = false;   ///< also times the time checks flag
    std::optional<UnixSeconds> missionStart;
};

/// A log to read: where, and whether its modification time bounds its times (not for a pipe).
struct SidsLog {
    std::filesystem::path path;
    bool fileTime = true;
};

/// What a frame found in the logs (or live) came to.
struct SidsCounts {
    std::uint64_t beacons = 0;   ///< beacon frames seen
    std::uint64_t others = 0;    ///< frames that are neither beacons nor time frames
    std::uint64_t selected = 0;  ///< to be sent
    std::uint64_t noTime = 0;    ///< left out: no reception time
    std::uint64_t flagged = 0;   ///< left out: a time the time checks flag
    std::uint64_t notBeacon = 0; ///< left out: not a beacon (without allFrames)
    std::uint64_t tooLong = 0;   ///< left out: longer than frameHoldLimit
};

struct SidsSelection {
    SidsFrameList frames; ///< in reading order
    SidsCounts counts;
    std::optional<UnixMillis> earliest, latest; ///< of the frames to be sent
    std::vector<LogOutcome> outcomes;           ///< one for each log, as readLogFiles gives
};

/// What a frame is to sharing, given its kind and reception time.
enum class SidsVerdict { Send, NoTime, Flagged, NotBeacon, TooLong, NotShared };

/// The verdict on one frame of `kind`, `length` bytes long (command byte included), received at
/// `time` whose time checks gave `checks`; `counts` counts it.
SidsVerdict judgeSidsFrame(FrameKind kind, std::size_t length, UnixSeconds time, bool flagged,
                           const SidsFilter& filter, SidsCounts& counts);

/// Reads the logs in the order given (sorted as the reader sorts them), each as readLogFile
/// reads it with the time carried from log to log, and selects their frames. Another frame
/// is dated as a beacon at its place would be: by the last time frame before it. A log that
/// cannot be read gives nothing. Throws ReadCancelled when `stop` is requested.
SidsSelection collectSidsFrames(std::span<const SidsLog> logs, const SidsFilter& filter,
                                std::stop_token stop = {});

} // namespace vesk
