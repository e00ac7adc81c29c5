#include "value_format.h"

#include "channel_table.h"

namespace vesk {

QString formatChannelValue(int channel, double value, const QLocale& locale) {
    if (ChannelTable[channel].display != ChannelDisplay::Number) {
        if (const auto name = modeName(channel, value))
            return QString::fromLatin1(name->data(), static_cast<qsizetype>(name->size()));
        return QString::number(static_cast<int>(value));
    }
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    return plain.toString(value, 'f', 2);
}

} // namespace vesk
