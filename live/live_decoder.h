#pragma once

#include "beacon_decoder.h"
#include "kiss_reader.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vesk {

/// UNIX time in milliseconds, UTC.
using UtcClock = std::function<std::int64_t()>;
/// The system clock.
UtcClock systemUtcClock();

/// A KISS data frame: the command byte's low nibble is 0 (the high nibble names the port).
inline bool isDataFrame(FrameBytes frame) {
    return !frame.empty() && (frame[0] & 0x0F) == 0;
}

/// What the log reader takes a frame for, tested in the reader's order.
enum class FrameKind { Beacon, TextTime, BinaryTime, Other };
FrameKind frameKind(FrameBytes frame);

/// The time of a time frame as the reader keeps it; nullopt for other frames.
std::optional<std::string> frameTime(FrameBytes frame);

/// One frame as received live, handed to the recording before it is decoded.
struct ReceivedFrame {
    FrameBytes frame;
    std::int64_t receivedMillis = 0;
    /// A data frame dated by the clock: a binary time frame of receivedMillis goes before it.
    bool clockTime = false;
    /// Dated by the time frame just before it, so it belongs beside that frame.
    bool followsTime = false;
};

/// How a data frame without a time frame just before it is dated.
enum class TimeRule {
    Live, ///< the clock's time at reception
    Log,  ///< the last time seen, as the log reader does (for bytes written before we came)
};

/// Decodes a live KISS byte stream. Bytes come in pieces of any size (a read is not a frame).
/// Every frame is handed to onFrame before anything is decoded from it; data frames holding a
/// beacon go to onBeacon with their time: that of a time frame just before them, otherwise
/// the clock's time at reception in the stamp's form.
class LiveDecoder {
public:
    struct Handlers {
        /// Every frame to be recorded, in stream order.
        std::function<void(const ReceivedFrame&)> onFrame;
        /// Every beacon, with its time and where the time came from (a time frame, the
        /// clock, or none).
        std::function<void(FrameBytes beacon, std::string_view stamp, TimeSource source)> onBeacon;
    };

    LiveDecoder(UtcClock clock, Handlers handlers);

    void feed(std::span<const std::uint8_t> bytes);
    /// Forgets a partial frame and a time waiting for its frame: the stream starts anew.
    void restart();

    void setTimeRule(TimeRule rule) { m_rule = rule; }
    TimeRule timeRule() const { return m_rule; }

    std::uint64_t frames() const { return m_frames; }
    std::uint64_t beacons() const { return m_beacons; }
    /// Beacon-shaped frames whose command byte is not that of a data frame: neither decoded
    /// nor recorded, since the log reader would take them for beacons. Also frames longer than
    /// frameHoldLimit: no beacon or time frame is; one too long to hold is skipped, not held.
    std::uint64_t ignoredFrames() const { return m_ignored; }

private:
    struct Handler {
        LiveDecoder* decoder;
        void operator()(FrameBytes frame) const { decoder->handle(frame); }
    };

    void handle(FrameBytes frame);

    UtcClock m_clock;
    Handlers m_handlers;
    std::optional<BasicKissDeframer<Handler>> m_deframer;
    TimeRule m_rule = TimeRule::Live;
    bool m_seenFend = false;       // bytes before the first FEND are dropped by the deframer
    std::size_t m_openLength = 0;  // bytes since the last FEND
    bool m_skipping = false;       // in a frame too long to hold, until its closing FEND
    bool m_timeJustBefore = false; // the frame before this one was a time frame
    std::string m_lastTime;
    TimeSource m_lastTimeSource = TimeSource::None;
    std::uint64_t m_frames = 0;
    std::uint64_t m_beacons = 0;
    std::uint64_t m_ignored = 0;
};

} // namespace vesk
