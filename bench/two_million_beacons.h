#pragma once

#include "kiss_writer.h"
#include "log_reader.h"

namespace vesk::bench {

/// Two million beacons (200,000 passes of 10) read through the reader once, as one log.
inline const DecodeState& twoMillionBeacons() {
    static const DecodeState state = [] {
        DecodeState s;
        testing::decodeLogBytes(testing::syntheticLog(200'000, 10, 1, 3), s);
        s.beacons.recordLog("/var/lib/vesk/logs/vesk-2021-03-01.kss", 1);
        return s;
    }();
    return state;
}

} // namespace vesk::bench
