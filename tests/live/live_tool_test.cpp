#include "cli.h"
#include "live_test_support.h"
#include "tool_environment.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/resource.h>

namespace vesk {
namespace {

using testing::appendKiss;
using testing::beaconFrame;
using testing::Bytes;
using testing::kissLog;
using testing::TempFolder;
using testing::textFrame;
using testing::toolEnvironment;
using testing::waitUntil;

TEST(LiveTool, RefusesLiveOptionsThatDoNotFit) {
    const std::vector<std::vector<std::string>> cases = {
        {"--kiss-tcp", "no-port"},
        {"--kiss-tcp", "127.0.0.1:0"},
        {"--kiss-tcp"},
        {"--record", "x.kss", "log.kss"},
        {"--kiss-tcp", "127.0.0.1:8001", "--follow", "log.kss"},
        {"--kiss-tcp", "127.0.0.1:8001", "log.kss"},
        {"--follow", "log.kss", "--summary"},
        {"--follow", "log.kss", "--export", "out.csv"},
        {"--kiss-tcp", "127.0.0.1:8001", "--merge-duplicates"},
        {"--follow", "log.kss", "--pass-gap", "5"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments[0] + " " + (arguments.size() > 1 ? arguments[1] : ""));
        std::ostringstream out, err;
        EXPECT_EQ(runCli(arguments, out, err), 2);
        EXPECT_EQ(out.str(), "");
        EXPECT_NE(err.str().find("usage:"), std::string::npos);
    }
}

/// The tool run as a process against a server played by the test; it ends on `signal`.
TEST(LiveTool, PrintsEachBeaconAsItArrivesAndEndsCleanlyOnASignal) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        const TempFolder folder;
        const auto recording = folder.path() / "live.kss";
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
        QProcess tool;
        tool.setProcessEnvironment(toolEnvironment(folder.path()));
        tool.start(QStringLiteral(VESK_CLI_PROGRAM),
                   {"--kiss-tcp", QStringLiteral("127.0.0.1:%1").arg(server.serverPort()),
                    "--record", QString::fromStdString(recording.string())});
        ASSERT_TRUE(waitUntil([&] { return server.hasPendingConnections(); }));
        QTcpSocket* client = server.nextPendingConnection();

        QByteArray out;
        const auto lines = [&] {
            out += tool.readAllStandardOutput();
            return out.count('\n');
        };
        const auto send = [&](const Bytes& bytes) {
            client->write(reinterpret_cast<const char*>(bytes.data()),
                          static_cast<qint64>(bytes.size()));
            client->flush();
        };
        send(kissLog({textFrame("2016-09-08 10:11:12"), beaconFrame({1, 2, 3, 4, 5, 6, 7, 8, 0})}));
        // Each line comes out as its beacon arrives, not at the end.
        ASSERT_TRUE(waitUntil([&] { return lines() == 2; }));
        send(kissLog({beaconFrame({0, 9, 9, 9, 9, 9, 9, 9, 17})}));
        ASSERT_TRUE(waitUntil([&] { return lines() == 3; }));

        ::kill(static_cast<pid_t>(tool.processId()), signal);
        ASSERT_TRUE(tool.waitForFinished(10000));
        out += tool.readAllStandardOutput();
        EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(tool.exitCode(), 0);

        // The recording read back gives the same lines.
        std::ostringstream dump, err;
        ASSERT_EQ(runCli({recording.string()}, dump, err), 0) << err.str();
        EXPECT_EQ(out.toStdString(), dump.str());
        EXPECT_NE(out.indexOf("\t2016-09-08 10:11:12\t"), -1);
    }
}

