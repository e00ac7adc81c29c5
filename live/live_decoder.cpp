#include "live_decoder.h"

#include "frame_kind.h"

#include <chrono>

namespace vesk {

UtcClock systemUtcClock() {
    return [] {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    };
}

LiveDecoder::LiveDecoder(UtcClock clock, Handlers handlers)
    : m_clock(std::move(clock)), m_handlers(std::move(handlers)) {}

void LiveDecoder::restart() {
    m_deframer.restart();
    m_timeJustBefore = false;
}

void LiveDecoder::feed(std::span<const std::uint8_t> bytes) {
    m_deframer.feed(bytes, [this](const KissFrame& frame) { handle(frame); });
}

void LiveDecoder::handle(const KissFrame& f) {
    if (f.length == 1 && (f.bytes[0] & 0x0F) == 0)
        return; // a keep-alive: a data frame with nothing in it
    if (!f.whole()) {
        ++m_ignored;
        // Neither held nor recorded, so it dates no beacon by the clock's rule; but a time
        // frame is told by its first bytes, and the log reader's rule takes its time.
        if (const FrameClass c = classifyFrame(f.bytes, f.length); c.kind == FrameKind::TextTime) {
            m_lastTime = c.stamp;
            m_lastTimeSource = TimeSource::TextFrame;
        }
        m_timeJustBefore = false;
        return;
    }
    ++m_frames;
    const FrameClass frameClass = classifyFrame(f.bytes);
    const FrameKind kind = frameClass.kind;
    const std::int64_t now = m_clock();
    if (kind == FrameKind::TextTime || kind == FrameKind::BinaryTime) {
        if (m_handlers.onFrame)
            m_handlers.onFrame(ReceivedFrame{f.bytes, kind, now});
        m_lastTime = frameClass.stamp;
        m_lastTimeSource =
            kind == FrameKind::TextTime ? TimeSource::TextFrame : TimeSource::BinaryFrame;
        m_timeJustBefore = true;
        return;
    }
    const bool followsTime = m_timeJustBefore;
    m_timeJustBefore = false;
    const bool byClock = !followsTime && m_rule == TimeRule::Live;
    const bool clockTime = kind == FrameKind::Beacon && byClock;
    const Stamp time = byClock ? Stamp::fromUnixMillis(now).value_or(Stamp()) : m_lastTime;
    const TimeSource source = byClock        ? TimeSource::LiveClock
                              : time.empty() ? TimeSource::None
                                             : m_lastTimeSource;
    if (m_handlers.onFrame)
        m_handlers.onFrame(ReceivedFrame{f.bytes, kind, now, clockTime, followsTime, time, source});
    if (kind != FrameKind::Beacon)
        return;
    ++m_beacons;
    if (m_handlers.onBeacon)
        m_handlers.onBeacon(decodeBeacon(f.bytes, time, source));
}

} // namespace vesk
