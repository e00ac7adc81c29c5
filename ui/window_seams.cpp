#include "window_seams.h"

#include "file_names.h"
#include "live_controller.h"
#include "program_places.h"
#include "window_options.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace vesk {

namespace {

void messageBox(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                const QString& text) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.setMinimumWidth(titleFitWidth(title, box.font()));
    box.exec();
}

// QInputDialog::getText, in a dialog wide enough for its title.
QString askLine(QWidget* parent, const QString& title, const QString& label, const QString& text,
                bool* ok) {
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setTextValue(text);
    // The dialog keeps to the size its layout asks for: its line edit asks for the width.
    if (auto* edit = dialog.findChild<QLineEdit*>())
        edit->setMinimumWidth(titleFitWidth(title, dialog.font()) - 24);
    *ok = dialog.exec() == QDialog::Accepted;
    return *ok ? dialog.textValue() : QString();
}

} // namespace

int titleFitWidth(const QString& title, const QFont& font) {
    // Title bars draw in bold, often larger, beside an icon and three buttons.
    QFont bold = font;
    bold.setBold(true);
    bold.setPointSizeF(font.pointSizeF() * 1.2);
    return QFontMetrics(bold).horizontalAdvance(title) + 4 * 28;
}

WindowSeams desktopSeams(QObject* context) {
    WindowSeams seams;
    seams.dialogFolder = std::make_shared<QString>();
    seams.chooseLogFiles =
        [folder = seams.dialogFolder](QWidget* parent,
                                      const QString& filter) -> std::optional<QStringList> {
        QStringList paths = QFileDialog::getOpenFileNames(parent, QString(), *folder, filter);
        if (paths.isEmpty())
            return std::nullopt;
        return paths;
    };
    seams.showMessage = [](QWidget* parent, const QString& title, const QString& text) {
        messageBox(QMessageBox::NoIcon, parent, title, text);
    };
    seams.showWarning = [](QWidget* parent, const QString& title, const QString& text) {
        messageBox(QMessageBox::Warning, parent, title, text);
    };
    seams.startProcess = qprocessStarter(context);
    seams.askKissServer = [](QWidget* parent,
                             const ConnectChoice& suggested) -> std::optional<ConnectChoice> {
        QDialog dialog(parent);
        dialog.setObjectName(QStringLiteral("ConnectDialog"));
        dialog.setWindowTitle(QStringLiteral("Connect to KISS Server"));
        auto* form = new QFormLayout(&dialog);
        auto* server = new QLineEdit(
            QStringLiteral("%1:%2").arg(suggested.server.host).arg(suggested.server.port));
        server->setObjectName(QStringLiteral("server"));
        form->addRow(QStringLiteral("KISS TCP server (host:port):"), server);
        auto* share = new QCheckBox(
            QStringLiteral("&Share the frames received with the SiDS server (conf.ini)"));
        share->setObjectName(QStringLiteral("share"));
        share->setChecked(suggested.share);
        form->addRow(share);
        auto* influx = new QCheckBox(QStringLiteral("&Write each beacon to InfluxDB"));
        influx->setObjectName(QStringLiteral("influx"));
        influx->setChecked(suggested.influx);
        form->addRow(influx);
        auto* url = new QLineEdit(suggested.influxUrl);
        url->setObjectName(QStringLiteral("influxUrl"));
        url->setEnabled(suggested.influx);
        QObject::connect(influx, &QCheckBox::toggled, url, &QLineEdit::setEnabled);
        form->addRow(QStringLiteral("InfluxDB URL (database vesk):"), url);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        form->addRow(buttons);
        dialog.setMinimumWidth(titleFitWidth(dialog.windowTitle(), dialog.font()));
        for (;;) {
            if (dialog.exec() != QDialog::Accepted)
                return std::nullopt;
            QString problem;
            if (const auto choice = connectChoiceOf(server->text(), share->isChecked(),
                                                    influx->isChecked(), url->text(), problem))
                return choice;
            messageBox(QMessageBox::Warning, parent, QStringLiteral("Connect to KISS Server"),
                       problem);
        }
    };
    seams.chooseLogToFollow = [](QWidget* parent, const QString& filter) -> std::optional<QString> {
        const QString path = QFileDialog::getOpenFileName(parent, QStringLiteral("Follow Kissfile"),
                                                          QString(), filter);
        if (path.isEmpty())
            return std::nullopt;
        return path;
    };
    seams.askText = [](QWidget* parent, const QString& title,
                       const QString& label) -> std::optional<QString> {
        bool ok = false;
        const QString text = askLine(parent, title, label, QString(), &ok);
        if (!ok)
            return std::nullopt;
        return text;
    };
    seams.readLogs = [](std::span<const std::filesystem::path> paths, DecodeState& state,
                        const ReadOptions& options) {
        return readLogFiles(paths, state, options);
    };
    seams.startThread = [](std::function<void()> work) {
        return std::jthread(std::move(work));
    };
    seams.chooseSaveFile = [](QWidget* parent, const QString& caption, const QString& suggested,
                              const QStringList& filters) -> std::optional<SaveChoice> {
        QString filter = filters.value(0);
        const QString path = QFileDialog::getSaveFileName(
            parent, caption, suggested, filters.join(QStringLiteral(";;")), &filter);
        if (path.isEmpty())
            return std::nullopt;
        return SaveChoice{path, filter};
    };
    seams.chooseImageSize = [](QWidget* parent, QSize suggested) -> std::optional<QSize> {
        QString text = QStringLiteral("%1 x %2").arg(suggested.width()).arg(suggested.height());
        for (;;) {
            bool ok = false;
            text = askLine(parent, QStringLiteral("Save Chart As"),
                           QStringLiteral("Size in pixels (width x height):"), text, &ok);
            if (!ok)
                return std::nullopt;
            const QStringList parts = text.split(QLatin1Char('x'));
            bool w = false, h = false;
            const QSize size(parts.value(0).trimmed().toInt(&w),
                             parts.value(1).trimmed().toInt(&h));
            if (parts.size() == 2 && w && h && size.width() > 0 && size.height() > 0 &&
                size.width() <= 20000 && size.height() <= 20000)
                return size;
            messageBox(QMessageBox::Warning, parent, QStringLiteral("Save Chart As"),
                       QStringLiteral("Give the size as width x height, for example 1920 x 1080."));
        }
    };
    seams.recording = desktopRecordingSeams(seams.dialogFolder);
    return seams;
}

