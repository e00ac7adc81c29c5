#include "plot_command.h"

#include "arguments.h"
#include "atomic_file.h"
#include "channel_chart.h"
#include "file_names.h"
#include "log_guard.h"
#include "log_reader.h"
#include "open_command.h"

#include <QBuffer>
#include <QTextStream>
#include <algorithm>
#include <filesystem>

namespace vesk {

namespace {

std::optional<int> channelOf(const QString& name) {
    bool number = false;
    const int index = name.toInt(&number);
    if (number)
        return index >= 0 && index < channelCount ? std::optional(index) : std::nullopt;
    for (int c = 0; c < channelCount; ++c) {
        const auto caption = ChannelTable[c].caption;
        if (name.trimmed().compare(
                QString::fromLatin1(caption.data(), static_cast<qsizetype>(caption.size())),
                Qt::CaseInsensitive) == 0)
            return c;
    }
    return std::nullopt;
}

// Far beyond any screen, still well within what a raster image can hold.
constexpr int largestSide = 16384;

std::optional<QSize> sizeOf(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('x'));
    if (parts.size() != 2)
        return std::nullopt;
    bool okWidth = false, okHeight = false;
    const int width = parts[0].toInt(&okWidth), height = parts[1].toInt(&okHeight);
    if (!okWidth || !okHeight || width < 100 || height < 100 || width > largestSide ||
        height > largestSide)
        return std::nullopt;
    return QSize(width, height);
}

} // namespace

bool asksForPlot(const QStringList& arguments) {
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--"))
            return false;
        if (argument == QLatin1String("--plot") || argument.startsWith(QLatin1String("--plot=")))
            return true;
    }
    return false;
}

QString windowUsage() {
    return QStringLiteral("usage: vesk-decoder [--] [LOG...]\n"
                          "       vesk-decoder --plot CH[,CH...] --png FILE [--size WxH] "
                          "[--time-axis] [--lines] [--] LOG...\n");
}

QString windowHelp() {
    return windowUsage() +
           QStringLiteral(
               "\n"
               "Shows the telemetry beacons of VESK KISS logs in a window; the LOGs named are\n"
               "opened as File > Open Kissfile opens them.\n"
               "\n"
               "A plot instead of the window (no display needed):\n"
               "  --plot CH[,CH...]  the channels to draw, stacked from the top: each a number\n"
               "                     0 to 8 or its caption, once\n"
               "  --png FILE         the PNG to write\n"
               "  --size WxH         its size in pixels, each side 100 to %1 (default 1600x900)\n"
               "  --time-axis        against the reception time in UTC\n"
               "  --lines            lines instead of bars\n"
               "  --help             show this text\n"
               "  --version          show the version\n"
               "An option's value may also be given as --option=VALUE; -- ends the options.\n"
               "conf.ini and limits.ini are read from ~/.config/vesk-decoder, then from\n"
               "/etc/vesk-decoder (the program's folder for a program run from its build tree).\n"
               "\n"
               "Exit status of a plot: 0 written, 1 a log could not be read or the PNG not\n"
               "written, 2 usage error.\n")
               .arg(largestSide);
}

namespace {

constexpr OptionSpec windowOptions[] = {
    {"--help", "-h", {}, true},
    {"--version", {}, {}, true},
    {"--plot", {}, "needs a value"},
    {"--png", {}, "needs a value"},
    {"--size", {}, "needs a value"},
    {"--time-axis", {}, {}},
    {"--lines", {}, {}},
};

/// Applies one plot option; false with `error` set when its value is refused.
bool applyPlotOption(PlotRequest& request, std::string_view name, const QString& value,
                     QString& error) {
    if (name == "--plot") {
        request.channels.clear();
        for (const QString& channelName : value.split(QLatin1Char(','))) {
            const auto channel = channelOf(channelName);
            if (!channel) {
                error = QStringLiteral("no channel \"%1\" (0 to 8 or a caption)").arg(channelName);
                return false;
            }
            // The window shows a channel once; a second lane of it is a slip.
            if (std::find(request.channels.begin(), request.channels.end(), *channel) !=
                request.channels.end()) {
                error = QStringLiteral("channel %1 given twice").arg(*channel);
                return false;
            }
            request.channels.push_back(*channel);
        }
    } else if (name == "--png") {
        request.png = value;
    } else if (name == "--size") {
        const auto size = sizeOf(value);
        if (!size) {
            error = QStringLiteral("--size takes WxH, each from 100 to %1").arg(largestSide);
            return false;
        }
        request.size = *size;
    } else if (name == "--time-axis") {
        request.timeAxis = true;
    } else if (name == "--lines") {
        request.lines = true;
    }
    return true;
}

} // namespace

