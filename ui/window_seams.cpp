#include "window_seams.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace vesk {

namespace {

void messageBox(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                const QString& text) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

} // namespace

WindowSeams desktopSeams(QObject* context) {
    WindowSeams seams;
    seams.chooseLogFiles = [](QWidget* parent,
                              const QString& filter) -> std::optional<QStringList> {
        QStringList paths = QFileDialog::getOpenFileNames(parent, QString(), QString(), filter);
        if (paths.isEmpty())
            return std::nullopt;
        return paths;
    };
    seams.showMessage = [](QWidget* parent, const QString& title, const QString& text) {
        messageBox(QMessageBox::NoIcon, parent, title, text);
    };
    seams.showInformation = [](QWidget* parent, const QString& title, const QString& text) {
        messageBox(QMessageBox::Information, parent, title, text);
    };
    seams.startProcess = qprocessStarter(context);
    seams.askKissServer = [](QWidget* parent,
                             const HostPort& suggested) -> std::optional<HostPort> {
        QString text = QStringLiteral("%1:%2").arg(suggested.host).arg(suggested.port);
        for (;;) {
            bool ok = false;
            text = QInputDialog::getText(parent, QStringLiteral("Connect to KISS Server"),
                                         QStringLiteral("KISS TCP server (host:port):"),
                                         QLineEdit::Normal, text, &ok);
            if (!ok)
                return std::nullopt;
            if (const auto server = parseHostPort(text.trimmed()))
                return server;
            messageBox(QMessageBox::Warning, parent, QStringLiteral("Connect to KISS Server"),
                       QStringLiteral("Give the server as host:port, for example 127.0.0.1:8001."));
        }
    };
    seams.chooseLogToFollow = [](QWidget* parent, const QString& filter) -> std::optional<QString> {
        const QString path = QFileDialog::getOpenFileName(parent, QStringLiteral("Follow Kissfile"),
                                                          QString(), filter);
        if (path.isEmpty())
            return std::nullopt;
        return path;
    };
    return seams;
}

} // namespace vesk
