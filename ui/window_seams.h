#pragma once

#include "snapshot.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QObject;
class QWidget;

namespace vesk {

/// Everything the main window asks of the world outside it, so its commands run headless.
struct WindowSeams {
    /// The open dialog with multiple selection: the chosen paths, nullopt when cancelled.
    std::function<std::optional<QStringList>(QWidget* parent, const QString& filter)>
        chooseLogFiles;
    /// A modal message box with an OK button and no icon.
    std::function<void(QWidget* parent, const QString& title, const QString& text)> showMessage;
    /// A modal message box with an information icon and an OK button.
    std::function<void(QWidget* parent, const QString& title, const QString& text)> showInformation;
    ProcessStarter startProcess;
};

/// The real dialogs and message boxes; processes are started as children of `context`.
WindowSeams desktopSeams(QObject* context);

} // namespace vesk
