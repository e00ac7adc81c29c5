#include "live_decoder.h"

#include <chrono>
#include <cstring>

namespace vesk {

UtcClock systemUtcClock() {
    return [] {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    };
}

FrameKind frameKind(FrameBytes frame) {
    // The reader's order: a beacon is never taken for a time.
    if (isBeaconFrame(frame))
        return FrameKind::Beacon;
    detail::PackedStamp packed;
    if (frame.size() >= 1 + stampLength &&
        detail::packCanonicalStamp(reinterpret_cast<const char*>(frame.data()) + 1, packed))
        return FrameKind::TextTime;
    if (binaryTimestamp(frame))
        return FrameKind::BinaryTime;
    return FrameKind::Other;
}

std::optional<std::string> frameTime(FrameBytes frame) {
    switch (frameKind(frame)) {
    case FrameKind::TextTime:
        return std::string(reinterpret_cast<const char*>(frame.data()) + 1, frame.size() - 1);
    case FrameKind::BinaryTime:
        return binaryTimestamp(frame);
    default:
        return std::nullopt;
    }
}

LiveDecoder::LiveDecoder(UtcClock clock, Handlers handlers)
    : m_clock(std::move(clock)), m_handlers(std::move(handlers)) {
    restart();
}

void LiveDecoder::restart() {
    m_deframer.emplace(Handler{this});
    m_timeJustBefore = false;
    m_seenFend = false;
    m_openLength = 0;
    m_skipping = false;
}

void LiveDecoder::feed(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        if (m_skipping) {
            const auto* fend =
                static_cast<const std::uint8_t*>(std::memchr(bytes.data(), FEND, bytes.size()));
            if (!fend)
                return;
            // The overlong frame ends here; the next one starts just after.
            m_skipping = false;
            m_openLength = 0;
            m_deframer.emplace(Handler{this}, true);
            bytes = bytes.subspan(static_cast<std::size_t>(fend - bytes.data()) + 1);
            continue;
        }
        m_deframer->feed(bytes);
        const auto* last =
            static_cast<const std::uint8_t*>(::memrchr(bytes.data(), FEND, bytes.size()));
        if (last) {
            m_seenFend = true;
            m_openLength = static_cast<std::size_t>(bytes.data() + bytes.size() - last - 1);
        } else {
            m_openLength += bytes.size();
        }
        // Escaped, a frame of frameHoldLimit bytes takes at most twice that as received.
        if (m_seenFend && m_openLength > 2 * frameHoldLimit) {
            // No frame worth decoding is that long: drop what is held and skip to its end.
            ++m_ignored;
            m_timeJustBefore = false;
            m_skipping = true;
            m_deframer.emplace(Handler{this}, true);
        }
        return;
    }
}

void LiveDecoder::handle(FrameBytes frame) {
    if (frame.size() == 1 && isDataFrame(frame))
        return;                          // a keep-alive: a data frame with nothing in it
    if (frame.size() > frameHoldLimit) { // as one that was too long to hold
        ++m_ignored;
        m_timeJustBefore = false;
        return;
    }
    ++m_frames;
    const FrameKind kind = frameKind(frame);
    const std::int64_t now = m_clock();
    const auto record = [&](bool clockTime, bool followsTime) {
        if (m_handlers.onFrame)
            m_handlers.onFrame(ReceivedFrame{frame, now, clockTime, followsTime});
    };
    if (kind == FrameKind::TextTime || kind == FrameKind::BinaryTime) {
        record(false, false);
        m_lastTime = *frameTime(frame);
        m_lastTimeSource =
            kind == FrameKind::TextTime ? TimeSource::TextFrame : TimeSource::BinaryFrame;
        m_timeJustBefore = true;
        return;
    }
    const bool followsTime = m_timeJustBefore;
    m_timeJustBefore = false;
    if (!isDataFrame(frame)) {
        if (kind == FrameKind::Beacon)
            ++m_ignored;
        else
            record(false, false);
        return;
    }
    std::string clockStamp;
    const bool clockTime = !followsTime && m_rule == TimeRule::Live;
    if (clockTime)
        clockStamp = formatUtc(now).value_or(std::string());
    record(clockTime, followsTime);
    if (kind != FrameKind::Beacon)
        return;
    ++m_beacons;
    if (m_handlers.onBeacon)
        m_handlers.onBeacon(frame,
                            clockTime ? std::string_view(clockStamp) : std::string_view(m_lastTime),
                            clockTime            ? TimeSource::LiveClock
                            : m_lastTime.empty() ? TimeSource::None
                                                 : m_lastTimeSource);
}

} // namespace vesk
