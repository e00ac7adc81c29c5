#pragma once

#include <QString>
#include <QStringList>

namespace vesk {

/// What conf.ini decides at start-up.
struct StartupSettings {
    QString imageFolder;         ///< prefix of a snapshot's file name
    bool screenshotShown = true; ///< the snapshot button "S" is visible
};

/// Applies the lines of conf.ini in file order over the defaults (`programFolder` + "/" as
/// the image folder, button shown). Keys and the value YES are compared without case; the
/// IMAGE_PATH value keeps its case, since folder names are case-sensitive here. Values are
/// trimmed of spaces only. Empty lines, "#" lines, lines without "=" and unknown keys are
/// ignored.
StartupSettings parseSettings(const QStringList& lines, const QString& programFolder);

/// The lines of the 8-bit text file at `path`, without their line ends (LF or CR LF); empty when
/// the file cannot be read.
QStringList readSettingsLines(const QString& path);

} // namespace vesk
