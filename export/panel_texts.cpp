#include "panel_texts.h"

#include "value_format.h"

namespace vesk {

namespace {
QString latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}
} // namespace

PanelTexts emptyPanelTexts() {
    PanelTexts panel;
    for (int i = 0; i < channelCount; ++i) {
        panel.captions[i] = latin1(ChannelTable[i].caption);
        panel.units[i] = latin1(ChannelTable[i].unit);
    }
    return panel;
}

PanelTexts panelTextsFor(const BeaconList& beacons, int position, const QLocale& locale) {
    PanelTexts panel = emptyPanelTexts();
    if (beacons.beaconCount() == 0)
        return panel;
    const BeaconRecord record = beacons.record(position);
    for (int i = 0; i < channelCount; ++i)
        panel.values[i] = formatChannelValue(i, record.values[i], locale);
    return panel;
}

} // namespace vesk
