#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace vesk {

/// A font of the window design by its family name, falling back to metric look-alikes and then
/// the desktop's sans serif where the family is not installed (the point size holds).
inline QFont designFont(const QString& family, qreal points, bool bold = false,
                        bool underline = false) {
    QFont font(QStringList{family, QStringLiteral("Microsoft Sans Serif"),
                           QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                           QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

/// Twips of the window design to pixels at 96 dots per inch.
inline constexpr int px(int twips) {
    return twips / 15;
}

} // namespace vesk
