#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class QTextStream;

namespace vesk {

/// What `--plot CH[,CH...] --png FILE [--size WxH] [--time-axis] [--lines] LOG...` asks for.
struct PlotRequest {
    std::vector<int> channels; ///< stacked from the top
    QString png;
    QSize size{1600, 900};
    bool timeAxis = false;
    bool lines = false;
    QStringList logs;
};

/// What the window program's command line asks for.
struct WindowCommand {
    enum class Kind { Window, Plot, Help, Version };
    Kind kind = Kind::Window;
    PlotRequest plot; ///< for Plot
    QStringList logs; ///< for Window: the logs to open
};

/// True when the arguments (without the program name) ask for a plot, not the window.
bool asksForPlot(const QStringList& arguments);

/// Reads the window program's arguments (without the program name), with the tool's syntax:
/// `--opt=value` or `--opt value`, `--` before logs that start with "-". On a usage error,
/// nullopt and `error` says what is wrong. A channel is its index 0 to 8 or its caption
/// (case ignored).
std::optional<WindowCommand> parseWindowArguments(const QStringList& arguments, QString& error);

/// The same for a plot only: a command that is no plot is an error.
std::optional<PlotRequest> parsePlotRequest(const QStringList& arguments, QString& error);

/// Usage text of the window program, the plot included.
QString windowUsage();
/// The text of `vesk-decoder --help`.
QString windowHelp();

/// Reads the logs as the window does and writes the chart as a PNG, drawn as the window draws
/// it. Returns 0 when written, 1 when a log cannot be read or the file cannot be written,
/// 2 for a usage error; says why on `errors`. Needs a QApplication (any platform, offscreen
/// too).
int runPlotCommand(const QStringList& arguments, QTextStream& errors);

} // namespace vesk
