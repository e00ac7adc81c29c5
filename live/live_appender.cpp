#include "live_appender.h"

#include "frame_recorder.h"

#include <cassert>

namespace vesk {

void LiveAppender::add(FrameBytes beacon, std::string_view stamp) {
    assert(isBeaconFrame(beacon));
    if (stamp.empty() ? m_pieces.empty() || m_lastDated : m_pieces.empty())
        m_pieces.push_back({stamp.empty(), {}});
    m_lastDated = !stamp.empty();
    Piece& piece = m_pieces.back();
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
    ReadTuning tuning;
    tuning.threads = 1;
    for (const Piece& piece : m_pieces) {
        if (piece.undated)
            state.lastStamp.clear();
        decodeLogBytes(piece.bytes, state, {}, tuning);
    }
    state.lastStamp = lastStamp;
    clear();
    return state.beacons.beaconCount() - before;
}

void LiveAppender::clear() {
    m_pieces.clear();
    m_lastDated = false;
    m_pending = 0;
}

} // namespace vesk
