#pragma once

#include <QLocale>
#include <QString>

namespace vesk {

/// The text the channel panel shows for a stored value: the mode name for channels 0 and 8
/// (the number where the value has no name), otherwise the value with two decimals and the
/// locale's decimal separator, without grouping.
QString formatChannelValue(int channel, double value, const QLocale& locale);

} // namespace vesk
