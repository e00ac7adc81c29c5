#include "snapshot.h"

#include "export_files.h"
#include "file_names.h"
#include "log_guard.h"
#include "nconvert_tool.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QPixmap>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>
#include <filesystem>
#include <optional>

namespace vesk {

namespace {

// Hides the two controls for the picture and shows them again however the command ends.
class ControlsHidden {
public:
    ControlsHidden(QWidget* check1, QWidget* command1) : m_check1(check1), m_command1(command1) {
        m_check1->hide();
        m_command1->hide();
    }
    ~ControlsHidden() {
        m_check1->show();
        m_command1->show();
    }
    ControlsHidden(const ControlsHidden&) = delete;
    ControlsHidden& operator=(const ControlsHidden&) = delete;

private:
    QWidget* m_check1;
    QWidget* m_command1;
};

// Returns the status text of a failure.
std::optional<QString> saveBitmap(const QImage& picture, const QString& path,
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
    std::error_code ec;
    if (!std::filesystem::is_directory(nativePath(folder), ec))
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

} // namespace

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

ProcessStarter qprocessStarter(QObject* context) {
    return [context](const QString& program, const QStringList& arguments,
                     std::function<void(ProcessOutcome)> done) {
        // Not a child of `context`: destroying a QProcess kills it and emits finished()
        // while the window is half torn down.
        auto* process = new QProcess;
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        QObject::connect(process, &QProcess::errorOccurred, process,
                         [process](QProcess::ProcessError error) {
                             if (error == QProcess::FailedToStart)
                                 process->deleteLater();
                         });
        // finished() never follows a failed start, so `done` runs once either way.
        QObject::connect(process, &QProcess::finished, context,
                         [done](int exitCode, QProcess::ExitStatus status) {
                             done({true, status == QProcess::NormalExit && exitCode == 0});
                         });
        QObject::connect(process, &QProcess::errorOccurred, context,
                         [done](QProcess::ProcessError error) {
                             if (error == QProcess::FailedToStart)
                                 done({false, false});
                         });
        process->start(program, arguments);
    };
}

void takeSnapshot(QWidget* inside, QWidget* check1, QWidget* command1, const RunState& state,
                  const SnapshotSeams& seams) {
    if (state.currentFile.empty()) {
        seams.setStatus(QStringLiteral("snapshot not taken: no input file"));
        return;
    }
    const QString currentFile = fileNameText(state.currentFile);
    const QString bitmap = snapshotBitmapPath(fileNameText(state.imageFolder), currentFile);
    {
        ControlsHidden hidden(check1, command1);
        QCoreApplication::processEvents();
        const QImage picture = inside->grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (const auto failure = saveBitmap(picture, bitmap, state)) {
            seams.setStatus(*failure);
            return;
        }
        seams.setStatus(bitmap + QStringLiteral(" saved"));
    }

    const auto notFound = [showInformation = seams.showInformation] {
        showInformation(QStringLiteral("Error"), QStringLiteral("nconvert.exe not found"));
    };
    if (seams.converterProgram.isEmpty() || !seams.startProcess) {
        notFound();
        return;
    }
    const QString png = snapshotPngPath(bitmap);
    seams.startProcess(
        seams.converterProgram, converterArguments(bitmap),
        [notFound, setStatus = seams.setStatus, bitmap, png](ProcessOutcome outcome) {
            std::error_code ec;
            if (!outcome.started)
                notFound();
            else if (outcome.succeeded && std::filesystem::is_regular_file(nativePath(png), ec))
                setStatus(png + QStringLiteral(" converted and saved"));
            else if (std::filesystem::exists(nativePath(bitmap), ec))
                setStatus(png + QStringLiteral(" not converted: nconvert failed; ") + bitmap +
                          QStringLiteral(" is kept"));
            else
                setStatus(png + QStringLiteral(" not converted: nconvert failed"));
        });
}

} // namespace vesk
