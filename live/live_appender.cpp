#include "live_appender.h"

#include "frame_recorder.h"

#include <cassert>

namespace vesk {

void LiveAppender::add(FrameBytes beacon, std::string_view stamp, TimeSource source) {
    assert(isBeaconFrame(beacon));
    const bool dated = !stamp.empty();
    if (m_pieces.empty() ||
        (dated ? m_pieces.back().source.value_or(source) != source : m_lastDated))
        m_pieces.push_back({!dated, {}, {}});
    m_lastDated = dated;
    Piece& piece = m_pieces.back();
    if (dated)
        piece.source = source;
    if (!stamp.empty()) {
        std::vector<std::uint8_t> time{0x00};
        time.insert(time.end(), stamp.begin(), stamp.end());
        appendKissFrame(piece.bytes, time);
    }
    appendKissFrame(piece.bytes, beacon);
    ++m_pending;
}

int LiveAppender::appendTo(DecodeState& state) {
    const int before = state.beacons.beaconCount();
    const std::string lastStamp = state.lastStamp;
    const TimeSource lastSource = state.lastStampSource;
    ReadTuning tuning;
    tuning.threads = 1;
    for (const Piece& piece : m_pieces) {
        if (piece.undated)
            state.lastStamp.clear();
        decodeLogBytes(piece.bytes, state, {}, tuning,
                       piece.source.value_or(TimeSource::TextFrame));
    }
    state.lastStamp = lastStamp;
    state.lastStampSource = lastSource;
    clear();
    return state.beacons.beaconCount() - before;
}

void LiveAppender::clear() {
    m_pieces.clear();
    m_lastDated = false;
    m_pending = 0;
}

} // namespace vesk