WindowSeams withUserFolders(WindowSeams seams) {
    seams.optionsFile = windowOptionsFile();
    seams.userConfigFolder = userConfigFolder();
    seams.picturesFolder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const ProgramPlaces places = currentProgramPlaces();
    seams.settingsFolder = fileNameText(places.settingsFolder.native());
    seams.programInstalled = places.installed;
    return seams;
}

WindowSeams completedSeams(WindowSeams seams, const WindowSeams& fallback) {
    if (!seams.chooseLogFiles)
        seams.chooseLogFiles = fallback.chooseLogFiles;
    if (!seams.showMessage)
        seams.showMessage = fallback.showMessage;
    if (!seams.showWarning)
        seams.showWarning = fallback.showWarning;
    if (!seams.startProcess)
        seams.startProcess = fallback.startProcess;
    if (!seams.readLogs)
        seams.readLogs = fallback.readLogs;
    if (!seams.startThread)
        seams.startThread = fallback.startThread;
    if (!seams.askKissServer)
        seams.askKissServer = fallback.askKissServer;
    if (!seams.chooseLogToFollow)
        seams.chooseLogToFollow = fallback.chooseLogToFollow;
    if (!seams.askText)
        seams.askText = fallback.askText;
    // The remembered options and folders come with the dialogs they belong to: seams that
    // answer the open dialog themselves keep theirs (empty: nothing remembered).
    if (!seams.dialogFolder)
        seams.dialogFolder =
            fallback.dialogFolder ? fallback.dialogFolder : std::make_shared<QString>();
    if (!seams.chooseSaveFile)
        seams.chooseSaveFile = fallback.chooseSaveFile;
    if (!seams.chooseImageSize)
        seams.chooseImageSize = fallback.chooseImageSize;
    seams.recording = completedRecordingSeams(std::move(seams.recording), fallback.recording);
    return seams;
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

} // namespace vesk
