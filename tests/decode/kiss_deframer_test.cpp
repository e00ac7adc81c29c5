#include "kiss.h"
#include "kiss_writer.h"
#include "reference_reader.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using testing::Bytes;

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

/// What a deframer cut from a stream fed in blocks of `block` bytes (0: at once).
struct Cut {
    std::vector<Bytes> frames; // as handed on: whole, or the first bytes held
    std::vector<std::uint64_t> lengths;
    std::uint64_t badEscapes = 0, dropped = 0;
    bool unterminated = false;
    bool operator==(const Cut&) const = default;
};

Cut deframe(const Bytes& stream, std::size_t block = 0, std::size_t holdLimit = 0) {
    Cut cut;
    KissDeframer deframer(holdLimit);
    const auto keep = [&cut](const KissFrame& f) {
        EXPECT_GT(f.length, 0u);
        cut.frames.emplace_back(f.bytes.begin(), f.bytes.end());
        cut.lengths.push_back(f.length);
    };
    const std::span<const std::uint8_t> all(stream);
    const std::size_t step = block == 0 ? std::max<std::size_t>(stream.size(), 1) : block;
    for (std::size_t i = 0; i < stream.size(); i += step)
        deframer.feed(all.subspan(i, std::min(step, stream.size() - i)), keep);
    deframer.finish(keep);
    cut.badEscapes = deframer.badEscapes();
    cut.dropped = deframer.bytesBeforeFirstFend();
    cut.unterminated = deframer.unterminatedLastFrame();
    return cut;
}

/// The reference's reading of the same stream, as a deframer holding every frame whole cuts it.
Cut referenceCut(const Bytes& stream) {
    const testing::ReferenceLog r = testing::referenceRead(stream);
    Cut cut;
    cut.frames = r.frames;
    for (const Bytes& f : r.frames)
        cut.lengths.push_back(f.size());
    cut.badEscapes = r.badEscapes;
    cut.dropped = r.bytesBeforeFirstFend;
    cut.unterminated = r.unterminated;
    return cut;
}

TEST(KissDeframer, UnescapesAsItStands) {
    struct Case {
        const char* what;
        Bytes raw;      // between two FENDs
        Bytes expected; // the frame handed on
        std::uint64_t badEscapes;
    };
    const Case cases[] = {
        {"TFEND", {0x00, FESC, TFEND, 0x01}, {0x00, FEND, 0x01}, 0},
        {"TFESC then a plain DC", {0x00, FESC, TFESC, TFEND}, {0x00, FESC, TFEND}, 0},
        {"FESC before another byte", {0x00, FESC, 0x41, 0x42}, {0x00, FESC, 0x41, 0x42}, 1},
        {"the byte after a bad FESC is not an escape",
         {0x00, FESC, FESC, TFEND},
         {0x00, FESC, FESC, TFEND},
         1},
        {"FESC last", {0x00, 0x41, FESC}, {0x00, 0x41, FESC}, 1},
        {"escapes side by side", {FESC, TFEND, FESC, TFESC, FESC, TFEND}, {FEND, FESC, FEND}, 0},
    };
    for (const Case& c : cases) {
        // Plain bytes around it put the escape at every place of a word, and before the last
        // bytes of the frame (a FESC last then has a plain byte after it: passed through).
        for (std::size_t before = 0; before <= 9; ++before) {
            for (const std::size_t after : {0, 1, 8}) {
                const Bytes pad(9, 'x');
                const auto padded = [&](const Bytes& middle) {
                    return cat({Bytes(pad.begin(), pad.begin() + before), middle,
                                Bytes(pad.begin(), pad.begin() + after)});
                };
                const Bytes stream = cat({{FEND}, padded(c.raw), {FEND}});
                for (const std::size_t block : {0, 1, 2, 3}) {
                    SCOPED_TRACE(::testing::Message() << c.what << ", " << before << " before, "
                                                      << after << " after, blocks of " << block);
                    const Cut cut = deframe(stream, block);
                    ASSERT_EQ(cut.frames, std::vector<Bytes>{padded(c.expected)});
                    EXPECT_EQ(cut.badEscapes, c.badEscapes);
                    EXPECT_EQ(cut, referenceCut(stream));
                }
            }
        }
    }
}

