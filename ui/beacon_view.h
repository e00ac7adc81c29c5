#pragma once

#include "beacon_store.h"
#include "panel_texts.h"

#include <QFontMetrics>
#include <QLocale>
#include <QString>
#include <cstdint>

namespace vesk {

/// What the beacon view shows, and all the exports read of it: the panel's texts and the path
/// and time of the beacon under the scroll position.
struct BeaconShown {
    PanelTexts panel = emptyPanelTexts();
    QString path;  ///< Label1
    QString stamp; ///< Label3
};

/// The view of the beacon at `position`. A position that holds no beacon (an empty store, or
/// before any log was read) shows empty values, path and time: nothing made up.
BeaconShown beaconShown(const BeaconList& beacons, int position, const QLocale& locale);

/// The position text Text2: "#5 / 120"; "#0 / 0" when the store is empty.
QString positionText(int position, int count);

/// The widest position text for `count` beacons, in the digits that draw widest in `metrics`.
QString widestPositionText(int count, const QFontMetrics& metrics);

/// What an open says when the logs it read hold no beacon: "no beacons in 2 logs (17 frames)".
QString noBeaconsMessage(int logs, std::uint64_t frames);

/// What an open says it read, after the log read last (the one the exports are named after):
/// "/path/c.kss - 3 logs, 13 beacons, 17 frames".
QString readMessage(const QString& lastRead, int logs, int beacons, std::uint64_t frames);

} // namespace vesk
