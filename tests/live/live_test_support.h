#pragma once

#include "kiss_writer.h"
#include "temp_folder.h"
#include "wait_until.h"

#include <cstdint>

namespace vesk::testing {

/// The clock the live tests give the decoder: 2023-11-14 22:13:20.123 UTC.
inline constexpr std::int64_t clockMillis = 1'700'000'000'123;

/// A beacon whose channel bytes 1 to 7 are all `b`.
inline Bytes beaconWith(std::uint8_t b) {
    return beaconFrame({0, b, b, b, b, b, b, b, 0});
}

inline Bytes kissFrames(std::initializer_list<Bytes> frames) {
    Bytes log;
    for (const Bytes& f : frames)
        appendKiss(log, f);
    return log;
}

} // namespace vesk::testing
