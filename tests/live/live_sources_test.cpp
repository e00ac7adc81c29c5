#include "file_names.h"
#include "live_session.h"
#include "live_sources.h"
#include "live_test_support.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {
namespace {

using testing::beaconFrame;
using testing::Bytes;
using testing::clockMillis;
using testing::kissLog;
using testing::numberedBeacon;
using testing::TempFolder;
using testing::textFrame;
using testing::waitUntil;

QByteArray bytesOf(const Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

/// A session whose beacons land in a store, as the window and the tool keep them.
struct Live {
    TempFolder folder;
    DecodeState state;
    BeaconList& beacons = state.beacons;
    std::unique_ptr<LiveSession> session;

    explicit Live(Backoff backoff = {std::chrono::milliseconds(20), std::chrono::milliseconds(80)},
                  const char* recordingName = "recording.kss") {
        LiveSettings settings;
        settings.recordingFile = folder.path() / recordingName;
        settings.clock = [] {
            return clockMillis;
        };
        settings.backoff = backoff;
        settings.followPoll = std::chrono::milliseconds(10);
        session = std::make_unique<LiveSession>(
            std::move(settings), [this](const StoredBeacon& b) { state.beacons.append(b); });
    }
    std::filesystem::path recording() const { return folder.path() / "recording.kss"; }
};

/// A KISS server played by the test, on loopback.
struct Server {
    QTcpServer server;
    std::vector<QTcpSocket*> clients;

    Server() {
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost));
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server.nextPendingConnection())
                clients.push_back(s);
        });
    }
    HostPort address() const { return {QStringLiteral("127.0.0.1"), server.serverPort()}; }
    QTcpSocket* waitForClient(std::size_t n) {
        return waitUntil([&] { return clients.size() >= n; }) ? clients[n - 1] : nullptr;
    }
};

TEST(HostPort, ParsesHostAndPort) {
    struct Case {
        const char* text;
        std::optional<std::pair<const char*, int>> expected;
    };
    const Case cases[] = {
        {"127.0.0.1:8001", std::pair{"127.0.0.1", 8001}},
        {"localhost:8100", std::pair{"localhost", 8100}},
        {"[::1]:8001", std::pair{"::1", 8001}},
        {"::1:8001", std::nullopt},
        {"127.0.0.1", std::nullopt},
        {":8001", std::nullopt},
        {"host:0", std::nullopt},
        {"host:65536", std::nullopt},
        {"host:80x", std::nullopt},
        {"host:+80", std::nullopt},
        {"host: 80", std::nullopt},
        {"host:", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseHostPort(QString::fromLatin1(c.text));
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->host, QString::fromLatin1(c.expected->first));
            EXPECT_EQ(parsed->port, c.expected->second);
        }
    }
}

TEST(Backoff, DoublesFromOneSecondToThirty) {
    const Backoff backoff;
    std::vector<long> seconds;
    for (int attempt = 0; attempt < 8; ++attempt)
        seconds.push_back(
            std::chrono::duration_cast<std::chrono::seconds>(retryDelay(attempt, backoff)).count());
    EXPECT_EQ(seconds, (std::vector<long>{1, 2, 4, 8, 16, 30, 30, 30}));
}

