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

/// True when the arguments (without the program name) ask for a plot, not the window.
bool asksForPlot(const QStringList& arguments);

/// Reads a plot request; on a usage error, nullopt and `error` says what is wrong. A channel is
/// its index 0 to 8 or its caption (case ignored).
std::optional<PlotRequest> parsePlotRequest(const QStringList& arguments, QString& error);

/// Usage text of the plot command.
QString plotUsage();

/// Reads the logs as the window does and writes the chart as a PNG, drawn as the window draws
/// it. Returns 0 when written, 1 when a log cannot be read or the file cannot be written,
/// 2 for a usage error; says why on `errors`. Needs a QApplication (any platform, offscreen
/// too).
int runPlotCommand(const QStringList& arguments, QTextStream& errors);

} // namespace vesk
