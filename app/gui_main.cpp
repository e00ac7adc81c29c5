#include "file_names.h"
#include "main_window.h"
#include "malloc_arenas.h"
#include "open_command.h"
#include "plot_command.h"

#include <QApplication>
#include <QByteArray>
#include <QList>
#include <QTextStream>
#include <QTimer>
#include <cerrno>
#include <csignal>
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

/// Prints --help or --version; a reader that went away (head) is no failure.
int printText(const QString& text) {
    const std::string bytes = vesk::nativeFileName(text);
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
        std::fflush(stdout) == 0)
        return 0;
    if (errno == EPIPE)
        return 0;
    std::fprintf(stderr, "vesk-decoder: cannot write the output: %s\n", std::strerror(errno));
    return 1;
}

int usageError(const QString& error) {
    const std::string text =
        vesk::nativeFileName(QStringLiteral("vesk-decoder: ") + error + '\n' + vesk::windowUsage());
    std::fputs(text.c_str(), stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    vesk::shareMallocArenas();
    std::signal(SIGPIPE, SIG_IGN);
    // Read before Qt starts, so --help, --version and a plot need no display.
    const QStringList arguments = vesk::commandLineArguments(argc, argv);
    QString error;
    const auto command = vesk::parseWindowArguments(arguments, error);
    if (command && command->kind == vesk::WindowCommand::Kind::Help)
        return printText(vesk::windowHelp());
    if (command && command->kind == vesk::WindowCommand::Kind::Version)
        return printText(QStringLiteral("vesk-decoder " VESK_VERSION "\n"));
    // A plot is drawn offscreen unless a platform is chosen.
    if (command ? command->kind == vesk::WindowCommand::Kind::Plot : vesk::asksForPlot(arguments)) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        QTextStream errors(stderr);
        return vesk::runPlotCommand(vesk::commandLineArguments(argc, argv), errors);
    }
    // An option the window does not know may be one of Qt's (-style), which only a display
    // takes.
    if (!displaySet()) {
        if (!command)
            return usageError(error);
        noDisplay("no display found (DISPLAY and WAYLAND_DISPLAY are unset)");
    }
    qtHandler = qInstallMessageHandler(startupMessages);
    connecting = true;
    QApplication app(argc, argv);
    connecting = false;
    for (const auto& [type, text] : heldMessages)
        qtHandler(type, QMessageLogContext(), text);
    heldMessages.clear();
    // From argv, which QApplication has left with what is not its own: each name's bytes kept.
    const auto window = vesk::parseWindowArguments(vesk::commandLineArguments(argc, argv), error);
    if (!window)
        return usageError(error);
    if (window->kind == vesk::WindowCommand::Kind::Help)
        return printText(vesk::windowHelp());
    if (window->kind == vesk::WindowCommand::Kind::Version)
        return printText(QStringLiteral("vesk-decoder " VESK_VERSION "\n"));
    if (window->kind == vesk::WindowCommand::Kind::Plot)
        return usageError(QStringLiteral("--plot goes before Qt's own options"));
    QApplication::setApplicationName(QStringLiteral("vesk-decoder"));
    vesk::Form1 form(vesk::withUserFolders({}));
    form.show();
    // Logs named on the command line (a desktop's "open with") are read as if chosen in the
    // dialog, once the window is on the screen.
    const QStringList logs = window->logs;
    if (!logs.isEmpty())
        QTimer::singleShot(0, &form, [&form, logs] { form.openDroppedFiles(logs); });
    return app.exec();
}