TEST(KissDeframer, FramingLosesNoFrame) {
    const Bytes a{0x00, 'a'}, b{0x00, 'b'};
    struct Case {
        const char* what;
        Bytes stream;
        std::vector<Bytes> frames;
        std::uint64_t dropped;
        bool unterminated;
    };
    const Case cases[] = {
        {"shared FEND", cat({{FEND}, a, {FEND}, b, {FEND}}), {a, b}, 0, false},
        {"noise before the first FEND", cat({{'x', 'y', 'z', FEND}, a, {FEND}}), {a}, 3, false},
        {"empty frames", cat({{FEND, FEND, FEND}, a, {FEND, FEND, FEND}}), {a}, 0, false},
        {"command byte only", {FEND, 0x00, FEND}, {{0x00}}, 0, false},
        {"no closing FEND", cat({{FEND}, a, {FEND}, b}), {a, b}, 0, true},
        {"a lone FESC without closing FEND", {FEND, FESC}, {{FESC}}, 0, true},
        {"lone FEND at the end", cat({{FEND}, a, {FEND, FEND}}), {a}, 0, false},
        {"no FEND at all", {'a', 'b', FESC}, {}, 3, false},
        {"FENDs alone", {FEND, FEND}, {}, 0, false},
        {"nothing", {}, {}, 0, false},
    };
    for (const Case& c : cases) {
        for (const std::size_t block : {0, 1, 2}) {
            SCOPED_TRACE(::testing::Message() << c.what << ", blocks of " << block);
            const Cut cut = deframe(c.stream, block);
            EXPECT_EQ(cut.frames, c.frames);
            EXPECT_EQ(cut.dropped, c.dropped);
            EXPECT_EQ(cut.unterminated, c.unterminated);
            EXPECT_EQ(cut, referenceCut(c.stream));
        }
    }
}

/// Noise, passes of time frames and beacons, an escaped beacon, a frame longer than a
/// deframer holds with an escape across the end of the held part and a bad one after it, and
/// a last frame without its closing FEND that holds a bad escape.
Bytes mixedStream() {
    Bytes log = cat({{'n', 'o', 'i', 's', 'e'}, testing::syntheticLog(3, 4)});
    Bytes escaped = testing::beaconFrame({1, 2, 3, FEND, FESC, 6, 7, 8, 9});
    testing::appendKiss(log, escaped);
    Bytes longFrame(frameHoldLimit + 70, 'x');
    longFrame[frameHoldLimit - 1] = FESC;
    longFrame[frameHoldLimit] = TFESC;
    longFrame[frameHoldLimit + 3] = FESC;
    log.push_back(FEND);
    log.insert(log.end(), longFrame.begin(), longFrame.end());
    log.insert(log.end(), {FEND, 0x00, FESC, 0x41, FESC, TFEND, 'x'});
    return log;
}

TEST(KissDeframer, CutsTheSameFramesWhateverTheBlocks) {
    const Bytes stream = mixedStream();
    const Cut expected = referenceCut(stream);
    ASSERT_EQ(expected.frames.size(), 3u * (2 * 4 + 1) + 3);
    ASSERT_EQ(expected.badEscapes, 2u);
    for (std::size_t block = 0; block < 70; ++block) {
        SCOPED_TRACE(block);
        ASSERT_EQ(deframe(stream, block), expected);
    }
}

TEST(KissDeframer, HandsOnTheFirstBytesAndTheLengthOfAFrameLongerThanItHolds) {
    const Bytes stream = mixedStream();
    const Cut whole = referenceCut(stream);
    for (const std::size_t holdLimit : {std::size_t{48}, frameHoldLimit}) {
        Cut expected = whole;
        for (Bytes& f : expected.frames)
            f.resize(std::min(f.size(), holdLimit));
        for (const std::size_t block : {0, 1, 7, 64}) {
            SCOPED_TRACE(::testing::Message() << "hold " << holdLimit << ", blocks of " << block);
            EXPECT_EQ(deframe(stream, block, holdLimit), expected);
        }
    }
}

TEST(KissDeframer, TakesAnEmptyBlockAsNothing) {
    KissDeframer deframer;
    std::vector<Bytes> frames;
    const auto keep = [&frames](const KissFrame& f) {
        frames.emplace_back(f.bytes.begin(), f.bytes.end());
    };
    const std::span<const std::uint8_t> none; // no data at all
    deframer.feed(none, keep);
    deframer.feed(Bytes{'x', FEND, 0x00, FESC}, keep);
    deframer.feed(none, keep);
    deframer.feed(Bytes{TFEND, FEND}, keep);
    deframer.feed(none, keep);
    deframer.finish(keep);
    EXPECT_EQ(frames, (std::vector<Bytes>{{0x00, FEND}}));
    EXPECT_EQ(deframer.bytesBeforeFirstFend(), 1u);
}

TEST(KissDeframer, ARestartedStreamBeginsAfresh) {
    // As a reconnected server's bytes do: the frame under way is forgotten, and bytes before
    // the new stream's first FEND belong to no frame.
    KissDeframer deframer;
    std::vector<Bytes> frames;
    const auto keep = [&frames](const KissFrame& f) {
        frames.emplace_back(f.bytes.begin(), f.bytes.end());
    };
    deframer.feed(Bytes{'x', FEND, 0x00, 'a', FEND, 0x00, 'b', FESC}, keep);
    deframer.restart();
    deframer.feed(Bytes{TFEND, 'z', FEND, 0x00, 'c', FEND, 0x00}, keep);
    deframer.restart();
    deframer.finish(keep);
    EXPECT_EQ(frames, (std::vector<Bytes>{{0x00, 'a'}, {0x00, 'c'}}));
    EXPECT_EQ(deframer.bytesBeforeFirstFend(), 3u);
    EXPECT_EQ(deframer.badEscapes(), 0u);
    EXPECT_FALSE(deframer.unterminatedLastFrame());
}

} // namespace
} // namespace vesk
