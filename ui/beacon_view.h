#pragma once

#include "beacon_store.h"
#include "panel_texts.h"

#include <QFontMetrics>
#include <QLocale>
#include <QString>
#include <string>
#include <vector>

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

/// A log the open command could not read, and why.
struct LogFailure {
    std::string path;
    std::string reason;
};

/// What an open that read `read` of `total` logs says on the status line when some could not
/// be read: "2 of 3 logs read; dir.kss: Is a directory" (each failed log by its file name).
QString logsReadMessage(int read, int total, const std::vector<LogFailure>& failures);

/// What an open says when the logs it read hold no beacon: "no beacons in 2 logs (17 frames)".
QString noBeaconsMessage(int logs, std::uint64_t frames);

} // namespace vesk
