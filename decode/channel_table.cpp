#include "channel_table.h"

#include <utility>

namespace vesk {

namespace {
constexpr std::pair<int, std::string_view> operatingModes[] = {{1, "MISSION"}, {0, "SAFE"}};
constexpr std::pair<int, std::string_view> spacecraftModes[] = {
    {0, "GND_DEBUG"},   {1, "INIT"},      {2, "COMMISSION"}, {3, "MISSION"}, {4, "COMM"},
    {17, "POWER SAFE"}, {18, "DETUMBLE"}, {19, "DEBUG"},     {32, "STANDBY"}};

template <std::size_t N>
std::optional<std::string_view> lookup(const std::pair<int, std::string_view> (&names)[N],
                                       double value) {
    for (const auto& [number, name] : names)
        if (value == number)
            return name;
    return std::nullopt;
}
} // namespace

std::optional<std::string_view> modeName(int channel, double value) {
    if (channel < 0 || channel >= channelCount)
        return std::nullopt;
    switch (ChannelTable[channel].display) {
    case ChannelDisplay::OperatingMode:
        return lookup(operatingModes, value);
    case ChannelDisplay::SpacecraftMode:
        return lookup(spacecraftModes, value);
    case ChannelDisplay::Number:
        break;
    }
    return std::nullopt;
}

} // namespace vesk
