#include "main_window.h"
#include "malloc_arenas.h"
#include "open_command.h"
#include "plot_command.h"

#include <QApplication>
#include <QByteArray>
#include <QList>
#include <QTextStream>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool displaySet() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

[[noreturn]] void noDisplay(const std::string& reason) {
    std::fprintf(stderr,
                 "vesk-decoder: %s, so the window cannot be shown.\n"
                 "Start it from a desktop session, or use vesk-decoder-cli.\n",
                 reason.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

std::string displayName() {
    std::string name;
    for (const char* variable : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value)
            continue;
        if (!name.empty())
            name += ", ";
        name += std::string(variable) + "=" + value;
    }
    return name;
}

// While the application object connects to the display, Qt's messages are held back: if it
// cannot connect, Qt would abort after them; this says what is wrong and exits instead.
bool connecting = false;
QList<QPair<QtMsgType, QString>> heldMessages;
QtMessageHandler qtHandler = nullptr;

void startupMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (!connecting) {
        qtHandler(type, context, text);
        return;
    }
    if (type == QtFatalMsg)
        noDisplay("the display (" + displayName() + ") cannot be reached");
    heldMessages.append({type, text});
}

} // namespace

int main(int argc, char** argv) {
    vesk::shareMallocArenas();
    // A plot needs no display: it is drawn offscreen unless a platform is chosen.
    bool plot = false;
    for (int i = 1; i < argc; ++i)
        plot = plot || std::strcmp(argv[i], "--plot") == 0;
    if (plot) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        QTextStream errors(stderr);
        return vesk::runPlotCommand(vesk::commandLineArguments(argc, argv), errors);
    }
    if (!displaySet())
        noDisplay("no display found (DISPLAY and WAYLAND_DISPLAY are unset)");
    qtHandler = qInstallMessageHandler(startupMessages);
    connecting = true;
    QApplication app(argc, argv);
    connecting = false;
    for (const auto& [type, text] : heldMessages)
        qtHandler(type, QMessageLogContext(), text);
    heldMessages.clear();
    QApplication::setApplicationName(QStringLiteral("vesk-decoder"));
    vesk::Form1 window(vesk::withUserFolders({}));
    window.show();
    // Logs named on the command line (a desktop's "open with") are read as if chosen in the
    // dialog, once the window is on the screen.
    // From argv, which QApplication has left with what is not its own: each name's bytes kept.
    const QStringList logs = vesk::commandLineArguments(argc, argv);
    if (!logs.isEmpty())
        QTimer::singleShot(0, &window, [&window, logs] { window.openDroppedFiles(logs); });
    return app.exec();
}
