// libFuzzer target: the log reader on arbitrary bytes, fed whole and in blocks.

#include "kiss_reader.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks a block size, so frames get cut across block boundaries.
    const std::size_t block = 1 + data[0] % 64;
    const std::span<const std::uint8_t> log(data + 1, size - 1);

    vesk::DecodeState whole;
    std::size_t frames = 0;
    const vesk::LogStats stats = vesk::decodeLogBytes(log, whole, [&frames](vesk::FrameBytes f) {
        if (f.empty())
            std::abort(); // empty frames are never handed on
        ++frames;
    });
    if (stats.frames != frames ||
        stats.beacons + stats.textTimestamps + stats.binaryTimestamps + stats.otherFrames !=
            frames ||
        static_cast<std::uint64_t>(whole.beacons.beaconCount()) != stats.beacons)
        std::abort();
    for (int k = 1; k <= whole.beacons.beaconCount(); ++k) {
        if (whole.beacons.stamp(k).size() > vesk::stampLength ||
            whole.beacons.path(k).size() != vesk::pathLength)
            std::abort();
    }

    // Blocks decoded in pieces side by side must give the same store.
    vesk::DecodeState pieces;
    const vesk::LogStats piecesStats = vesk::decodeLogBytes(log, pieces, {}, {block, 3, 1});
    if (piecesStats != stats || pieces.lastStamp != whole.lastStamp ||
        pieces.beacons.beaconCount() != whole.beacons.beaconCount())
        std::abort();
    for (int k = 1; k <= whole.beacons.beaconCount(); ++k) {
        const auto a = whole.beacons.record(k), b = pieces.beacons.record(k);
        const auto x = whole.beacons.beacon(k), y = pieces.beacons.beacon(k);
        if (a.values != b.values || a.path != b.path || a.stamp != b.stamp ||
            x.timeSource() != y.timeSource() || x.frameCheck() != y.frameCheck())
            std::abort();
    }

    std::vector<std::vector<std::uint8_t>> a, b;
    vesk::KissDeframer one([&a](vesk::FrameBytes f) { a.emplace_back(f.begin(), f.end()); });
    one.feed(log);
    one.finish();
    vesk::KissDeframer split([&b](vesk::FrameBytes f) { b.emplace_back(f.begin(), f.end()); });
    for (std::size_t i = 0; i < log.size(); i += block)
        split.feed(log.subspan(i, std::min(block, log.size() - i)));
    split.finish();
    if (a != b || one.badEscapes() != split.badEscapes() ||
        one.bytesBeforeFirstFend() != split.bytesBeforeFirstFend())
        std::abort();
    return 0;
}
