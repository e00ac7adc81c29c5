#include "window_seams.h"

#include <QFileDialog>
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
    return seams;
}

} // namespace vesk
