#pragma once

// Compares what the reader and the live decoder made of a log with what the reference reader
// made of the same bytes. Each check returns the first difference in words, or "" when they
// agree, so that tests and the fuzzer can both use it.

#include "beacon_store.h"
#include "log_reader.h"
#include "reference_reader.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace vesk::testing {

inline std::string referenceSourceName(TimeSource source) {
    switch (source) {
    case TimeSource::TextFrame:
        return "text";
    case TimeSource::BinaryFrame:
        return "binary";
    case TimeSource::LiveClock:
        return "live";
    case TimeSource::RecordingStart: // no log read gives these: the reference never expects them
    case TimeSource::RecordingName:
    case TimeSource::RecordingModified:
        return "recording";
    case TimeSource::None:
        break;
    }
    return "none";
}

/// A stored beacon in the reference's terms.
inline ReferenceBeacon asReference(const StoredBeacon& stored) {
    ReferenceBeacon b;
    b.channelBytes = stored.channelBytes;
    b.path.assign(stored.callsigns.data(), callsignLength);
    b.path += " -> ";
    b.path.append(stored.callsigns.data() + callsignLength, callsignLength);
    b.stamp = stored.stamp.text().str();
    b.timeSource = referenceSourceName(stored.timeSource);
    b.seconds = stored.stamp.seconds();
    return b;
}

inline std::string describe(const ReferenceBeacon& b) {
    std::ostringstream out;
    out << "{path '" << b.path << "', stamp '" << b.stamp << "', " << b.timeSource << ", time ";
    if (b.seconds)
        out << *b.seconds;
    else
        out << "none";
    out << ", channels";
    for (const std::uint8_t c : b.channelBytes)
        out << ' ' << int(c);
    out << '}';
    return out.str();
}

/// The first difference between two lists of beacons.
inline std::string beaconDifference(const std::vector<ReferenceBeacon>& got,
                                    const std::vector<ReferenceBeacon>& expected) {
    for (std::size_t i = 0; i < got.size() && i < expected.size(); ++i)
        if (!(got[i] == expected[i]))
            return "beacon " + std::to_string(i + 1) + " is " + describe(got[i]) + ", not " +
                   describe(expected[i]);
    if (got.size() != expected.size())
        return std::to_string(got.size()) + " beacons, not " + std::to_string(expected.size());
    return {};
}

/// The beacons of the store from position `first` on, `count` of them (-1: to the last), in
/// the reference's terms.
inline std::vector<ReferenceBeacon> storedBeacons(const BeaconList& beacons, int first = 1,
                                                  int count = -1) {
    const int last =
        count < 0 ? beacons.beaconCount() : std::min(beacons.beaconCount(), first + count - 1);
    std::vector<ReferenceBeacon> out;
    for (int k = first; k <= last; ++k)
        out.push_back(asReference(beacons.beacon(k).stored()));
    return out;
}

/// The first difference between the counts of a read and the reference's.
inline std::string statsDifference(const LogStats& s, const ReferenceLog& r) {
    std::string firstStamp, lastStamp; // of the first and the last beacon with a time
    for (const ReferenceBeacon& b : r.beacons) {
        if (!b.seconds)
            continue;
        if (firstStamp.empty())
            firstStamp = b.stamp;
        lastStamp = b.stamp;
    }
    std::ostringstream out;
    const auto check = [&out](const char* what, const auto& got, const auto& expected) {
        if (got != expected && out.tellp() == 0)
            out << what << " " << got << ", not " << expected;
    };
    check("frames", s.frames, r.frames.size());
    check("text times", s.textTimestamps, r.textTimes);
    check("binary times", s.binaryTimestamps, r.binaryTimes);
    check("beacons", s.beacons, r.beacons.size());
    check("other frames", s.otherFrames, r.others);
    check("near-misses", s.nearMisses, r.nearMisses);
    check("bad escapes", s.badEscapes, r.badEscapes);
    check("bytes before the first FEND", s.bytesBeforeFirstFend, r.bytesBeforeFirstFend);
    check("unterminated", s.unterminatedLastFrame, r.unterminated);
    check("beacons without a time", s.beaconsWithoutTime, r.beaconsWithoutTime);
    check("first stamp", s.firstStamp, firstStamp);
    check("last stamp", s.lastStamp, lastStamp);
    return out.str();
}

/// The first difference between the time a state carries on and the reference's.
inline std::string carriedDifference(const DecodeState& state, const ReferenceLog& r) {
    const std::string stamp = state.lastStamp.text().str();
    const std::string source =
        state.lastStamp.empty() ? "none" : referenceSourceName(state.lastStampSource);
    if (stamp != r.lastStamp || source != r.lastSource)
        return "carries '" + stamp + "' (" + source + "), not '" + r.lastStamp + "' (" +
               r.lastSource + ")";
    return {};
}

/// The first difference between a log read into `state` (its beacons from position `first` on)
/// with `stats`, and the reference's reading of it.
inline std::string readDifference(const DecodeState& state, int first, const LogStats& stats,
                                  const ReferenceLog& r) {
    std::string d = beaconDifference(storedBeacons(state.beacons, first), r.beacons);
    if (d.empty())
        d = statsDifference(stats, r);
    if (d.empty())
        d = carriedDifference(state, r);
    return d;
}

/// The frames a live decoder records of a log the reference read: not an empty data frame (a
/// keep-alive), not one longer than it holds, and not a last frame without its closing FEND (a
/// stream has no end).
inline std::vector<std::vector<std::uint8_t>> liveFrames(const ReferenceLog& r,
                                                         std::size_t holdLimit) {
    std::vector<std::vector<std::uint8_t>> frames = r.frames;
    if (r.unterminated)
        frames.pop_back();
    std::erase_if(frames, [holdLimit](const std::vector<std::uint8_t>& f) {
        return (f.size() == 1 && (f[0] & 0x0F) == 0) || f.size() > holdLimit;
    });
    return frames;
}

/// The beacons a live decoder dating as the log reader does hands on: the reference's but for
/// one in a last frame without its closing FEND.
inline std::vector<ReferenceBeacon> liveBeacons(const ReferenceLog& r) {
    std::vector<ReferenceBeacon> beacons = r.beacons;
    const auto& last = r.frames.empty() ? std::vector<std::uint8_t>() : r.frames.back();
    if (r.unterminated && last.size() == 48 && last[35] == 0xEE)
        beacons.pop_back();
    return beacons;
}

} // namespace vesk::testing
