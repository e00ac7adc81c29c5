#pragma once

#include "channel_limits.h"

#include <QColor>
#include <QPointer>
#include <vector>

class QCPItemRect;
class QLineEdit;

namespace vesk {

class ChannelChart;

/// The text colour of a value at `level`: red, a dark yellow that stays readable on the light
/// yellow of the chosen channel, or the box's usual colour.
QColor limitTextColour(LimitLevel level, const QColor& normal);

/// Shades each plotted channel's limit ranges on the chart: yellow between the yellow and red
/// limits, red beyond the red ones.
class LimitBands {
public:
    /// Draws the bands of `limits` on the lanes `chart` plots now (none for an empty set).
    void update(ChannelChart& chart, const Limits& limits);
    /// How many bands are drawn.
    int count() const { return static_cast<int>(m_items.size()); }

private:
    std::vector<QPointer<QCPItemRect>> m_items;
};

} // namespace vesk
