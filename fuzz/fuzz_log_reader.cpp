// libFuzzer target: the log reader on arbitrary bytes, read in one pass, in small chunks and
// jobs side by side, through a pipe, with and without a store, beacons or stamps alone; and the
// live frame cutter beside it.

#include "kiss_reader.h"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <span>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Frames = std::vector<std::vector<std::uint8_t>>;

vesk::FrameObserver collect(Frames& frames) {
    return [&frames](const vesk::FramePiece& piece) {
        if (piece.bytes.empty() || piece.first() != (piece.offset == 0))
            std::abort(); // no empty piece is handed on
        if (piece.first())
            frames.emplace_back();
        frames.back().insert(frames.back().end(), piece.bytes.begin(), piece.bytes.end());
    };
}

/// Keeps the records a read without a store hands on, checking their positions.
class CheckingSink final : public vesk::BeaconSink {
public:
    std::vector<vesk::BeaconRecord> records;

    void prepare(std::size_t slotCount) override { m_batches.resize(slotCount); }
    void format(std::size_t slot, const vesk::BeaconList& batch, int firstPosition) override {
        m_batches[slot].first = firstPosition;
        m_batches[slot].second.clear();
        for (int k = 1; k <= batch.beaconCount(); ++k)
            m_batches[slot].second.push_back(batch.record(k));
    }
    void deliver(std::size_t slot) override {
        const auto& [first, batch] = m_batches[slot];
        if (!batch.empty() && first != static_cast<int>(records.size()) + 1)
            std::abort();
        records.insert(records.end(), batch.begin(), batch.end());
    }

private:
    std::vector<std::pair<int, std::vector<vesk::BeaconRecord>>> m_batches;
};

/// Keeps the stamps (and channel bytes) a read hands on to a sink that reads nothing else, one
/// a beacon.
class StampSink final : public vesk::BeaconSink {
public:
    std::vector<std::string> stamps;
    std::vector<vesk::ChannelBytes> channels;

    void prepare(std::size_t slotCount) override {
        m_batches.resize(slotCount);
        m_channels.resize(slotCount);
    }
    void format(std::size_t, const vesk::BeaconList&, int) override { std::abort(); }
    bool needsBeacons() const override { return false; }
    bool needsChannels() const override { return true; }
    void formatStamps(std::size_t slot, const vesk::StampBatch& batch, int firstPosition) override {
        auto& [first, kept] = m_batches[slot];
        first = firstPosition;
        m_channels[slot].assign(batch.channels.begin(), batch.channels.end());
        kept.assign(batch.leading, std::string(batch.leadingStamp));
        for (const vesk::StampBatch::Stretch& stretch : batch.stretches) {
            if (stretch.beacons == 0)
                std::abort();
            kept.insert(kept.end(), stretch.beacons,
                        std::string(stretch.stamp.data(), stretch.stamp.size()));
        }
    }
    void deliver(std::size_t slot) override {
        const auto& [first, kept] = m_batches[slot];
        if (!kept.empty() && first != static_cast<int>(stamps.size()) + 1)
            std::abort();
        stamps.insert(stamps.end(), kept.begin(), kept.end());
        if (m_channels[slot].size() != kept.size())
            std::abort();
        channels.insert(channels.end(), m_channels[slot].begin(), m_channels[slot].end());
    }

private:
    std::vector<std::pair<int, std::vector<std::string>>> m_batches;
    std::vector<std::vector<vesk::ChannelBytes>> m_channels;
};

