#pragma once

#include "live_decoder.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vesk {

/// The recording's file name for the UTC day of `unixMillis`: vesk-YYYY-MM-DD.kss.
std::string dailyRecordingName(std::int64_t unixMillis);

/// Appends each live frame to a KISS log as it is received: whole, escaped, flushed before
/// the next frame is decoded, so a crash loses at most the frame being written. A data frame
/// dated by the clock gets a binary time frame of that time before it, so the recording read
/// back as a log gives the same times. Files are opened for appending only, never truncated.
/// A failing write stops nothing: it is kept in state(), the frame is not written at all and
/// counted as lost, and the next frame tries again.
/// Only a regular file is written: a FIFO, a device or a folder is refused.
class FrameRecorder {
public:
    /// Records into `file`.
    static FrameRecorder toFile(std::filesystem::path file);
    /// Records into one file a UTC day in `folder` (made when missing).
    static FrameRecorder daily(std::filesystem::path folder);

    FrameRecorder(FrameRecorder&&) noexcept = default;
    FrameRecorder& operator=(FrameRecorder&&) noexcept = default;

    void record(const ReceivedFrame& received);
    /// Frames never go into this file (the log being followed, where they would be read again
    /// and recorded again without end); empty for none.
    void avoid(std::filesystem::path log);

    bool ok() const { return m_error.empty(); }
    /// The file written last, or to be written.
    const std::filesystem::path& path() const { return m_path; }
    /// "recording to PATH", or "cannot record to PATH: REASON" after a failure, with the
    /// frames not recorded ("cannot record to PATH: REASON, 146 beacons not recorded").
    std::string state() const;
    std::uint64_t framesWritten() const { return m_written; }
    /// Frames that could not be recorded, and of them beacons.
    std::uint64_t framesLost() const { return m_lostFrames; }
    /// "146 beacons not recorded: No space left on device"; empty when nothing was lost.
    std::string lossText() const;

private:
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };

    FrameRecorder(std::filesystem::path path, bool daily);
    bool open(const std::filesystem::path& path);
    void fail(int error);
    bool refuse(); // the path names something other than a regular file
    void lose(const ReceivedFrame& received);
    std::string lostCount() const;

    std::filesystem::path m_folder; // daily files only
    bool m_daily = false;
    std::filesystem::path m_path;
    std::filesystem::path m_avoided;
    std::unique_ptr<std::FILE, Closer> m_file;
    std::vector<std::uint8_t> m_buffer;
    std::string m_error;
    std::uint64_t m_written = 0;
    std::uint64_t m_lostFrames = 0, m_lostBeacons = 0;
    std::string m_lossReason;
};

/// Escapes `frame` and appends it to `out` as FEND, frame, FEND.
void appendKissFrame(std::vector<std::uint8_t>& out, FrameBytes frame);
/// Appends the KISS frame of a binary time frame of `unixMillis` to `out`: what dates the
/// frame after it when the log is read back.
void appendBinaryTimeFrame(std::vector<std::uint8_t>& out, std::int64_t unixMillis);

} // namespace vesk
