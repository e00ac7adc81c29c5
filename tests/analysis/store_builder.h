#pragma once

// Small stores for the analysis tests, built through the log reader: beacons with times,
// split into logs.

#include "kiss_writer.h"
#include "log_reader.h"
#include "reception_time.h"

#include <string>

namespace vesk::testing {

class StoreBuilder {
public:
    /// Adds a beacon with channel bytes `bytes`, dated `stamp` ("" for none) through a time
    /// frame of `source` (text or binary).
    StoreBuilder& beacon(const std::array<std::uint8_t, channelCount>& bytes,
                         std::string_view stamp, TimeSource source = TimeSource::TextFrame,
                         std::string_view call = "VE5K") {
        return frame(beaconFrame(bytes, "CQ", call), stamp, source);
    }
    /// The same with a whole frame.
    StoreBuilder& frame(const Bytes& frame, std::string_view stamp,
                        TimeSource source = TimeSource::TextFrame) {
        if (stamp != m_stamp || source != m_source) {
            if (stamp.empty()) {
                decodePending();
                state.lastStamp = Stamp();
                state.lastStampSource = TimeSource::None;
            } else if (source == TimeSource::BinaryFrame) {
                appendKiss(m_log, binaryTimeFrame(parseUtc(stamp).value() * 1000));
            } else {
                appendKiss(m_log, textFrame(stamp));
            }
            m_stamp = std::string(stamp);
            m_source = source;
        }
        appendKiss(m_log, frame);
        return *this;
    }
    /// Ends the log: its beacons are recorded as read from `path`.
    StoreBuilder& log(const std::string& path) {
        decodePending();
        state.beacons.recordLog(path, m_first);
        m_first = state.beacons.beaconCount() + 1;
        return *this;
    }

    DecodeState state;

private:
    void decodePending() {
        decodeLogBytes(m_log, state);
        m_log.clear();
    }

    Bytes m_log;
    std::string m_stamp;
    TimeSource m_source = TimeSource::None;
    int m_first = 1;
};

/// "2021-03-01 00:00:00" plus `seconds`.
inline std::string stampAt(std::int64_t seconds) {
    return formatUtc((1'614'556'800 + seconds) * 1000).value();
}

} // namespace vesk::testing
