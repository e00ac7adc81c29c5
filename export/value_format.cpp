#include "value_format.h"

#include "channel_table.h"

namespace vesk {

QString formatChannelValue(int channel, double value, const QLocale& locale) {
    if (ChannelTable[channel].display != ChannelDisplay::Number) {
        if (const auto name = modeName(channel, value))
            return QString::fromLatin1(name->data(), static_cast<qsizetype>(name->size()));
        return QString::number(static_cast<int>(value));
    }
    // Only the decimal separator follows the locale: QLocale::toString would also bring in
    // its own minus sign (U+2212 in Swedish) and digits, which an 8-bit file cannot hold.
    return QString::number(value, 'f', 2).replace(QLatin1Char('.'), locale.decimalPoint());
}

} // namespace vesk
