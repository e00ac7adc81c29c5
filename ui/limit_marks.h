#pragma once

#include "channel_limits.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <vector>

class QCPItemRect;
class QLineEdit;

namespace vesk {

class ChannelChart;

/// The text colour of a value at `level`: white on the red background, a dark brown on the
/// amber one (limitBackground), or the box's usual colour.
QColor limitTextColour(LimitLevel level, const QColor& normal);
/// The background of a value at `level`, so an out-of-limit value cannot be missed: red, amber,
/// or the box's usual colour (white, or the chosen channel's light yellow).
QColor limitBackground(LimitLevel level, const QColor& normal);
/// What a value's tooltip says of its zone: "above yellow high (14)"; empty inside its limits.
QString limitNote(LimitZone zone, const ChannelLimits& limits);

/// WCAG 2.x contrast ratio of two colours, from their relative luminance (1 to 21).
double contrastRatio(const QColor& a, const QColor& b);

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
