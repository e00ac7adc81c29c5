#pragma once

#include "beacon_store.h"
#include "frame_kind.h"
#include "kiss.h"

#include <cstdint>
#include <functional>
#include <span>

namespace vesk {

/// UNIX time in milliseconds, UTC.
using UtcClock = std::function<std::int64_t()>;
/// The system clock.
UtcClock systemUtcClock();

/// One frame as received live, handed to the recording before it is decoded.
struct ReceivedFrame {
    FrameBytes frame;
    FrameKind kind = FrameKind::Other;
    std::int64_t receivedMillis = 0;
    /// A beacon dated by the clock: a binary time frame of receivedMillis goes before it.
    bool clockTime = false;
    /// Dated by the time frame just before it, so it belongs beside that frame.
    bool followsTime = false;
    /// The time that dates it (a beacon is decoded with it): the time frame's just before it,
    /// else the clock's (TimeRule::Live) or the last time seen (TimeRule::Log). None for a
    /// time frame.
    Stamp time{};
    TimeSource timeSource = TimeSource::None;
};

/// How a beacon without a time frame just before it is dated.
enum class TimeRule {
    Live, ///< the clock's time at reception
    Log,  ///< the last time seen, as the log reader does (for bytes written before we came)
};

/// Decodes a live KISS byte stream with the log reader's deframer and classifier. Bytes come
/// in pieces of any size (a read is not a frame). Every frame is handed to onFrame before
/// anything is decoded from it; beacons go to onBeacon with their time: that of a time frame
/// just before them, otherwise the clock's time at reception.
class LiveDecoder {
public:
    struct Handlers {
        /// Every frame to be recorded, in stream order.
        std::function<void(const ReceivedFrame&)> onFrame;
        /// Every beacon, decoded and dated.
        std::function<void(const StoredBeacon&)> onBeacon;
    };

    LiveDecoder(UtcClock clock, Handlers handlers);

    void feed(std::span<const std::uint8_t> bytes);
    /// Forgets a partial frame and a time waiting for its frame: the stream starts anew.
    void restart();

    void setTimeRule(TimeRule rule) { m_rule = rule; }
    TimeRule timeRule() const { return m_rule; }

    std::uint64_t frames() const { return m_frames; }
    std::uint64_t beacons() const { return m_beacons; }
    /// Frames longer than frameHoldLimit: no beacon is, and they are neither held nor
    /// recorded. A time frame that long still names the time for TimeRule::Log.
    std::uint64_t ignoredFrames() const { return m_ignored; }

private:
    void handle(const KissFrame& frame);

    UtcClock m_clock;
    Handlers m_handlers;
    KissDeframer m_deframer;
    TimeRule m_rule = TimeRule::Live;
    bool m_timeJustBefore = false; // the frame before this one was a time frame
    Stamp m_lastTime;
    TimeSource m_lastTimeSource = TimeSource::None;
    std::uint64_t m_frames = 0;
    std::uint64_t m_beacons = 0;
    std::uint64_t m_ignored = 0;
};

} // namespace vesk
