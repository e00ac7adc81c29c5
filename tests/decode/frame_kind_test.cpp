#include "frame_kind.h"
#include "kiss_writer.h"
#include "reference_reader.h"
#include "stamp_cases.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using testing::beaconFrame;
using testing::binaryTimeFrame;
using testing::Bytes;
using testing::textFrame;

const Bytes beacon = beaconFrame({0x01, 0x3C, 0x7F, 0x28, 0x50, 0x64, 0x68, 0x6C, 0x03});

Bytes withCommand(Bytes frame, std::uint8_t command) {
    frame[0] = command;
    return frame;
}

Bytes resized(Bytes frame, std::size_t size, std::uint8_t fill = 0x11) {
    frame.resize(size, fill);
    return frame;
}

Bytes marked(Bytes frame) {
    frame[beaconMarkerPosition - 1] = beaconMarker;
    return frame;
}

std::string_view kindName(FrameKind kind) {
    switch (kind) {
    case FrameKind::Beacon:
        return "beacon";
    case FrameKind::TextTime:
        return "text time";
    case FrameKind::BinaryTime:
        return "binary time";
    case FrameKind::NearMiss:
        return "near-miss";
    case FrameKind::Other:
        break;
    }
    return "other";
}

/// The kind the reference gives the frame, from its counts.
std::string_view referenceKind(const Bytes& frame) {
    const testing::ReferenceLog r = testing::referenceRead(testing::kissLog({frame}));
    return !r.beacons.empty()  ? "beacon"
           : r.textTimes > 0   ? "text time"
           : r.binaryTimes > 0 ? "binary time"
           : r.nearMisses > 0  ? "near-miss"
                               : "other";
}

TEST(ClassifyFrame, TellsEachKindAsTheRulesSay) {
    Bytes stampInCallsigns = beacon; // callsign bytes that look like a time
    const std::string_view date = "2016-01-01 00:00:00";
    std::copy(date.begin(), date.end(), stampInCallsigns.begin() + 1);
    const Bytes timeWithMarker = marked(resized(textFrame("2016-09-08 10:11:12"), 40, ' '));
    struct Case {
        const char* what;
        Bytes frame;
        std::string_view kind;
        std::string_view stamp; // of a time frame
        int millisecond = 0;
    };
    const Case cases[] = {
        {"beacon", beacon, "beacon", ""},
        {"beacon of port 1", withCommand(beacon, 0x10), "beacon", ""},
        {"beacon shape with a command frame's byte", withCommand(beacon, 0x06), "beacon", ""},
        {"beacon shape with the binary time's byte", withCommand(beacon, binaryTimeCommand),
         "beacon", ""},
        {"a beacon is never a time", stampInCallsigns, "beacon", ""},
        {"47 bytes with the marker", resized(beacon, 47), "near-miss", ""},
        {"49 bytes with the marker", resized(beacon, 49), "near-miss", ""},
        {"36 bytes with the marker", resized(beacon, 36), "near-miss", ""},
        {"35 bytes", resized(beacon, 35), "other", ""},
        {"48 bytes without the marker", resized(resized(beacon, 35), 48), "other", ""},
        {"text time", textFrame("2016-09-08 10:11:12"), "text time", "2016-09-08 10:11:12"},
        {"any command byte, text after it", textFrame("1999-12-31 23:59:59 UTC", 0x05), "text time",
         "1999-12-31 23:59:59"},
        {"the form, not the calendar", textFrame("9999-99-99 99:99:99"), "text time",
         "9999-99-99 99:99:99"},
        {"a time frame with the marker", timeWithMarker, "text time", "2016-09-08 10:11:12"},
        {"not at the start", textFrame(" 2016-09-08 10:11:12"), "other", ""},
        {"a letter for a digit", textFrame("2016-09-08 10:1a:12"), "other", ""},
        {"a slash for a dash", textFrame("2016/09-08 10:11:12"), "other", ""},
        {"binary time", binaryTimeFrame(1'616'000'000'123), "binary time", "2021-03-17 16:53:20",
         123},
        {"binary time before 1970", binaryTimeFrame(-1), "binary time", "1969-12-31 23:59:59", 999},
        {"binary time, the first of year 0", binaryTimeFrame(-62'167'219'200'000), "binary time",
         "0000-01-01 00:00:00"},
        {"binary time, the last of year 9999", binaryTimeFrame(253'402'300'799'999), "binary time",
         "9999-12-31 23:59:59", 999},
        {"binary time before year 0", binaryTimeFrame(-62'167'219'200'001), "other", ""},
        {"binary time after year 9999", binaryTimeFrame(253'402'300'800'000), "other", ""},
        {"binary time of the wrong length", resized(binaryTimeFrame(0), 8), "other", ""},
        {"binary time one byte long", resized(binaryTimeFrame(0), 10), "other", ""},
        {"binary time with another command byte", withCommand(binaryTimeFrame(0), 0x08), "other",
         ""},
        {"command byte alone", {0x00}, "other", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FrameClass got = classifyFrame(c.frame);
        EXPECT_EQ(kindName(got.kind), c.kind);
        EXPECT_EQ(referenceKind(c.frame), c.kind);
        EXPECT_EQ(got.stamp.text().str(), c.stamp);
        EXPECT_EQ(got.stamp.millisecond(), c.millisecond);
    }
}

TEST(ClassifyFrame, TellsAFrameTooLongToHoldFromItsFirstBytes) {
    const std::size_t longer = 3 * frameHoldLimit;
    const struct {
        const char* what;
        Bytes frame;
        std::string_view kind;
    } cases[] = {
        {"a time", resized(textFrame("2016-09-08 10:11:12"), longer, 'T'), "text time"},
        {"the beacon marker", resized(beacon, longer), "near-miss"},
        {"neither", Bytes(longer, 0x11), "other"},
    };
    for (const auto& c : cases) {
        for (const std::size_t held : {beaconFrameLength, frameHoldLimit, longer}) {
            SCOPED_TRACE(::testing::Message() << c.what << ", " << held << " bytes held");
            const FrameClass got = classifyFrame(std::span(c.frame).first(held), longer);
            EXPECT_EQ(kindName(got.kind), c.kind);
            EXPECT_EQ(referenceKind(c.frame), c.kind);
        }
    }
}

TEST(ClassifyFrame, ReadsEveryStampCaseOnce) {
    for (const testing::StampCase& c : testing::stampCases) {
        SCOPED_TRACE(c.name);
        const FrameClass got = classifyFrame(textFrame(c.text));
        EXPECT_EQ(got.kind, c.timeFrame ? FrameKind::TextTime : FrameKind::Other);
        EXPECT_EQ(got.stamp.text().str(), c.stamp);
        EXPECT_EQ(got.stamp.seconds(), c.seconds);
    }
}

} // namespace
} // namespace vesk
