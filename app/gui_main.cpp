#include "main_window.h"
#include "plot_command.h"

#include <QApplication>
#include <QTextStream>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool displayAvailable() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // A plot needs no display: it is drawn offscreen unless a platform is chosen.
    bool plot = false;
    for (int i = 1; i < argc; ++i)
        plot = plot || std::strcmp(argv[i], "--plot") == 0;
    if (plot) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        QTextStream errors(stderr);
        return vesk::runPlotCommand(QApplication::arguments().mid(1), errors);
    }
    // Qt would abort with a terse platform-plugin error; say what is wrong instead.
    if (!displayAvailable()) {
        std::fprintf(stderr, "vesk-decoder: no display found (DISPLAY and WAYLAND_DISPLAY are "
                             "unset), so the window cannot be shown.\n"
                             "Start it from a desktop session, or use vesk-decoder-cli.\n");
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vesk-decoder"));
    vesk::Form1 window;
    window.show();
    return app.exec();
}
