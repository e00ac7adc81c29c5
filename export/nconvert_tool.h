#pragma once

#include <QString>
#include <QStringList>

class QTextStream;

namespace vesk {

/// The PNG the converter writes for `source`: beside it, its file name's last extension
/// made "png" (".png" appended to a name without one).
QString convertedPath(const QString& source);

/// The image converter behind the `nconvert` program: `arguments` without the program name.
/// Returns the process exit status (0 success, 1 a file failed, 2 usage error).
int runNconvert(const QStringList& arguments);
/// The same, with its messages going to `out` and `err`.
int runNconvert(const QStringList& arguments, QTextStream& out, QTextStream& err);

} // namespace vesk
