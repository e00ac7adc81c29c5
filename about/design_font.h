#pragma once

#include <QFont>
#include <QFontDatabase>
#include <QString>
#include <QStringList>

namespace vesk {

/// How much smaller a stand-in for MS Sans Serif is drawn.
inline constexpr qreal standInScale = 0.91;

/// A font of the window design by its family name, falling back to metric look-alikes and then
/// the desktop's sans serif where the family is not installed (the point size holds).
inline QFont designFont(const QString& family, qreal points, bool bold = false,
                        bool underline = false) {
    QFont font(QStringList{family, QStringLiteral("Microsoft Sans Serif"),
                           QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                           QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    // MS Sans Serif is drawn narrower than the sans serifs that stand in for it (Liberation
    // Sans, Arial's metrics, at the same size writes "MISSION" wider than its value box): the
    // stand-in is taken a size smaller, which matches its widths.
    const bool standIn = family == QLatin1String("MS Sans Serif") &&
                         !QFontDatabase::hasFamily(family) &&
                         !QFontDatabase::hasFamily(QStringLiteral("Microsoft Sans Serif"));
    font.setPointSizeF(standIn ? points * standInScale : points);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

/// Twips of the window design to pixels at 96 dots per inch.
inline constexpr int px(int twips) {
    return twips / 15;
}

} // namespace vesk
