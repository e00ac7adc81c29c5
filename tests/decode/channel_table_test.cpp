#include "frame_kind.h"
#include "channel_table.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(ChannelTable, ConvertsTheExtremeBytes) {
    struct Case {
        int channel;
        double at0;
        double at255;
    };
    const Case cases[] = {
        {0, 0, 255},     {1, 3.0, 15.75}, {2, -1000.0, 1000.0 * (255.0 / 127.0 - 1.0)},
        {3, 0, 6375},    {4, 0, 6375},    {5, -15, 48.75},
        {6, -15, 48.75}, {7, -15, 48.75}, {8, 0, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ChannelTable[c.channel].caption);
        EXPECT_EQ(channelValue(c.channel, 0), c.at0);
        EXPECT_EQ(channelValue(c.channel, 255), c.at255);
        EXPECT_EQ(ChannelTable[c.channel].framePosition, 37 + c.channel);
    }
    EXPECT_NEAR(channelValue(2, 255), 1007.874, 1e-3);
}

TEST(ChannelTable, KeepsTheOrderOfOperations) {
    // 1000 * (b / 127 - 1) and (1000 * b) / 40 differ in the last bits from other orders.
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(channelValue(2, static_cast<std::uint8_t>(b)), 1000.0 * (b / 127.0 - 1.0));
        EXPECT_EQ(channelValue(3, static_cast<std::uint8_t>(b)), 1000.0 * b / 40.0);
    }
}

TEST(ChannelTable, NamesTheModes) {
    struct Case {
        int channel;
        double value;
        const char* name; // nullptr: no name
    };
    const Case cases[] = {
        {0, 1, "MISSION"},     {0, 0, "SAFE"},       {0, 2, nullptr},   {8, 0, "GND_DEBUG"},
        {8, 1, "INIT"},        {8, 2, "COMMISSION"}, {8, 3, "MISSION"}, {8, 4, "COMM"},
        {8, 17, "POWER SAFE"}, {8, 18, "DETUMBLE"},  {8, 19, "DEBUG"},  {8, 32, "STANDBY"},
        {8, 5, nullptr},       {8, 0.5, nullptr},    {3, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "channel " << c.channel << " value " << c.value);
        const auto name = modeName(c.channel, c.value);
        if (c.name)
            EXPECT_EQ(name, c.name);
        else
            EXPECT_FALSE(name.has_value());
    }
}

TEST(CallsignChar, HalvesWithTiesToEven) {
    const std::pair<int, int> cases[] = {{0x86, 0x43}, {0x40, 0x20}, {1, 0},     {3, 2},
                                         {5, 2},       {7, 4},       {254, 127}, {255, 128}};
    for (const auto& [byte, expected] : cases) {
        SCOPED_TRACE(byte);
        EXPECT_EQ(static_cast<unsigned char>(callsignChar(static_cast<std::uint8_t>(byte))),
                  expected);
    }
}

} // namespace
} // namespace vesk