TEST(KissTcp, DecodesAStreamThatArrivesAByteAtATime) {
    Server server;
    Live live;
    live.session->connectTcp(server.address());
    QTcpSocket* client = server.waitForClient(1);
    ASSERT_TRUE(client);
    ASSERT_TRUE(waitUntil([&] { return live.session->statusText().startsWith("connected"); }));
    EXPECT_EQ(live.session->statusText(),
              QStringLiteral("connected to 127.0.0.1:%1, 0 beacons").arg(server.address().port));

    const QByteArray stream =
        bytesOf(kissLog({numberedBeacon(1), textFrame("2016-09-08 10:11:12"), numberedBeacon(2)}));
    for (const char byte : stream) {
        client->write(&byte, 1);
        client->flush();
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(waitUntil([&] { return live.beacons.beaconCount() == 2; }));
    EXPECT_EQ(live.beacons.stamp(1), "2023-11-14 22:13:20");
    EXPECT_EQ(live.beacons.stamp(2), "2016-09-08 10:11:12");
    EXPECT_EQ(live.beacons.beacon(2).channelByte(1), 2);
    EXPECT_EQ(live.session->statusText(),
              QStringLiteral("connected to 127.0.0.1:%1, 2 beacons").arg(server.address().port));
}

TEST(KissTcp, ReconnectsAfterTheServerDropsAndDropsTheCutFrame) {
    Server server;
    Live live;
    live.session->connectTcp(server.address());
    QTcpSocket* first = server.waitForClient(1);
    ASSERT_TRUE(first);
    const QByteArray whole = bytesOf(kissLog({numberedBeacon(1)}));
    first->write(whole + whole.left(20)); // one beacon, then part of another
    first->flush();
    ASSERT_TRUE(waitUntil([&] { return live.beacons.beaconCount() == 1; }));
    first->close();
    ASSERT_TRUE(
        waitUntil([&] { return live.session->statusText().startsWith("reconnecting in 1 s: "); }));
    EXPECT_EQ(live.session->statusText(),
              QStringLiteral("reconnecting in 1 s: The remote host closed the connection"));

    QTcpSocket* second = server.waitForClient(2);
    ASSERT_TRUE(second);
    // The rest of the cut frame, then a whole beacon: the two connections' bytes never join.
    second->write(whole.mid(20) + bytesOf(kissLog({numberedBeacon(3)})));
    second->flush();
    ASSERT_TRUE(waitUntil([&] { return live.beacons.beaconCount() == 2; }));
    EXPECT_EQ(live.beacons.beacon(2).channelByte(1), 3);

    DecodeState recorded;
    readLogFile(live.recording(), recorded);
    EXPECT_EQ(recorded.beacons.beaconCount(), 2);
}

TEST(KissTcp, ARecordingThatCannotBeWrittenIsReportedAndStopsNothing) {
    Server server;
    Live live({}, "missing/recording.kss");
    live.session->connectTcp(server.address());
    QTcpSocket* client = server.waitForClient(1);
    ASSERT_TRUE(client);
    client->write(bytesOf(kissLog({numberedBeacon(1), numberedBeacon(2)})));
    client->flush();
    ASSERT_TRUE(waitUntil([&] { return live.beacons.beaconCount() == 2; }));
    const QString file =
        QString::fromStdString((live.folder.path() / "missing/recording.kss").string());
    EXPECT_EQ(live.session->statusText(),
              QStringLiteral("connected to 127.0.0.1:%1, 2 beacons; cannot record to %2: No such "
                             "file or directory, 2 beacons not recorded")
                  .arg(server.address().port)
                  .arg(file));
}

TEST(KissTcp, ARefusedConnectionSaysWhyAndWhenItRetries) {
    quint16 port;
    {
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
        port = closed.serverPort();
    }
    Live live(Backoff{});
    live.session->connectTcp({QStringLiteral("127.0.0.1"), port});
    ASSERT_TRUE(waitUntil([&] { return live.session->statusText().startsWith("reconnecting"); }));
    EXPECT_EQ(live.session->statusText(),
              QStringLiteral("reconnecting in 1 s: Connection refused"));
    live.session->stop();
    EXPECT_FALSE(live.session->active());
}

TEST(Follow, ReadsALogAsItGrowsAndAfterItIsTruncatedOrReplaced) {
    Live live;
    const auto log = live.folder.path() / "growing.kss";
    const auto append = [&](const Bytes& bytes) {
        std::ofstream out(log, std::ios::binary | std::ios::app);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    };
    // Written before we came: dated as the log reader dates it, and not recorded again.
    const Bytes before =
        kissLog({textFrame("2016-09-08 10:11:12"), numberedBeacon(1), numberedBeacon(2)});
    const Bytes cut = kissLog({numberedBeacon(3)});
    append(before);
    append(Bytes(cut.begin(), cut.begin() + 30));
    const QString path = QString::fromStdString(log.string());
    live.session->follow(path);
    ASSERT_TRUE(waitUntil([&] { return live.beacons.beaconCount() == 2; }));
    EXPECT_EQ(live.beacons.stamp(2), "2016-09-08 10:11:12");
    EXPECT_EQ(live.session->statusText(), QStringLiteral("following %1, 2 beacons").arg(path));

    append(Bytes(cut.begin() + 30, cut.end())); // the cut frame completed by the next append
    ASSERT_TRUE(waitUntil([&] { return live.beacons.beaconCount() == 3; }));
    EXPECT_EQ(live.beacons.beacon(3).channelByte(1), 3);
    EXPECT_EQ(live.beacons.stamp(3), "2023-11-14 22:13:20");

    std::filesystem::resize_file(log, 0);
    append(kissLog({numberedBeacon(4)}));
    ASSERT_TRUE(waitUntil([&] { return live.beacons.beaconCount() == 4; }));
    EXPECT_EQ(live.beacons.beacon(4).channelByte(1), 4);
    EXPECT_EQ(
        live.session->statusText(),
        QStringLiteral("following %1 (truncated: read again from its start), 4 beacons").arg(path));

    const auto replacement = live.folder.path() / "new.kss";
    {
        const Bytes bytes = kissLog({numberedBeacon(5)});
        std::ofstream(replacement, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    std::filesystem::rename(replacement, log);
    ASSERT_TRUE(waitUntil([&] { return live.beacons.beaconCount() == 5; }));
    EXPECT_EQ(live.beacons.beacon(5).channelByte(1), 5);
    EXPECT_TRUE(live.session->statusText().contains("(replaced: read again from its start)"));

    DecodeState recorded;
    readLogFile(live.recording(), recorded);
    ASSERT_EQ(recorded.beacons.beaconCount(), 3); // the beacons that came while following
    EXPECT_EQ(recorded.beacons.beacon(1).channelByte(1), 3);
}

TEST(Follow, ALogRewrittenBetweenTwoLooksIsReadAgainFromItsStart) {
    // Emptied and written longer than before in place, as logrotate's copytruncate does, with
    // no look in between: the frame held from the old content must not be joined to the new.
    const Bytes old = kissLog({textFrame("2016-09-08 10:11:12"), numberedBeacon(1)});
    const Bytes rewritten = kissLog({textFrame("2017-01-02 03:04:05"), numberedBeacon(7),
                                     numberedBeacon(8), numberedBeacon(9)});
    const struct {
        const char* name;
        std::size_t oldBytes; // of `old`, in the log at the first look
    } cases[] = {{"the old content ends in a frame", old.size() - 20},
                 {"the old content ends between frames", old.size()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const auto log = folder.path() / "log.kss";
        const auto write = [&](const Bytes& bytes, std::size_t size) {
            std::ofstream out(log, std::ios::binary | std::ios::trunc); // the same file
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(size));
        };
        write(old, c.oldBytes);
        DecodeState state;
        LiveDecoder decoder([] { return clockMillis; }, {{}, [&](const StoredBeacon& b) {
                                                             state.beacons.append(b);
                                                         }});
        decoder.setTimeRule(TimeRule::Log);
        LogFollower follower(QString::fromStdString(log.string()), std::chrono::hours(1));
        QObject::connect(&follower, &LogFollower::received, [&](const QByteArray& bytes) {
            decoder.feed({reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                          static_cast<std::size_t>(bytes.size())});
        });
        QObject::connect(&follower, &LogFollower::restarted, [&] { decoder.restart(); });
        follower.start();
        write(rewritten, rewritten.size());
        follower.poll();
        DecodeState expected;
        testing::decodeLogBytes(rewritten, expected);
        const int before = c.oldBytes == old.size() ? 1 : 0;
        ASSERT_EQ(state.beacons.beaconCount(), before + expected.beacons.beaconCount());
        for (int k = 1; k <= expected.beacons.beaconCount(); ++k) {
            EXPECT_EQ(state.beacons.record(before + k).values, expected.beacons.record(k).values);
            EXPECT_EQ(state.beacons.stamp(before + k).str(), "2017-01-02 03:04:05");
        }
        EXPECT_TRUE(follower.stateText().endsWith("(rewritten: read again from its start)"))
            << follower.stateText().toStdString();
    }
}

TEST(Follow, ABeaconAppendedJustAfterATimeFrameOfTheLogIsRecordedWithThatTime) {
    // The time frame was there before we came, so it is not recorded for itself; the beacon
    // it dates is, and read back it must keep that time.
    const struct {
        const char* name;
        std::size_t alreadyWritten; // bytes of the beacon's frame in the log before we came
    } cases[] = {{"the beacon follows whole", 0}, {"the beacon's frame was cut", 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Live live;
        const auto log = live.folder.path() / "growing.kss";
        const auto append = [&](const Bytes& bytes) {
            std::ofstream out(log, std::ios::binary | std::ios::app);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        };
        const Bytes next = kissLog({numberedBeacon(2)});
        append(kissLog({textFrame("2016-09-08 10:11:12"), numberedBeacon(1),
                        textFrame("2016-09-08 10:20:00")}));
        append(Bytes(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(c.alreadyWritten)));
        live.session->follow(QString::fromStdString(log.string()));
        ASSERT_TRUE(waitUntil([&] { return live.beacons.beaconCount() == 1; }));
        append(Bytes(next.begin() + static_cast<std::ptrdiff_t>(c.alreadyWritten), next.end()));
        ASSERT_TRUE(waitUntil([&] { return live.beacons.beaconCount() == 2; }));
        EXPECT_EQ(live.beacons.stamp(2), "2016-09-08 10:20:00");

        DecodeState recorded;
        readLogFile(live.recording(), recorded);
        ASSERT_EQ(recorded.beacons.beaconCount(), 1);
        EXPECT_EQ(recorded.beacons.beacon(1).channelByte(1), 2);
        EXPECT_EQ(recorded.beacons.stamp(1), "2016-09-08 10:20:00");
    }
}

TEST(Follow, NeverRecordsIntoTheLogItFollows) {
    // Each recorded frame would be read again and recorded again, without end.
    Live live({}, "followed.kss");
    const auto log = live.folder.path() / "followed.kss";
    const auto append = [&](const Bytes& bytes) {
        std::ofstream out(log, std::ios::binary | std::ios::app);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    };
    append(kissLog({numberedBeacon(1)}));
    const QString path = QString::fromStdString(log.string());
    live.session->follow(path);
    ASSERT_TRUE(waitUntil([&] { return live.beacons.beaconCount() == 1; }));
    const Bytes next = kissLog({numberedBeacon(2)});
    append(next);
    ASSERT_TRUE(waitUntil([&] { return live.beacons.beaconCount() == 2; }));
    EXPECT_EQ(std::filesystem::file_size(log), kissLog({numberedBeacon(1)}).size() + next.size());
    EXPECT_EQ(live.session->recorder().framesWritten(), 0u);
    EXPECT_EQ(live.session->statusText(),
              QStringLiteral("following %1, 2 beacons; cannot record to %1: it is the log being "
                             "followed, 1 beacon not recorded")
                  .arg(path));
}

TEST(Follow, WaitsForALogThatIsNotThereYet) {
    Live live;
    const auto log = live.folder.path() / "later.kss";
    const QString path = QString::fromStdString(log.string());
    live.session->follow(path);
    EXPECT_EQ(live.session->statusText(),
              QStringLiteral("waiting for %1: No such file or directory, 0 beacons").arg(path));
    const Bytes bytes = kissLog({numberedBeacon(7)});
    std::ofstream(log, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(waitUntil([&] { return live.beacons.beaconCount() == 1; }));
}

TEST(Follow, ALogWhoseNameIsNotUtf8IsFollowedByItsBytes) {
    Live live;
    const std::string name = live.folder.path().string() + "/pass\xff\xfe.kss";
    const Bytes bytes = kissLog({numberedBeacon(1)});
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    const QString path = fileNameText(name); // as the tool takes it from its command line
    live.session->follow(path);
    ASSERT_TRUE(waitUntil([&] { return live.beacons.beaconCount() == 1; }));
    EXPECT_EQ(nativeFileName(live.session->statusText()), "following " + name + ", 1 beacon");
}

TEST(Follow, WaitsForARegularFileInsteadOfAFifoOrAFolder) {
    // Opened, a FIFO without a writer would hold the event loop (and SIGINT) for good.
    Live live;
    const auto fifo = live.folder.path() / "pipe.kss";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Both ends held here, so that an open of the FIFO returns rather than waits.
    const int readEnd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    const int writeEnd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(readEnd, 0);
    ASSERT_GE(writeEnd, 0);
    std::filesystem::create_directory(live.folder.path() / "folder.kss");
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {{"pipe.kss", "not a regular file"}, {"folder.kss", "Is a directory"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QString::fromStdString((live.folder.path() / c.name).string());
        live.session->follow(path);
        EXPECT_EQ(live.session->statusText(),
                  QStringLiteral("waiting for %1: %2, 0 beacons").arg(path, c.reason));
    }
    live.session->stop();
    ::close(writeEnd);
    ::close(readEnd);
}

} // namespace
} // namespace vesk
