#pragma once

// Builds KISS logs for tests, benchmarks and fuzz seeds.

#include "frame_kind.h"
#include "log_reader.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace vesk::testing {

using Bytes = std::vector<std::uint8_t>;

/// A 48-byte beacon frame (unescaped, command byte first) with the given channel bytes;
/// callsigns are padded with spaces to six characters and shifted left by one bit.
inline Bytes beaconFrame(const std::array<std::uint8_t, channelCount>& channelBytes,
                         std::string_view destination = "CQ", std::string_view source = "AB1CDE",
                         std::uint8_t command = 0x00) {
    Bytes frame(beaconFrameLength, 0);
    frame[0] = command;
    for (int i = 0; i < callsignLength; ++i) {
        const auto d = i < static_cast<int>(destination.size()) ? destination[i] : ' ';
        const auto s = i < static_cast<int>(source.size()) ? source[i] : ' ';
        frame[1 + i] = static_cast<std::uint8_t>(d << 1);
        frame[8 + i] = static_cast<std::uint8_t>(s << 1);
    }
    frame[7] = 0x60;
    frame[14] = 0x61;
    frame[15] = 0x03; // UI frame
    frame[16] = 0xF0; // no layer 3
    for (std::size_t i = 17; i < beaconMarkerPosition - 1; ++i)
        frame[i] = static_cast<std::uint8_t>('A' + i % 26);
    frame[beaconMarkerPosition - 1] = beaconMarker;
    for (int c = 0; c < channelCount; ++c)
        frame[ChannelTable[c].framePosition - 1] = channelBytes[c];
    frame[45] = 0x11;
    frame[46] = 0x22;
    frame[47] = 0x33;
    return frame;
}

/// A text timestamp frame.
inline Bytes textFrame(std::string_view text, std::uint8_t command = 0x00) {
    Bytes frame(1 + text.size());
    frame[0] = command;
    std::copy(text.begin(), text.end(), frame.begin() + 1);
    return frame;
}

/// Beacon `i`: its channel bytes 1 to 7 are all i (mod 256), 0 and 8 are 0.
inline Bytes numberedBeacon(int i) {
    const auto b = static_cast<std::uint8_t>(i);
    return beaconFrame({0, b, b, b, b, b, b, b, 0});
}

/// A binary time frame: UNIX milliseconds, big-endian.
inline Bytes binaryTimeFrame(std::int64_t unixMillis) {
    Bytes frame{binaryTimeCommand};
    for (int shift = 56; shift >= 0; shift -= 8)
        frame.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(unixMillis) >> shift));
    return frame;
}

/// Escapes `frame` and appends it to `log` as FEND, frame, FEND.
inline void appendKiss(Bytes& log, std::span<const std::uint8_t> frame) {
    log.push_back(FEND);
    for (const std::uint8_t b : frame) {
        if (b == FEND) {
            log.push_back(FESC);
            log.push_back(TFEND);
        } else if (b == FESC) {
            log.push_back(FESC);
            log.push_back(TFESC);
        } else {
            log.push_back(b);
        }
    }
    log.push_back(FEND);
}

/// An observer that keeps the frames it is handed.
inline FrameObserver collectFrames(std::vector<Bytes>& frames) {
    return [&frames](const KissFrame& frame) {
        frames.emplace_back(frame.bytes.begin(), frame.bytes.end());
    };
}

/// Decodes a log held in memory into `state` as the reader decodes a file's bytes (without
/// recording a log in the store).
inline LogStats decodeLogBytes(std::span<const std::uint8_t> bytes, DecodeState& state,
                               const FrameObserver& onFrame = {}) {
    LogDecoder decoder(onFrame ? &onFrame : nullptr);
    decoder.feed(bytes);
    decoder.finish();
    decoder.appendTo(state);
    return decoder.stats();
}

/// A log of the given frames.
inline Bytes kissLog(std::initializer_list<Bytes> frames) {
    Bytes log;
    for (const Bytes& f : frames)
        appendKiss(log, f);
    return log;
}

/// A log of `passes` passes 90 minutes apart, each of `beaconsPerPass` beacons with varied
/// values, every one after a timestamp frame, then `otherPerPass` unrelated AX.25 frames:
/// a realistic mix for benchmarks and samples.
inline Bytes syntheticLog(int passes, int beaconsPerPass, std::uint32_t seed = 1,
                          int otherPerPass = 1) {
    Bytes log;
    std::uint32_t state = seed;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<std::uint8_t>(state >> 24);
    };
    constexpr std::int64_t start = 1'614'556'800; // 2021-03-01 00:00:00 UTC
    for (int p = 0; p < passes; ++p) {
        for (int b = 0; b < beaconsPerPass; ++b) {
            const std::int64_t seconds = start + std::int64_t{p} * 5400 + std::int64_t{b} * 10;
            appendKiss(log, textFrame(formatUtc(seconds * 1000).value_or("")));
            std::array<std::uint8_t, channelCount> bytes{};
            bytes[0] = next() & 1;
            for (int c = 1; c < 8; ++c)
                bytes[c] = next();
            constexpr std::uint8_t modes[] = {0, 1, 2, 3, 4, 17, 18, 19, 32};
            bytes[8] = modes[next() % 9];
            appendKiss(log, beaconFrame(bytes, "CQ", "VE5K"));
        }
        for (int o = 0; o < otherPerPass; ++o)
            appendKiss(log,
                       textFrame(std::string_view("\x82\xa0\xa4\xa6\x40\x40\x60\x03\xf0hello")));
    }
    return log;
}

} // namespace vesk::testing
