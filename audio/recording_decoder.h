#pragma once

// Decodes a recording of a pass into the store, as the log reader reads a log: Dire Wolf's
// atest demodulates the audio (a WAV atest cannot read, OGG, FLAC, MP3 go through sox into a
// temporary WAV first), each frame it prints becomes a KISS data frame after a binary time
// frame of the recording's start plus the frame's offset, and those bytes go through the
// reader's decoder: one classifier, one beacon decoder, one way into the store.

#include "atest_output.h"
#include "beacon_store.h"
#include "log_reader.h"
#include "outside_programs.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace vesk {

/// The bit rates atest is asked for: 1200 bit/s AFSK, 9600 bit/s G3RUH.
inline constexpr int recordingBauds[] = {1200, 9600};

/// The Dire Wolf whose atest output the reader was checked against.
inline constexpr const char* checkedAtestVersion = "1.6";

struct RecordingRequest {
    std::filesystem::path file;
    /// The start as UNIX milliseconds; without it, the start in the file name, else the file's
    /// modification time less the recording's duration.
    std::optional<std::int64_t> startMillis;
    int baud = 1200;
};

/// What a decode found, for the tool's messages, the window's status line and --record.
struct RecordingReport {
    int baud = 1200;
    /// The Dire Wolf version atest belongs to ("1.6"); empty when it could not be learnt.
    QString atestVersion;
    double seconds = 0; ///< of audio decoded
    /// What the WAV's header promises, where the file holds less.
    std::optional<double> secondsPromised;
    std::int64_t startMillis = 0;
    TimeSource startSource = TimeSource::RecordingStart;
    AtestOutput atest;
    /// Lines atest wrote to its standard error.
    QStringList atestErrors;
    /// The frames as a KISS log: each data frame after a binary time frame of its time.
    std::vector<std::uint8_t> log;

    std::size_t frames() const { return atest.frames.size(); }
    /// What the user is told: what was found and how it was dated, then each warning.
    QStringList notes() const;
    /// There is a warning among the notes.
    bool troubled() const;
};

/// Decodes the recording into `state`, records it in the store as a log, and fills `report`.
/// Frames go to options.onFrame and options.onAppended as the reader calls them. Throws
/// LogReadError naming the file with a reason the user can act on (a missing program and its
/// Debian package, audio sox cannot read, atest's own message), or ReadCancelled when
/// options.stop asks; the state is then as before.
LogStats decodeRecording(const RecordingRequest& request, DecodeState& state,
                         const ReadOptions& options, const OutsidePrograms& programs,
                         RecordingReport& report);

/// What a start left out gives for `file`: "the time in its name, 2021-03-01T04:30:20.000Z",
/// or "its modification time less its length".
QString automaticStart(const std::filesystem::path& file);

} // namespace vesk
