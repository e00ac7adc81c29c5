#pragma once

#include "kiss_reader.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

/// Gathers live beacons and appends them to a store through the log reader, the store's one
/// way in: each beacon goes in as its time frame and its frame, so it is stored exactly as the
/// recording read back would store it. The reader's lastStamp is left as it was.
class LiveAppender {
public:
    /// `stamp`: the beacon's time as the live decoder gave it, from `source`; empty for none.
    void add(FrameBytes beacon, std::string_view stamp, TimeSource source = TimeSource::TextFrame);
    bool empty() const { return m_pieces.empty(); }
    std::size_t pending() const { return m_pending; }
    /// Appends what was gathered to `state` and forgets it; returns how many beacons it added.
    int appendTo(DecodeState& state);
    void clear();

private:
    // An undated beacon must not take the time of a beacon before it: one that follows a dated
    // beacon begins a piece decoded with no time.
    // The times of one piece come from one source (a time frame or the clock).
    struct Piece {
        bool undated = false;
        std::vector<std::uint8_t> bytes;
        std::optional<TimeSource> source; // of its dated beacons, once it has one
    };
    std::vector<Piece> m_pieces;
    bool m_lastDated = false; // the beacon added last had a time
    std::size_t m_pending = 0;
};

} // namespace vesk
