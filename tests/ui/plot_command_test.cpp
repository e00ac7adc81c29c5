#include "channel_chart.h"
#include "plot_command.h"
#include "ui_test_support.h"

#include <QImage>
#include <QTextStream>
#include <sys/stat.h>

namespace vesk {
namespace {

using testing::numberedLog;
using testing::WindowTest;

TEST(PlotRequest, ReadsChannelsSizeAndOptions) {
    QString error;
    const auto request =
        parsePlotRequest({"--plot", "1,COMM temperature,8", "--png", "out.png", "--size", "800x600",
                          "--time-axis", "a.kss", "--", "--b.kss"},
                         error);
    ASSERT_TRUE(request) << error.toStdString();
    EXPECT_EQ(request->channels, (std::vector<int>{1, 5, 8}));
    EXPECT_EQ(request->png, "out.png");
    EXPECT_EQ(request->size, QSize(800, 600));
    EXPECT_TRUE(request->timeAxis);
    EXPECT_FALSE(request->lines);
    EXPECT_EQ(request->logs, (QStringList{"a.kss", "--b.kss"}));
}

TEST(PlotRequest, RefusesWhatItCannotPlot) {
    const struct {
        QStringList arguments;
        const char* complaint;
    } cases[] = {
        {{"--png", "o.png", "a.kss"}, "--plot needs channels"},
        {{"--plot", "9", "--png", "o.png", "a.kss"}, "no channel \"9\""},
        {{"--plot", "Volts", "--png", "o.png", "a.kss"}, "no channel \"Volts\""},
        {{"--plot", "3,Batt Voltage,3", "--png", "o.png", "a.kss"}, "channel 3 given twice"},
        {{"--plot", "1", "a.kss"}, "--png needs a file"},
        {{"--plot", "1", "--png", "o.png"}, "no log given"},
        {{"--plot", "1", "--png", "o.png", "--size", "80x600", "a.kss"}, "--size takes WxH"},
        {{"--plot", "1", "--png", "o.png", "--size", "800", "a.kss"}, "--size takes WxH"},
        {{"--plot", "1", "--png", "o.png", "--colour", "a.kss"}, "unknown option '--colour'"},
        {{"--plot", "1", "--png"}, "--png needs a value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QString error;
        EXPECT_FALSE(parsePlotRequest(c.arguments, error));
        EXPECT_TRUE(error.startsWith(QLatin1String(c.complaint))) << error.toStdString();
    }
}

TEST(WindowArguments, TellTheWindowThePlotHelpAndVersionApart) {
    using Kind = WindowCommand::Kind;
    const struct {
        QStringList arguments;
        Kind kind;
        QStringList logs; // of the window or the plot
    } cases[] = {
        {{}, Kind::Window, {}},
        {{"b.kss", "a.kss"}, Kind::Window, {"b.kss", "a.kss"}},
        {{"--", "-x.kss"}, Kind::Window, {"-x.kss"}},
        {{"--plot=1", "--png=o.png", "--size=300x200", "a.kss"}, Kind::Plot, {"a.kss"}},
        {{"a.kss", "--help", "--bogus"}, Kind::Help, {}},
        {{"-h"}, Kind::Help, {}},
        {{"--version"}, Kind::Version, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QString error;
        const auto command = parseWindowArguments(c.arguments, error);
        ASSERT_TRUE(command) << error.toStdString();
        EXPECT_EQ(command->kind, c.kind);
        EXPECT_EQ(c.kind == Kind::Plot ? command->plot.logs : command->logs, c.logs);
        if (c.kind == Kind::Plot) {
            EXPECT_EQ(command->plot.size, QSize(300, 200));
            EXPECT_EQ(command->plot.png, "o.png");
        }
    }
    QString error;
    EXPECT_FALSE(parseWindowArguments({"--lines", "a.kss"}, error));
    EXPECT_EQ(error, "--plot needs channels");
    EXPECT_FALSE(parseWindowArguments({"--time-axis=yes", "a.kss"}, error));
    EXPECT_EQ(error, "--time-axis takes no value");
}

int run(const QStringList& arguments, QString* said = nullptr) {
    QString text;
    QTextStream errors(&text);
    const int code = runPlotCommand(arguments, errors);
    if (said)
        *said = text;
    return code;
}

TEST_F(WindowTest, PlotDrawsTheChartAsTheWindowDoes) {
    const QString log = writeFile("a.kss", numberedLog(300));
    open(QStringList{log});
    const ChannelChart& shown = *window().MSChart1;

    const QString png = m_dir.filePath("plot.png");
    ASSERT_EQ(run({"--plot", "3", "--png", png, "--size",
                   QStringLiteral("%1x%2").arg(shown.width()).arg(shown.height()), log}),
              0);
    const QImage plotted(png);
    ASSERT_EQ(plotted.size(), shown.size());
    // The window marks the beacon it shows; a plot shows none.
    ChannelChart& chart = *window().MSChart1;
    chart.setMarker(0);
    const QImage drawn = chart.toPixmap().toImage();
    EXPECT_EQ(plotted.convertToFormat(QImage::Format_RGB32),
              drawn.convertToFormat(QImage::Format_RGB32));
}

TEST_F(WindowTest, PlotSaysWhatWentWrongInItsExitCode) {
    const QString log = writeFile("a.kss", numberedLog(30));
    const QString png = m_dir.filePath("stacked.png");
    EXPECT_EQ(run({"--plot", "1,5,8", "--png", png, "--time-axis", log}), 0);
    EXPECT_EQ(QImage(png).size(), QSize(1600, 900));

    // Beacons before any time frame have none: the time axis leaves them out and says so.
    testing::Bytes untimed;
    testing::appendKiss(untimed, testing::beaconFrame({1, 1, 1, 1, 1, 1, 1, 1, 1}));
    const testing::Bytes timed = numberedLog(30);
    untimed.insert(untimed.end(), timed.begin(), timed.end());
    const QString partly = writeFile("partly.kss", untimed);
    const QString noted = m_dir.filePath("noted.png");
    EXPECT_EQ(run({"--plot", "1", "--png", noted, "--time-axis", partly}), 0);
    EXPECT_EQ(run({"--plot", "1", "--png", png, "--time-axis", log}), 0);
    EXPECT_NE(QImage(noted), QImage(png)); // the same beacons but for the note

    QString said;
    EXPECT_EQ(run({"--plot", "1", "--png", png, m_dir.filePath("missing.kss")}, &said), 1);
    EXPECT_TRUE(said.contains("missing.kss")) << said.toStdString();
    EXPECT_EQ(run({"--plot", "1", "--png", m_dir.filePath("no/such/folder.png"), log}, &said), 1);
    EXPECT_TRUE(said.contains("cannot write")) << said.toStdString();
    EXPECT_EQ(run({"--plot", "1", log}, &said), 2);
    EXPECT_TRUE(said.contains("usage:")) << said.toStdString();
    EXPECT_TRUE(QImage(png).size() == QSize(1600, 900)); // the earlier plot stays
}

TEST_F(WindowTest, PlotNeverWritesOverALogItReads) {
    const testing::Bytes raw = numberedLog(3);
    const QByteArray bytes(reinterpret_cast<const char*>(raw.data()),
                           static_cast<qsizetype>(raw.size()));
    const QString log = writeFile("a.kss", raw);
    const QString link = m_dir.filePath("link.png");
    ASSERT_TRUE(QFile::link(log, link));
    for (const QString& png : {log, link}) {
        SCOPED_TRACE(png.toStdString());
        QString said;
        EXPECT_EQ(run({"--plot", "1", "--png", png, log}, &said), 1);
        EXPECT_EQ(said, "vesk-decoder: " + png + " not written: it is the log " + log +
                            " read by this run\n");
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), bytes);
    }
}

TEST_F(WindowTest, PlotNeverPutsAFileInPlaceOfAFifo) {
    // As root, a rename over a device such as /dev/null would replace it for everyone.
    const QString log = writeFile("a.kss", numberedLog(3));
    const QString fifo = m_dir.filePath("plot.png");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QString said;
    EXPECT_EQ(run({"--plot", "1", "--png", fifo, log}, &said), 1);
    EXPECT_EQ(said, "vesk-decoder: cannot write " + fifo + ": it is not a regular file\n");
    struct stat st;
    ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

} // namespace
} // namespace vesk

namespace vesk {
namespace {

TEST_F(WindowTest, TheChannelsMenuNumbersChannelsAsThePlotCommandDoes) {
    // An operator who stacked "N Caption" in the window asks the plot for channel N.
    Form1& w = window();
    for (int channel = 0; channel < channelCount; ++channel) {
        SCOPED_TRACE(channel);
        const QString item = w.MenuViewChannel[channel]->text();
        ASSERT_TRUE(item.startsWith('&'));
        const QString number = item.mid(1).section(' ', 0, 0);
        QString error;
        const auto request = parsePlotRequest({"--plot", number, "--png", "o.png", "a.kss"}, error);
        ASSERT_TRUE(request) << error.toStdString();
        EXPECT_EQ(request->channels, std::vector<int>{channel});
        EXPECT_EQ(item.section(' ', 1), w.Option1[channel]->text().remove('&'));
    }
}

} // namespace
} // namespace vesk
