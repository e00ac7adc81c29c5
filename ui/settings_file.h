#pragma once

#include "channel_limits.h"

#include <QString>
#include <QStringList>

namespace vesk {

/// What conf.ini decides at start-up.
struct StartupSettings {
    QString imageFolder;         ///< prefix of a snapshot's file name
    bool screenshotShown = true; ///< the snapshot button "S" is visible
    QString station;             ///< STATION: the line protocol's station tag; empty: the host's
};

/// Applies the lines of conf.ini in file order over the defaults (`programFolder` + "/" as
/// the image folder, button shown). Keys and the value YES are compared without case; the
/// IMAGE_PATH value keeps its case, since folder names are case-sensitive here. Values are
/// trimmed of spaces only. Empty lines, "#" lines, lines without "=" and unknown keys are
/// ignored.
StartupSettings parseSettings(const QStringList& lines, const QString& programFolder);

struct SettingsLines {
    QStringList lines;
    QString message; ///< for the status line: why the file was not read, or not read whole
};

/// The lines of the text file at `path`, without their line ends (LF or CR LF); a line's
/// bytes are kept as a file name's (fileNameText), so a folder in it names the same folder.
/// No lines and no message when there is no such file or it cannot be opened. Only a regular
/// file is read (a FIFO or a device gives no lines and a message), and of it only the lines
/// that end within its first settingsReadLimit bytes (with a message when it is longer).
SettingsLines readSettingsLines(const QString& path);

} // namespace vesk