bool sameRecord(const vesk::BeaconRecord& a, const vesk::BeaconRecord& b) {
    return a.values == b.values && a.path == b.path && a.stamp == b.stamp;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    // The first bytes pick a chunk and a job size, so frames get cut across both.
    const std::size_t chunk = 1 + data[0] % 64;
    const std::size_t job = chunk + data[1] % 200;
    const std::span<const std::uint8_t> log(data + 2, size - 2);

    vesk::DecodeState whole;
    Frames frames;
    const vesk::LogStats stats =
        vesk::decodeLogBytes(log, whole, collect(frames), {log.size() + 1, log.size() + 1, 1});
    if (stats.frames != frames.size() ||
        stats.beacons + stats.textTimestamps + stats.binaryTimestamps + stats.otherFrames !=
            frames.size() ||
        static_cast<std::uint64_t>(whole.beacons.beaconCount()) != stats.beacons)
        std::abort();
    for (int k = 1; k <= whole.beacons.beaconCount(); ++k) {
        if (whole.beacons.stamp(k).size() > vesk::stampLength ||
            whole.beacons.path(k).size() != vesk::pathLength)
            std::abort();
    }

    // In chunks, one after another: the same frames and counts.
    vesk::DecodeState chunked;
    Frames chunkedFrames;
    if (vesk::decodeLogBytes(log, chunked, collect(chunkedFrames), {chunk, job, 1}) != stats ||
        chunkedFrames != frames || chunked.lastStamp != whole.lastStamp)
        std::abort();

    // Jobs side by side must give the same store, and without a store the same beacons.
    vesk::DecodeState pieces;
    const vesk::LogStats piecesStats = vesk::decodeLogBytes(log, pieces, {}, {chunk, job, 3});
    vesk::ScanState scan;
    CheckingSink sink;
    const vesk::LogStats scanStats = vesk::scanLogBytes(log, scan, &sink, {}, {chunk, job, 3});
    if (piecesStats != stats || scanStats != stats || pieces.lastStamp != whole.lastStamp ||
        scan.lastStamp != whole.lastStamp || scan.beaconCount != whole.beacons.beaconCount() ||
        pieces.beacons.beaconCount() != whole.beacons.beaconCount() ||
        sink.records.size() != static_cast<std::size_t>(whole.beacons.beaconCount()))
        std::abort();
    for (int k = 1; k <= whole.beacons.beaconCount(); ++k) {
        const auto a = whole.beacons.record(k);
        const auto x = whole.beacons.beacon(k), y = pieces.beacons.beacon(k);
        if (!sameRecord(a, pieces.beacons.record(k)) || !sameRecord(a, sink.records[k - 1]) ||
            x.timeSource() != y.timeSource() || x.frameCheck() != y.frameCheck())
            std::abort();
    }

    // Through a pipe, read once in order: the same counts, store and frames. The input fits
    // in the pipe, so it is written whole before the read.
    int ends[2];
    if (log.size() <= 4096 && ::pipe2(ends, O_CLOEXEC) == 0) {
        const bool written =
            ::write(ends[1], log.data(), log.size()) == static_cast<ssize_t>(log.size());
        ::close(ends[1]);
        vesk::DecodeState piped;
        Frames pipedFrames;
        const vesk::LogStats pipedStats =
            written ? vesk::readLogFile("/proc/self/fd/" + std::to_string(ends[0]), piped,
                                        collect(pipedFrames), {chunk, job, 1})
                    : stats;
        ::close(ends[0]);
        if (written &&
            (pipedStats != stats || pipedFrames != frames || piped.lastStamp != whole.lastStamp ||
             piped.beacons.beaconCount() != whole.beacons.beaconCount()))
            std::abort();
        for (int k = 1; written && k <= whole.beacons.beaconCount(); ++k)
            if (!sameRecord(whole.beacons.record(k), piped.beacons.record(k)))
                std::abort();
    }

    // A sink of stamps alone gets each beacon's stamp as the store keeps it.
    vesk::ScanState stampScan;
    StampSink stampSink;
    if (vesk::scanLogBytes(log, stampScan, &stampSink, {}, {chunk, job, 3}) != stats ||
        stampSink.stamps.size() != static_cast<std::size_t>(whole.beacons.beaconCount()))
        std::abort();
    for (int k = 1; k <= whole.beacons.beaconCount(); ++k) {
        const auto i = static_cast<std::size_t>(k - 1);
        if (whole.beacons.stamp(k).str() != stampSink.stamps[i])
            std::abort();
        for (int c = 0; c < vesk::channelCount; ++c)
            if (whole.beacons.beacon(k).channelByte(c) !=
                stampSink.channels[i][static_cast<std::size_t>(c)])
                std::abort();
    }

    // The live cutter, fed in blocks, cuts the same frames.
    Frames live;
    const auto handler = [&live](vesk::FrameBytes f) {
        live.emplace_back(f.begin(), f.end());
    };
    vesk::BasicKissDeframer<decltype(handler)> deframer(handler);
    for (std::size_t i = 0; i < log.size(); i += chunk)
        deframer.feed(log.subspan(i, std::min(chunk, log.size() - i)));
    deframer.finish();
    if (live != frames || deframer.badEscapes() != stats.badEscapes ||
        deframer.bytesBeforeFirstFend() != stats.bytesBeforeFirstFend ||
        deframer.unterminatedLastFrame() != stats.unterminatedLastFrame)
        std::abort();
    return 0;
}
