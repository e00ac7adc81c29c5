#include "kiss_writer.h"
#include "sids_form.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(SidsForm, HoldsTheFieldsInOrderFormEncoded) {
    const SidsStation station{"N0CALL/P", 45.678, -12.345, 99999};
    const std::vector<std::uint8_t> frame{0x00, 0xC0, 0x0A, 0xFF};
    EXPECT_EQ(sidsForm(station, frame, 1'614'556'850'123, "vesk-decoder 0.1"),
              "noradID=99999&source=N0CALL%2FP&timestamp=2021-03-01T00%3A00%3A50.123Z"
              "&frame=00C00AFF&locator=longLat&longitude=12.345W&latitude=45.678N"
              "&version=vesk-decoder%200.1");
}

TEST(SidsForm, WritesTimesPositionsAndBytesAsTheServerReadsThem) {
    EXPECT_EQ(sidsTimestamp(1'614'556'850'000), "2021-03-01T00:00:50.000Z");
    EXPECT_EQ(sidsTimestamp(-1), "1969-12-31T23:59:59.999Z");
    EXPECT_EQ(sidsTimestamp(0), "1970-01-01T00:00:00.000Z");
    const struct {
        double degrees;
        const char* longitude;
        const char* latitude;
    } cases[] = {
        {12.345, "12.345E", "12.345N"}, {-12.345, "12.345W", "12.345S"},
        {0, "0.000E", "0.000N"},        {-0.0004, "0.000E", "0.000N"},
        {-0.0005, "0.001W", "0.001S"},  {179.9996, "180.000E", "180.000N"},
        {7.1, "7.100E", "7.100N"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.degrees);
        EXPECT_EQ(longitudeText(c.degrees), c.longitude);
        EXPECT_EQ(latitudeText(c.degrees), c.latitude);
    }
    EXPECT_EQ(formEncoded("aZ09-._~ +&=%/\xC3\xA9"), "aZ09-._~%20%2B%26%3D%25%2F%C3%A9");
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", b);
        EXPECT_EQ(formEncoded({&c, 1}), kept ? std::string(1, c) : std::string(hex)) << b;
    }
    const std::vector<std::uint8_t> bytes{0x00, 0x9F, 0xAB, 0x10};
    EXPECT_EQ(upperHex(bytes), "009FAB10");
}

TEST(SidsForm, FrameListKeepsEachFrameAndTime) {
    SidsFrameList list;
    const std::vector<std::uint8_t> a{1, 2, 3}, b{4};
    list.add(a, 10);
    list.add(b, -20);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(std::vector<std::uint8_t>(list.frame(0).begin(), list.frame(0).end()), a);
    EXPECT_EQ(std::vector<std::uint8_t>(list.frame(1).begin(), list.frame(1).end()), b);
    EXPECT_EQ(list.millis(0), 10);
    EXPECT_EQ(list.millis(1), -20);
}

} // namespace
} // namespace vesk
