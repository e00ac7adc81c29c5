#include "cli.h"
#include "cli_analysis.h"
#include "live_session.h"
#include "sids_ledger.h"
#include "sids_live.h"
#include "sids_test_server.h"
#include "sids_test_support.h"
#include "tool_environment.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

namespace vesk {
namespace {

using testing::Bytes;
using testing::numberedBeacon;
using testing::SidsTestServer;
using testing::stationConf;
using testing::TempFolder;
using testing::waitUntil;

constexpr std::int64_t clockStart = 1'700'000'000'123; // 2023-11-14 22:13:20.123 UTC

/// "TIMESTAMP FRAME" of beacon i received at `millis`.
QString formOf(int i, std::int64_t millis) {
    const Bytes frame = numberedBeacon(i);
    return QString::fromStdString(sidsTimestamp(millis) + ' ' +
                                  upperHex(FrameBytes(frame).subspan(1)));
}

class SidsLive : public ::testing::Test {
protected:
    SidsSetup setup(const QString& url) {
        std::string error;
        auto s =
            makeSidsSetup(parseSidsSettings(stationConf()), url.toStdString(), data(), {}, error);
        EXPECT_TRUE(s) << error;
        s->policy.backoff = {std::chrono::milliseconds(10), std::chrono::milliseconds(50)};
        s->policy.timeout = std::chrono::milliseconds(500);
        return *s;
    }
    std::filesystem::path data() const { return m_folder.path() / "data"; }
    /// A beacon frame as the live decoder hands it on, received at `millis` by the clock.
    static ReceivedFrame received(const Bytes& frame, std::int64_t millis) {
        return {frame,
                FrameKind::Beacon,
                millis,
                true,
                false,
                Stamp::fromUnixMillis(millis).value(),
                TimeSource::LiveClock};
    }