TEST(LiveTool, FollowsALogAsItGrows) {
    const TempFolder folder;
    const auto log = folder.path() / "growing.kss";
    const auto append = [&](const Bytes& bytes) {
        std::ofstream out(log, std::ios::binary | std::ios::app);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    };
    append(kissLog({textFrame("2016-09-08 10:11:12"), beaconFrame({1, 2, 3, 4, 5, 6, 7, 8, 0})}));
    QProcess tool;
    tool.setProcessEnvironment(toolEnvironment(folder.path()));
    tool.start(QStringLiteral(VESK_CLI_PROGRAM),
               {"--follow", QString::fromStdString(log.string())});
    QByteArray out;
    const auto lines = [&] {
        out += tool.readAllStandardOutput();
        return out.count('\n');
    };
    ASSERT_TRUE(waitUntil([&] { return lines() == 2; }));
    EXPECT_NE(out.indexOf("\t2016-09-08 10:11:12\t"), -1);
    // The state at start is told, as every change of it is.
    QByteArray err;
    ASSERT_TRUE(waitUntil([&] {
        err += tool.readAllStandardError(); // a line may come in pieces
        return err.startsWith("vesk-decoder-cli: following ") && err.contains('\n');
    })) << err.toStdString();
    append(kissLog({beaconFrame({0, 9, 9, 9, 9, 9, 9, 9, 17})}));
    ASSERT_TRUE(waitUntil([&] { return lines() == 3; }));
    tool.terminate();
    ASSERT_TRUE(tool.waitForFinished(10000));
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 0);
    // What came while following went to the day's recording in the data folder.
    std::size_t recordings = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(folder.path() / "data" / "vesk-decoder"))
        recordings += entry.path().filename().string().starts_with("vesk-");
    EXPECT_EQ(recordings, 1u);
}

TEST(LiveTool, RecordingOntoAFullDiskKeepsWholeFramesAndSaysWhatWasLost) {
    const TempFolder folder;
    const auto recording = folder.path() / "live.kss";
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QProcess tool;
    tool.setProcessEnvironment(toolEnvironment(folder.path()));
    // A file size limit plays the full disk: past it, a write is cut short, then fails.
    tool.setChildProcessModifier([] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    tool.start(QStringLiteral(VESK_CLI_PROGRAM),
               {"--kiss-tcp", QStringLiteral("127.0.0.1:%1").arg(server.serverPort()), "--record",
                QString::fromStdString(recording.string())});
    ASSERT_TRUE(waitUntil([&] { return server.hasPendingConnections(); }));
    QTcpSocket* client = server.nextPendingConnection();
    constexpr int sent = 30;
    Bytes frames;
    for (int i = 0; i < sent; ++i)
        appendKiss(frames, beaconFrame({0, static_cast<std::uint8_t>(i), 1, 2, 3, 4, 5, 6, 0}));
    client->write(reinterpret_cast<const char*>(frames.data()), static_cast<qint64>(frames.size()));
    client->flush();
    QByteArray out;
    ASSERT_TRUE(waitUntil([&] {
        out += tool.readAllStandardOutput();
        return out.count('\n') == 1 + sent;
    }));
    tool.terminate();
    ASSERT_TRUE(tool.waitForFinished(10000));
    EXPECT_EQ(tool.exitCode(), 1);

    DecodeState recorded;
    const LogStats stats = readLogFile(recording, recorded);
    const int kept = recorded.beacons.beaconCount();
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, sent);
    // Each beacon dated by the clock has its binary time frame before it, and nothing else.
    EXPECT_EQ(stats.frames, stats.beacons + stats.binaryTimestamps) << "a cut frame was left";
    EXPECT_EQ(stats.binaryTimestamps, stats.beacons);
    EXPECT_FALSE(stats.unterminatedLastFrame);
    for (int k = 1; k <= kept; ++k) // the first ones, whole, each with its clock time
        EXPECT_EQ(recorded.beacons.beacon(k).channelByte(1), k - 1);
    const QByteArray err = tool.readAllStandardError();
    EXPECT_TRUE(
        err.contains(QByteArray::number(sent - kept) + " beacons not recorded: File too large\n"))
        << err.toStdString();
}

} // namespace
} // namespace vesk
