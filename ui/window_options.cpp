#include "window_options.h"

#include "chart_data.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>

namespace vesk {

namespace {

const QString programName = QStringLiteral("vesk-decoder");

} // namespace

QString userConfigFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + '/' +
           programName;
}

QString windowOptionsFile() {
    return userConfigFolder() + QStringLiteral("/window.ini");
}

WindowOptions loadWindowOptions(const QString& path) {
    WindowOptions options;
    if (path.isEmpty())
        return options;
    const QSettings file(path, QSettings::IniFormat);
    for (const QString& item : file.value(QStringLiteral("chart/channels")).toStringList()) {
        bool ok = false;
        const int channel = item.toInt(&ok);
        const bool known = std::find(options.channels.begin(), options.channels.end(), channel) !=
                           options.channels.end();
        if (ok && channel >= 0 && channel < channelCount && !known)
            options.channels.push_back(channel);
    }
    options.bars = file.value(QStringLiteral("chart/bars"), true).toBool();
    options.timeAxis = file.value(QStringLiteral("chart/timeAxis"), false).toBool();
    const int opens =
        std::min<int>(file.value(QStringLiteral("recent/count"), 0).toInt(), recentOpens);
    for (int i = 0; i < opens; ++i) {
        const QStringList logs = file.value(QStringLiteral("recent/open%1").arg(i)).toStringList();
        if (!logs.isEmpty())
            options.recent.push_back(logs);
    }
    options.lastFolder = file.value(QStringLiteral("open/folder")).toString();
    options.geometry = file.value(QStringLiteral("window/geometry")).toByteArray();
    return options;
}

bool saveWindowOptions(const QString& path, const WindowOptions& options) {
    if (path.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSettings file(path, QSettings::IniFormat);
    QStringList channels;
    for (const int channel : options.channels)
        channels << QString::number(channel);
    file.setValue(QStringLiteral("chart/channels"), channels);
    file.setValue(QStringLiteral("chart/bars"), options.bars);
    file.setValue(QStringLiteral("chart/timeAxis"), options.timeAxis);
    file.remove(QStringLiteral("recent"));
    file.setValue(QStringLiteral("recent/count"), static_cast<int>(options.recent.size()));
    for (std::size_t i = 0; i < options.recent.size(); ++i)
        file.setValue(QStringLiteral("recent/open%1").arg(i), options.recent[i]);
    file.setValue(QStringLiteral("open/folder"), options.lastFolder);
    file.setValue(QStringLiteral("window/geometry"), options.geometry);
    file.sync();
    return file.status() == QSettings::NoError;
}

std::vector<QStringList> withRecentOpen(std::vector<QStringList> recent,
                                        const QStringList& opened) {
    if (opened.isEmpty())
        return recent;
    recent.erase(std::remove(recent.begin(), recent.end(), opened), recent.end());
    recent.insert(recent.begin(), opened);
    if (recent.size() > static_cast<std::size_t>(recentOpens))
        recent.resize(recentOpens);
    return recent;
}

QString recentOpenText(const QStringList& logs) {
    if (logs.isEmpty())
        return {};
    const QString first = QFileInfo(logs.front()).fileName();
    return logs.size() == 1 ? first
                            : QStringLiteral("%1 and %2 more").arg(first).arg(logs.size() - 1);
}

QString settingsFilePath(const QString& userFolder, const QString& programFolder) {
    const QString user = userFolder + QStringLiteral("/conf.ini");
    // Anything there counts, so a FIFO or a device in its place is reported, not passed over.
    if (!userFolder.isEmpty() && QFileInfo::exists(user))
        return user;
    return programFolder + QStringLiteral("/conf.ini");
}

QString defaultSnapshotFolder(const QString& programFolder, bool programFolderUsable,
                              const QString& picturesFolder) {
    return programFolderUsable || picturesFolder.isEmpty() ? programFolder : picturesFolder;
}

} // namespace vesk
