#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vesk {

/// How the channel panel shows a stored value.
enum class ChannelDisplay : std::uint8_t { Number, OperatingMode, SpacecraftMode };

/// One telemetry channel of a beacon.
struct Channel {
    std::string_view caption;
    std::string_view unit; ///< empty for the mode channels
    int framePosition;     ///< 1-based position in the frame; the KISS command byte is 1
    double (*convert)(int b);
    ChannelDisplay display;
};

// Conversions in double precision, in the order the telemetry document writes them.
constexpr double rawByte(int b) {
    return b;
}
constexpr double battVoltage(int b) {
    return b / 20.0 + 3.0;
}
constexpr double battCurrent(int b) {
    return 1000.0 * (b / 127.0 - 1.0);
}
constexpr double busCurrent(int b) {
    return 1000.0 * b / 40.0;
}
constexpr double temperature(int b) {
    return b / 4.0 - 15.0;
}

inline constexpr int channelCount = 9;

inline constexpr std::array<Channel, channelCount> ChannelTable{{
    {"Mode", "", 37, rawByte, ChannelDisplay::OperatingMode},
    {"Batt Voltage", "V", 38, battVoltage, ChannelDisplay::Number},
    {"Batt Current", "mA", 39, battCurrent, ChannelDisplay::Number},
    {"3V3 Bus Current", "mA", 40, busCurrent, ChannelDisplay::Number},
    {"5V Bus Current", "mA", 41, busCurrent, ChannelDisplay::Number},
    {"COMM Temperature", "C", 42, temperature, ChannelDisplay::Number},
    {"EPS Temperature", "C", 43, temperature, ChannelDisplay::Number},
    {"Battery Temperature", "C", 44, temperature, ChannelDisplay::Number},
    {"Spacecraft Mode", "", 45, rawByte, ChannelDisplay::SpacecraftMode},
}};

namespace detail {
inline constexpr auto channelValueTable = [] {
    std::array<std::array<double, 256>, channelCount> table{};
    for (int c = 0; c < channelCount; ++c)
        for (int b = 0; b < 256; ++b)
            table[c][b] = ChannelTable[c].convert(b);
    return table;
}();
} // namespace detail

/// The stored value of `channel` (0 to channelCount - 1) for the frame byte `b`; the same as
/// ChannelTable[channel].convert.
inline double channelValue(int channel, std::uint8_t b) {
    assert(channel >= 0 && channel < channelCount);
    return detail::channelValueTable[static_cast<std::size_t>(channel)][b];
}

/// The operating-mode name (channel 0) or spacecraft-mode name (channel 8) of `value`;
/// nullopt for a value without a name and for the other channels.
std::optional<std::string_view> modeName(int channel, double value);

} // namespace vesk
