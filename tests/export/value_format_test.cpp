#include "panel_texts.h"
#include "value_format.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(FormatChannelValue, PanelTexts) {
    const struct {
        int channel;
        double value;
        QLocale locale;
        const char* expected;
    } cases[] = {
        {5, -14.75, QLocale::c(), "-14.75"},
        {5, -14.75, QLocale(QLocale::German), "-14,75"},
        // Swedish Qt writes U+2212; the 8-bit files need the ASCII minus.
        {5, -14.75, QLocale(QLocale::Swedish), "-14,75"},
        {3, 6375.0, QLocale(QLocale::English), "6375.00"},
        {3, 6375.0, QLocale(QLocale::German), "6375,00"},
        {2, battCurrent(255), QLocale::c(), "1007.87"},
        {1, 3.0, QLocale::c(), "3.00"},
        {0, 1, QLocale::c(), "MISSION"},
        {0, 0, QLocale::c(), "SAFE"},
        {0, 2, QLocale::c(), "2"},
        {8, 17, QLocale::c(), "POWER SAFE"},
        {8, 5, QLocale::c(), "5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.channel << " " << c.value << " " << c.locale.name().toStdString());
        EXPECT_EQ(formatChannelValue(c.channel, c.value, c.locale), QString::fromUtf8(c.expected));
    }
}

TEST(PanelTextsFor, EmptyStoreLeavesTheValuesEmpty) {
    const PanelTexts panel = panelTextsFor(BeaconList(), 1, QLocale::c());
    EXPECT_EQ(panel.captions[8], QStringLiteral("Spacecraft Mode"));
    EXPECT_EQ(panel.units[1], QStringLiteral("V"));
    for (const QString& value : panel.values)
        EXPECT_TRUE(value.isEmpty());
}

} // namespace
} // namespace vesk