std::optional<WindowCommand> parseWindowArguments(const QStringList& arguments, QString& error) {
    // Through native bytes and back, so a file name keeps every byte.
    std::vector<std::string> native;
    for (const QString& argument : arguments)
        native.push_back(nativeFileName(argument));
    std::string syntaxError;
    const auto parsed = parseArguments(windowOptions, native, syntaxError);
    if (!parsed) {
        error = fileNameText(syntaxError);
        return std::nullopt;
    }
    WindowCommand command;
    if (parsed->endedBy) {
        command.kind = parsed->endedBy->name == "--help" ? WindowCommand::Kind::Help
                                                         : WindowCommand::Kind::Version;
        return command;
    }
    QStringList operands;
    for (const std::string& operand : parsed->operands)
        operands << fileNameText(operand);
    if (parsed->options.empty()) {
        command.logs = operands;
        return command;
    }
    command.kind = WindowCommand::Kind::Plot;
    PlotRequest& request = command.plot;
    for (const OptionUse& use : parsed->options)
        if (!applyPlotOption(request, use.spec->name, fileNameText(use.value), error))
            return std::nullopt;
    request.logs = operands;
    if (request.channels.empty())
        error = QStringLiteral("--plot needs channels");
    else if (request.png.isEmpty())
        error = QStringLiteral("--png needs a file");
    else if (request.logs.isEmpty())
        error = QStringLiteral("no log given");
    else
        return command;
    return std::nullopt;
}

std::optional<PlotRequest> parsePlotRequest(const QStringList& arguments, QString& error) {
    const auto command = parseWindowArguments(arguments, error);
    if (!command)
        return std::nullopt;
    if (command->kind != WindowCommand::Kind::Plot) {
        error = QStringLiteral("--plot needs channels");
        return std::nullopt;
    }
    return command->plot;
}

int runPlotCommand(const QStringList& arguments, QTextStream& errors) {
    QString error;
    const std::optional<PlotRequest> request = parsePlotRequest(arguments, error);
    if (!request) {
        errors << "vesk-decoder: " << error << "\n" << windowUsage();
        errors.flush();
        return 2;
    }
    DecodeState state;
    const std::vector<std::string> logs = workList(request->logs);
    for (const std::string& log : logs) {
        try {
            readLogFile(std::filesystem::path(log), state);
        } catch (const LogReadError& failure) {
            errors << "vesk-decoder: " << QString::fromStdString(failure.what()) << "\n";
            errors.flush();
            return 1;
        }
    }

    ChannelChart chart;
    chart.resize(request->size);
    chart.setTimeAxis(request->timeAxis);
    const ChartStyle style =
        request->lines ? ChartStyle{ChartType::Lines, 30} : ChartStyle{ChartType::Bars, 1};
    chart.plotChannels(state.beacons, request->channels, style);
    // The window says in its frame caption what the time axis leaves out; a plot says it
    // under the chart.
    if (const int hidden = chart.beaconsWithoutTime(); hidden > 0) {
        auto* note = new QCPTextElement(&chart,
                                        QStringLiteral("%1 beacon%2 without time not shown")
                                            .arg(hidden)
                                            .arg(hidden == 1 ? "" : "s"),
                                        chart.xAxis->tickLabelFont());
        chart.plotLayout()->addElement(chart.plotLayout()->rowCount(), 0, note);
        chart.plotLayout()->setRowStretchFactor(chart.plotLayout()->rowCount() - 1, 0.001);
        chart.replot();
    }
    const QPixmap picture = chart.toPixmap(request->size.width(), request->size.height());

    if (const auto log = logAtTarget(request->png, logs)) {
        errors << "vesk-decoder: " << request->png << " not written: " << *log << "\n";
        errors.flush();
        return 1;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG")) {
        errors << "vesk-decoder: cannot write " << request->png << ": the PNG cannot be made\n";
        errors.flush();
        return 1;
    }
    // Through the atomic file: QSaveFile would put a plain file in place of a FIFO or device.
    if (const auto reason = writeFileAtomically(request->png, png)) {
        errors << "vesk-decoder: cannot write " << request->png << ": " << *reason << "\n";
        errors.flush();
        return 1;
    }
    return 0;
}

} // namespace vesk
