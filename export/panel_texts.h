#pragma once

#include "beacon_store.h"

#include <QLocale>
#include <QString>
#include <array>

namespace vesk {

/// The texts of the channel panel as the exports read them back.
struct PanelTexts {
    std::array<QString, channelCount> captions; ///< Option1(i)
    std::array<QString, channelCount> values;   ///< Text1(i)
    std::array<QString, channelCount> units;    ///< Label2(i); channel 8 has no label: empty
};

/// The panel after the channels were labelled and the value boxes emptied.
PanelTexts emptyPanelTexts();
/// The panel showing the beacon at `position` (an empty store leaves the values empty).
PanelTexts panelTextsFor(const BeaconList& beacons, int position, const QLocale& locale);

} // namespace vesk
