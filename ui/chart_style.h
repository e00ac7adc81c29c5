#pragma once

// What the chart's parts share: its colours, its font and how a channel is drawn.

#include "channel_table.h"
#include "design_font.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <string_view>

namespace vesk {

inline const QColor seriesColour(0, 102, 204);
inline const QColor envelopeColour(150, 190, 235); // where only some of a column's beacons reach
inline const QColor markerColour(220, 0, 0);
inline const QColor spanColour(255, 170, 0, 40); // the pass chosen
inline const QColor passColour(90, 90, 90); // where a pass begins
inline const QColor meanColour(0, 40, 100); // the mean through a column's band, over either blue
inline const QString beaconLayer = QStringLiteral("beacon");

/// Mode channels are drawn as steps between named states.
inline bool isModeChannel(int channel) {
    return ChannelTable[channel].display != ChannelDisplay::Number;
}

inline QString latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

inline QFont chartFont() {
    return designFont(QStringLiteral("MS Sans Serif"), 8.25);
}

} // namespace vesk
