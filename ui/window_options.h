#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace vesk {

/// Opens kept in File > Recent.
inline constexpr int recentOpens = 8;

/// What the window remembers between runs.
struct WindowOptions {
    std::vector<int> channels; ///< plotted, the highlighted one first; empty: none chosen yet
    bool bars = true;
    bool timeAxis = false;
    /// The last opens, newest first; each the logs of one open.
    std::vector<QStringList> recent;
    QString lastFolder; ///< of the open dialog
    QByteArray geometry;
};

/// The remembered options in the file `path` (an INI file); defaults for what is missing or
/// wrong in it.
WindowOptions loadWindowOptions(const QString& path);
/// Writes the options; false when the file could not be written.
bool saveWindowOptions(const QString& path, const WindowOptions& options);

/// The file the window remembers its options in: in the user's config folder.
QString windowOptionsFile();
/// The user's config folder of this program (for conf.ini too).
QString userConfigFolder();

/// `recent` with `opened` as the newest open: an equal earlier entry goes, at most recentOpens
/// stay.
std::vector<QStringList> withRecentOpen(std::vector<QStringList> recent, const QStringList& opened);

/// The menu text of a recent open: its first log's name, and how many more there were.
QString recentOpenText(const QStringList& logs);

/// Where conf.ini is read from: the user's config folder when it holds one, else the settings
/// folder (/etc/vesk-decoder installed, the program's folder for a build).
QString settingsFilePath(const QString& userFolder, const QString& programFolder);

/// The default snapshot folder: the program's folder where it may be used, a build's folder
/// that can be written (as designed), else the user's pictures folder, so an installed
/// program never writes into a system folder.
QString defaultSnapshotFolder(const QString& programFolder, bool programFolderUsable,
                              const QString& picturesFolder);

} // namespace vesk
