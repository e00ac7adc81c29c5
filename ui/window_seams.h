#pragma once

#include "live_session.h"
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
    /// Asks for the KISS TCP server to connect to, offering `suggested`; nullopt when cancelled.
    std::function<std::optional<HostPort>(QWidget* parent, const HostPort& suggested)>
        askKissServer;
    /// The open dialog for one log to follow; nullopt when cancelled.
    std::function<std::optional<QString>(QWidget* parent, const QString& filter)> chooseLogToFollow;
    /// Where live frames are recorded and the clock that dates them.
    LiveSettings live;
};

/// The real dialogs and message boxes; processes are started as children of `context`.
WindowSeams desktopSeams(QObject* context);

} // namespace vesk
