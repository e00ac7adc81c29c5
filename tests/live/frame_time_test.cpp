#include "kiss_writer.h"
#include "live_decoder.h"
#include "live_test_support.h"

#include <gtest/gtest.h>
#include <string>

namespace vesk {
namespace {

using testing::appendKiss;
using testing::beaconFrame;
using testing::binaryTimeFrame;
using testing::Bytes;
using testing::clockMillis;
using testing::textFrame;

// Every frame handed on carries the time that dates it, and a beacon is decoded with that
// time: sharing sends the time the store shows.
TEST(LiveFrameTime, EachFrameCarriesTheTimeItsBeaconIsDecodedWith) {
    const Bytes beacon = beaconFrame({1, 2, 3, 4, 5, 6, 7, 8, 9});
    const Bytes other = {0x00, 0x82, 0xa0, 'h', 'i'};
    struct Case {
        const char* name;
        std::vector<Bytes> frames;
        TimeRule rule;
        // Per frame: its time's text and milliseconds ("" for none), and its source.
        std::vector<std::tuple<std::string, int, TimeSource>> expected;
    };
    const Case cases[] = {
        {"the clock",
         {beacon, other},
         TimeRule::Live,
         {{"2023-11-14 22:13:20", 123, TimeSource::LiveClock},
          {"2023-11-14 22:13:20", 123, TimeSource::LiveClock}}},
        {"a text time just before",
         {textFrame("2016-09-08 10:11:12"), beacon, beacon},
         TimeRule::Live,
         {{"", 0, TimeSource::None},
          {"2016-09-08 10:11:12", 0, TimeSource::TextFrame},
          {"2023-11-14 22:13:20", 123, TimeSource::LiveClock}}},
        {"a binary time just before another frame",
         {binaryTimeFrame(1'473'329'472'250), other},
         TimeRule::Live,
         {{"", 0, TimeSource::None}, {"2016-09-08 10:11:12", 250, TimeSource::BinaryFrame}}},
        {"the log's rule",
         {textFrame("2016-09-08 10:11:12"), other, beacon, beacon},
         TimeRule::Log,
         {{"", 0, TimeSource::None},
          {"2016-09-08 10:11:12", 0, TimeSource::TextFrame},
          {"2016-09-08 10:11:12", 0, TimeSource::TextFrame},
          {"2016-09-08 10:11:12", 0, TimeSource::TextFrame}}},
        {"the log's rule before any time", {beacon}, TimeRule::Log, {{"", 0, TimeSource::None}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ReceivedFrame> frames;
        std::vector<StoredBeacon> beacons;
        LiveDecoder decoder([] { return clockMillis; },
                            {[&](const ReceivedFrame& f) { frames.push_back(f); },
                             [&](const StoredBeacon& b) {
                                 beacons.push_back(b);
                             }});
        decoder.setTimeRule(c.rule);
        Bytes stream;
        for (const Bytes& f : c.frames)
            appendKiss(stream, f);
        decoder.feed(stream);
        ASSERT_EQ(frames.size(), c.expected.size());
        std::size_t beacon = 0;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& [text, millis, source] = c.expected[i];
            EXPECT_EQ(frames[i].time.text().str(), text);
            EXPECT_EQ(frames[i].time.millisecond(), millis);
            EXPECT_EQ(frames[i].timeSource, source);
            if (frames[i].kind == FrameKind::Beacon) {
                ASSERT_LT(beacon, beacons.size());
                EXPECT_EQ(beacons[beacon].stamp, frames[i].time);
                EXPECT_EQ(beacons[beacon].timeSource, frames[i].timeSource);
                ++beacon;
            }
        }
        EXPECT_EQ(beacon, beacons.size());
    }
}

} // namespace
} // namespace vesk
