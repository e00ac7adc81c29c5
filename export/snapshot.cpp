#include "snapshot.h"

#include "atomic_file.h"
#include "export_files.h"
#include "file_names.h"
#include "log_guard.h"
#include "nconvert_tool.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QStandardPaths>
#include <filesystem>

namespace vesk {

namespace {

bool isFolder(const QString& path) {
    std::error_code error;
    return std::filesystem::is_directory(nativePath(path), error);
}

} // namespace

QString snapshotFolder(const QString& imageFolder) {
    if (!imageFolder.isEmpty() && !imageFolder.endsWith(QLatin1Char('/')) && isFolder(imageFolder))
        return imageFolder + QLatin1Char('/');
    return imageFolder;
}

QString snapshotBitmapPath(const QString& imageFolder, const QString& currentFile) {
    QString name = currentFile.mid(fileNameStart(currentFile));
    const QString original = name;
    name.replace(QLatin1String("kss"), QLatin1String("bmp"));
    // A log not named in lower-case kss would otherwise lend the bitmap its own name.
    if (name == original)
        name += QLatin1String(".bmp");
    return imageFolder + name;
}

QString snapshotPngPath(const QString& bitmapPath) {
    return convertedPath(bitmapPath);
}

QStringList converterArguments(const QString& bitmapPath) {
    return {QStringLiteral("-out"),
            QStringLiteral("png"),
            QStringLiteral("-transpcolor"),
            QStringLiteral("240"),
            QStringLiteral("240"),
            QStringLiteral("240"),
            QStringLiteral("-colors"),
            QStringLiteral("256"),
            QStringLiteral("-quiet"),
            QStringLiteral("-D"),
            QStringLiteral("--"), // a path that begins with "-" is still a file name
            bitmapPath};
}

QString findConverter(const QString& programFolder) {
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("nconvert.exe");
#else
    const QString name = QStringLiteral("nconvert");
#endif
    const QFileInfo beside(QDir(programFolder).filePath(name));
    if (!programFolder.isEmpty() && beside.isFile() && beside.isExecutable())
        return beside.absoluteFilePath();
    return QStandardPaths::findExecutable(name);
}

std::optional<QString> saveSnapshotBitmap(const QImage& picture, const QString& path,
                                          const RunState& state) {
    const QString notSaved = path + QStringLiteral(" not saved: ");
    if (picture.isNull())
        return notSaved + QStringLiteral("the window could not be copied");
    // The converter writes the PNG and deletes the bitmap: neither may be a log.
    if (const auto log = logAtTarget(path, state))
        return notSaved + *log;
    const QString png = snapshotPngPath(path);
    if (const auto log = logAtTarget(png, state))
        return png + QStringLiteral(" not saved: ") + *log;
    const QString folder = QFileInfo(path).absolutePath(); // text only: no file is looked at
    if (!isFolder(folder))
        return notSaved + QStringLiteral("the folder %1 does not exist").arg(folder);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "bmp");
    if (!writer.write(picture))
        return notSaved + writer.errorString();
    if (const auto reason = writeFileAtomically(path, bytes))
        return notSaved + *reason;
    return std::nullopt;
}

} // namespace vesk
