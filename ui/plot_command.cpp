#include "plot_command.h"

#include "atomic_file.h"
#include "channel_chart.h"
#include "log_reader.h"
#include "log_guard.h"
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
    return arguments.contains(QStringLiteral("--plot"));
}

QString plotUsage() {
    return QStringLiteral("usage: vesk-decoder --plot CH[,CH...] --png FILE [--size WxH] "
                          "[--time-axis] [--lines] LOG...\n"
                          "  CH is a channel number 0 to 8 or its caption; several are stacked.\n");
}

std::optional<PlotRequest> parsePlotRequest(const QStringList& arguments, QString& error) {
    PlotRequest request;
    bool channelsGiven = false, afterOptions = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        const auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= arguments.size()) {
                error = a + QStringLiteral(" needs a value");
                return std::nullopt;
            }
            return arguments[++i];
        };
        if (afterOptions || !a.startsWith(QLatin1String("--"))) {
            request.logs << a;
        } else if (a == QLatin1String("--")) {
            afterOptions = true;
        } else if (a == QLatin1String("--plot")) {
            const auto names = value();
            if (!names)
                return std::nullopt;
            request.channels.clear();
            for (const QString& name : names->split(QLatin1Char(','))) {
                const auto channel = channelOf(name);
                if (!channel) {
                    error = QStringLiteral("no channel \"%1\" (0 to 8 or a caption)").arg(name);
                    return std::nullopt;
                }
                // The window shows a channel once; a second lane of it is a slip.
                if (std::find(request.channels.begin(), request.channels.end(), *channel) !=
                    request.channels.end()) {
                    error = QStringLiteral("channel %1 given twice").arg(*channel);
                    return std::nullopt;
                }
                request.channels.push_back(*channel);
            }
            if (request.channels.size() > channelCount) {
                error = QStringLiteral("at most nine channels");
                return std::nullopt;
            }
            channelsGiven = true;
        } else if (a == QLatin1String("--png")) {
            const auto file = value();
            if (!file)
                return std::nullopt;
            request.png = *file;
        } else if (a == QLatin1String("--size")) {
            const auto text = value();
            if (!text)
                return std::nullopt;
            const auto size = sizeOf(*text);
            if (!size) {
                error = QStringLiteral("--size takes WxH, each from 100 to %1").arg(largestSide);
                return std::nullopt;
            }
            request.size = *size;
        } else if (a == QLatin1String("--time-axis")) {
            request.timeAxis = true;
        } else if (a == QLatin1String("--lines")) {
            request.lines = true;
        } else {
            error = QStringLiteral("unknown option ") + a;
            return std::nullopt;
        }
    }
    if (!channelsGiven || request.channels.empty())
        error = QStringLiteral("--plot needs channels");
    else if (request.png.isEmpty())
        error = QStringLiteral("--png needs a file");
    else if (request.logs.isEmpty())
        error = QStringLiteral("no log given");
    else
        return request;
    return std::nullopt;
}

int runPlotCommand(const QStringList& arguments, QTextStream& errors) {
    QString error;
    const std::optional<PlotRequest> request = parsePlotRequest(arguments, error);
    if (!request) {
        errors << "vesk-decoder: " << error << "\n" << plotUsage();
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