    TempFolder m_folder;
    SidsTestServer m_server;
    std::int64_t m_now = clockStart;
};

TEST_F(SidsLive, FramesWaitWhileTheServerIsDownForTenSecondsAndAllGoOnceItIsBack) {
    const QString url = m_server.url();
    const quint16 port = m_server.port();
    m_server.down();
    std::string error;
    auto share = SidsLiveShare::open(
        setup(url), [this] { return m_now; }, error);
    ASSERT_TRUE(share) << error;

    QTcpServer kiss;
    ASSERT_TRUE(kiss.listen(QHostAddress::LocalHost));
    LiveSettings settings;
    settings.recordingFile = m_folder.path() / "live.kss";
    settings.clock = [this] {
        return m_now;
    };
    int decoded = 0;
    LiveSession session(settings, [&](const StoredBeacon&) { ++decoded; });
    share->attach(session);
    session.connectTcp({QStringLiteral("127.0.0.1"), kiss.serverPort()});
    ASSERT_TRUE(waitUntil([&] { return kiss.hasPendingConnections(); }));
    QTcpSocket* modem = kiss.nextPendingConnection();

    // A beacon a second for ten seconds of the station's clock, the server down all along:
    // each is decoded and recorded as it comes, and waits for the server.
    std::vector<QString> expected;
    for (int i = 1; i <= 10; ++i) {
        m_now = clockStart + (i - 1) * 1000;
        Bytes bytes;
        testing::appendKiss(bytes, numberedBeacon(i));
        modem->write(reinterpret_cast<const char*>(bytes.data()),
                     static_cast<qint64>(bytes.size()));
        ASSERT_TRUE(waitUntil([&] { return decoded == i; })) << i;
        EXPECT_EQ(session.recorder().framesWritten(), static_cast<std::uint64_t>(i));
        EXPECT_EQ(share->waiting(), static_cast<std::size_t>(i));
        expected.push_back(formOf(i, m_now));
    }
    EXPECT_EQ(share->tally().sent, 0u);
    EXPECT_TRUE(waitUntil([&] { return share->trouble().contains("Connection refused"); }))
        << share->trouble().toStdString();
    // Between two tries the line says when the next one is; during a try it does not.
    EXPECT_TRUE(waitUntil([&] {
        return share->stateText().startsWith("sharing with 127.0.0.1: 0 sent, 10 waiting; "
                                             "retrying in ");
    })) << share->stateText().toStdString();

    // Back on the port the share knows; another program may have taken it meanwhile.
    ASSERT_TRUE(m_server.listen(port))
        << "cannot listen on port " << port << " again: " << m_server.errorString().toStdString();
    ASSERT_TRUE(waitUntil([&] { return share->tally().sent == 10; }));
    EXPECT_EQ(SidsTestServer::described(m_server.taken), expected);
    EXPECT_EQ(m_server.faults, std::vector<std::string>());
    EXPECT_EQ(share->waiting(), 0u);
    EXPECT_EQ(share->trouble(), "");
    EXPECT_EQ(std::filesystem::file_size(sidsQueuePath(data(), url.toStdString())), 0u);

    // The recording read back as a log dates its beacons as they were shared: nothing new.
    session.stop();
    share.reset(); // the ledger is free again
    testing::writeText(m_folder.path() / "config" / "conf.ini", stationConf());
    std::ostringstream out, err;
    EXPECT_EQ(runCli({"--sids", url.toStdString(), settings.recordingFile.string()}, out, err,
                     {m_folder.path() / "config", {}, data()}),
              0)
        << err.str();
    EXPECT_NE(out.str().find("  sent: 0\n  already sent: 10\n"), std::string::npos) << out.str();
    EXPECT_EQ(m_server.requests, 10);
}

TEST_F(SidsLive, WhatAnEarlierRunLeftWaitingGoesFirstAndAFullQueueSaysSo) {
    const QString url = m_server.url();
    const quint16 port = m_server.port();
    m_server.down();
    std::string error;
    {
        auto share = SidsLiveShare::open(
            setup(url), [this] { return m_now; }, error, 3);
        ASSERT_TRUE(share) << error;
        for (int i = 1; i <= 5; ++i)
            share->offer(received(numberedBeacon(i), clockStart + i));
        EXPECT_EQ(share->waiting(), 3u);
        EXPECT_EQ(share->notQueued(), 2u);
        EXPECT_TRUE(share->trouble().contains("the queue is full (3 frames)"))
            << share->trouble().toStdString();
        // Another run cannot share meanwhile.
        EXPECT_FALSE(SidsLiveShare::open(
            setup(url), [this] { return m_now; }, error));
        EXPECT_NE(error.find("another run is sharing frames with it"), std::string::npos);
    }
    // Back on the port the share knows; another program may have taken it meanwhile.
    ASSERT_TRUE(m_server.listen(port))
        << "cannot listen on port " << port << " again: " << m_server.errorString().toStdString();
    auto share = SidsLiveShare::open(
        setup(url), [this] { return m_now; }, error);
    ASSERT_TRUE(share) << error;
    ASSERT_TRUE(waitUntil([&] { return share->tally().sent == 3; }));
    EXPECT_EQ(SidsTestServer::described(m_server.taken),
              (std::vector<QString>{formOf(1, clockStart + 1), formOf(2, clockStart + 2),
                                    formOf(3, clockStart + 3)}));
    // A frame taken before (a followed log read again) is not queued again.
    share->offer(received(numberedBeacon(2), clockStart + 2));
    EXPECT_EQ(share->waiting(), 0u);
    EXPECT_EQ(share->tally().alreadySent, 1u);
    // Nor one without a time, nor one that is no beacon, nor one dated an hour ahead.
    ReceivedFrame untimed = received(numberedBeacon(7), clockStart);
    untimed.time = {};
    share->offer(untimed);
    const Bytes other = {0x00, 0x82, 0xa0, 'h', 'i'};
    share->offer({other, FrameKind::Other, clockStart, false, false,
                  Stamp::fromUnixMillis(clockStart).value(), TimeSource::LiveClock});
    share->offer(received(numberedBeacon(8), clockStart + 3'600'000));
    EXPECT_EQ(share->waiting(), 0u);
    EXPECT_EQ(share->counts().noTime, 1u);
    EXPECT_EQ(share->counts().notBeacon, 1u);
    EXPECT_EQ(share->counts().flagged, 1u);
    EXPECT_EQ(m_server.requests, 3);
}

/// The tool as a process: live beacons go to the server as they come, and the end says so.
TEST_F(SidsLive, TheToolSharesWhatItDecodesLiveUntilItIsStopped) {
    testing::writeText(m_folder.path() / "config" / "vesk-decoder" / "conf.ini", stationConf());
    QTcpServer kiss;
    ASSERT_TRUE(kiss.listen(QHostAddress::LocalHost));
    QProcess tool;
    tool.setProcessEnvironment(testing::toolEnvironment(m_folder.path())); // config/, data()
    const auto recording = m_folder.path() / "live.kss";
    tool.start(VESK_CLI_PROGRAM,
               {"--kiss-tcp", QStringLiteral("127.0.0.1:%1").arg(kiss.serverPort()), "--record",
                QString::fromStdString(recording.string()), "--sids", m_server.url()});
    ASSERT_TRUE(waitUntil([&] { return kiss.hasPendingConnections(); }));
    QTcpSocket* modem = kiss.nextPendingConnection();
    Bytes bytes;
    testing::appendKiss(bytes, testing::textFrame("2016-09-08 10:11:12"));
    testing::appendKiss(bytes, numberedBeacon(1));
    testing::appendKiss(bytes, numberedBeacon(2)); // dated by the clock
    modem->write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    ASSERT_TRUE(waitUntil([&] { return m_server.taken.size() == 2; }));
    EXPECT_EQ(m_server.taken[0].timestamp, "2016-09-08T10:11:12.000Z");
    EXPECT_EQ(m_server.taken[1].frame, formOf(2, 0).section(' ', 1));
    // The server took the second before it answered: the tool knows once it marks it.
    const auto marked = [&] {
        std::error_code ec;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(data(), ec))
            if (entry.path().filename() == sidsLedgerName) {
                std::string error;
                const auto ledger = SidsLedger::open(entry.path(), SidsLedger::Mode::Read, error);
                return ledger ? ledger->size() : 0;
            }
        return std::size_t{0};
    };
    ASSERT_TRUE(waitUntil([&] { return marked() == 2; }));
    ::kill(static_cast<pid_t>(tool.processId()), SIGTERM);
    ASSERT_TRUE(tool.waitForFinished(10000));
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 0);
    const QString err = QString::fromUtf8(tool.readAllStandardError());
    EXPECT_TRUE(err.contains("vesk-decoder-cli: sharing with " + m_server.url()))
        << err.toStdString();
    EXPECT_TRUE(err.contains("  sent: 2\n  already sent: 0\n")) << err.toStdString();
    EXPECT_EQ(QString::fromUtf8(tool.readAllStandardOutput()).count('\n'), 3) << "the dump goes on";
    EXPECT_EQ(m_server.faults, std::vector<std::string>());
}

} // namespace
} // namespace vesk
