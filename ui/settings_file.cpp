#include "settings_file.h"

#include <QFile>

namespace vesk {

namespace {

// Only spaces count: a tab is part of the key or value.
QString trimSpaces(const QString& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin] == QLatin1Char(' '))
        ++begin;
    while (end > begin && text[end - 1] == QLatin1Char(' '))
        --end;
    return text.mid(begin, end - begin);
}

bool sameText(const QString& a, const char* b) {
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

} // namespace

StartupSettings parseSettings(const QStringList& lines, const QString& programFolder) {
    StartupSettings settings{programFolder + QLatin1Char('/'), true};
    for (const QString& line : lines) {
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = trimSpaces(line.left(equals));
        const QString value = trimSpaces(line.mid(equals + 1));
        if (sameText(key, "IMAGE_PATH"))
            settings.imageFolder = value;
        else if (sameText(key, "SCREENSHOT"))
            settings.screenshotShown = sameText(value, "YES");
    }
    return settings;
}

QStringList readSettingsLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QStringList lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        QByteArray line = bytes.mid(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        lines.append(QString::fromLatin1(line));
        start = end + 1;
    }
    return lines;
}

} // namespace vesk
