// libFuzzer target: arbitrary bytes read as a log every way the program reads one (decoded at
// once and in pieces, read as a file, now and then one large enough to be read in pieces side
// by side, and cut live), each against the reference reader.

#include "kiss_writer.h"
#include "live_decoder.h"
#include "log_reader.h"
#include "reference_compare.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

using vesk::testing::ReferenceLog;
using Bytes = std::vector<std::uint8_t>;

/// The reader's pieces (log_reader.cpp): a file larger than this is read side by side.
constexpr std::size_t pieceBytes = std::size_t{2} << 20;

void check(const std::string& difference, const char* read) {
    if (difference.empty())
        return;
    std::fprintf(stderr, "%s: %s\n", read, difference.c_str());
    std::abort();
}

/// Sizes for feeding the input in pieces, taken from the input itself.
class Sizes {
public:
    explicit Sizes(std::span<const std::uint8_t> input) : m_input(input) {}
    std::size_t next(std::size_t left) {
        const std::size_t n = m_input.empty() ? 1 : 1 + m_input[m_at++ % m_input.size()] % 97;
        return std::min(n, left);
    }

private:
    std::span<const std::uint8_t> m_input;
    std::size_t m_at = 0;
};

void decodeAtOnce(std::span<const std::uint8_t> log, const ReferenceLog& expected) {
    vesk::DecodeState state;
    const vesk::LogStats stats = vesk::testing::decodeLogBytes(log, state);
    check(vesk::testing::readDifference(state, 1, stats, expected), "at once");

    std::vector<Bytes> frames;
    vesk::DecodeState observed;
    vesk::testing::decodeLogBytes(log, observed, vesk::testing::collectFrames(frames));
    if (frames != expected.frames)
        check("other frames", "observed");
}

void decodeInPieces(std::span<const std::uint8_t> log, const ReferenceLog& expected) {
    vesk::DecodeState state;
    vesk::LogDecoder decoder;
    Sizes sizes(log);
    for (std::size_t i = 0; i < log.size();) {
        const std::size_t n = sizes.next(log.size() - i);
        decoder.feed(log.subspan(i, n));
        if (n % 2) // now and then, as the reader does after a block
            decoder.appendTo(state);
        i += n;
    }
    decoder.finish();
    decoder.appendTo(state);
    check(vesk::testing::readDifference(state, 1, decoder.stats(), expected), "in pieces");
}

/// A file in memory, which readLogFile opens by its path like any regular file.
struct MemoryFile {
    int fd = ::memfd_create("fuzz-log", 0);
    std::string path = "/proc/self/fd/" + std::to_string(fd);
};

void readAsFile(std::span<const std::uint8_t> bytes, const ReferenceLog& expected) {
    static const MemoryFile file;
    if (file.fd < 0 || ::ftruncate(file.fd, 0) != 0 ||
        ::pwrite(file.fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        std::abort();
    std::atomic<std::uint64_t> bytesRead = 0;
    vesk::ReadOptions options;
    options.bytesRead = &bytesRead;
    vesk::DecodeState state;
    const vesk::LogStats stats = vesk::readLogFile(file.path, state, options);
    check(vesk::testing::readDifference(state, 1, stats, expected),
          bytes.size() > pieceBytes ? "as a file in pieces" : "as a file");
    if (bytesRead != bytes.size())
        check("bytesRead " + std::to_string(bytesRead), "as a file");
}

void cutLive(std::span<const std::uint8_t> log, const ReferenceLog& expected) {
    std::vector<Bytes> frames;
    std::vector<vesk::testing::ReferenceBeacon> beacons;
    vesk::LiveDecoder live([] { return std::int64_t{1'700'000'000'000}; },
                           {[&frames](const vesk::ReceivedFrame& f) {
                                frames.emplace_back(f.frame.begin(), f.frame.end());
                            },
                            [&beacons](const vesk::StoredBeacon& b) {
                                beacons.push_back(vesk::testing::asReference(b));
                            }});
    live.setTimeRule(vesk::TimeRule::Log);
    Sizes sizes(log);
    for (std::size_t i = 0; i < log.size();) {
        const std::size_t n = sizes.next(log.size() - i);
        live.feed(log.subspan(i, n));
        i += n;
    }
    if (frames != vesk::testing::liveFrames(expected, vesk::frameHoldLimit))
        check("other frames", "live");
    check(vesk::testing::beaconDifference(beacons, vesk::testing::liveBeacons(expected)), "live");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> log(data, size);
    const ReferenceLog expected = vesk::testing::referenceRead(log);
    decodeAtOnce(log, expected);
    decodeInPieces(log, expected);
    readAsFile(log, expected);
    cutLive(log, expected);

    // One input in 1024 (a read of it takes a good part of a second here): the input repeated past
    // a piece's size, from a point of its own, so that the pieces' boundaries fall anywhere in it.
    std::uint32_t hash = 2166136261u;
    for (const std::uint8_t b : log)
        hash = (hash ^ b) * 16777619u;
    if (size > 0 && hash % 1024 == 0) {
        Bytes big(log.begin() + static_cast<std::ptrdiff_t>(hash / 1024 % size), log.end());
        while (big.size() <= pieceBytes)
            big.insert(big.end(), log.begin(), log.end());
        readAsFile(big, vesk::testing::referenceRead(big));
    }
    return 0;
}
