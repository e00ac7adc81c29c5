#pragma once

// Fills a store the way the log reader does, from frames made in the test.

#include "kiss_writer.h"
#include "log_reader.h"

#include <string_view>

namespace vesk::testing {

class ChartStoreBuilder {
public:
    /// Queues a beacon whose channel bytes are all `b`, after a timestamp frame `stamp` (none
    /// when empty, so the beacon keeps the time before it).
    void add(std::uint8_t b, std::string_view stamp) {
        if (!stamp.empty())
            appendKiss(m_pending, textFrame(stamp));
        appendKiss(m_pending, beaconFrame({b, b, b, b, b, b, b, b, b}));
    }
    /// Decodes the queued frames into the store, after the beacons already there.
    BeaconList& flush() {
        decodeLogBytes(m_pending, m_state);
        m_pending.clear();
        return m_state.beacons;
    }
    BeaconList& beacons() { return m_state.beacons; }
    void clear() { m_state = DecodeState(); }

private:
    Bytes m_pending;
    DecodeState m_state;
};

} // namespace vesk::testing
