#include "channel_chart.h"
#include "influx_server.h"
#include "live_controller.h"
#include "live_test_support.h"
#include "log_opener.h"
#include "main_window.h"
#include "read_gate.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <fstream>
#include <gtest/gtest.h>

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

/// A log of `count` beacons with bytes 1, 2, ..., each after its time frame.
Bytes logOf(int count) {
    Bytes log;
    for (int i = 1; i <= count; ++i) {
        testing::appendKiss(log, textFrame("2016-09-08 10:11:" + std::to_string(10 + i)));
        testing::appendKiss(log, numberedBeacon(static_cast<std::uint8_t>(i)));
    }
    return log;
}

class LiveWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.listen(QHostAddress::LocalHost));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection())
                m_clients.push_back(s);
        });
        WindowSeams seams;
        seams.chooseLogFiles = [this](QWidget*, const QString&) {
            return m_logs;
        };
        seams.showMessage = [](QWidget*, const QString&, const QString&) {
        };
        seams.showWarning = seams.showMessage;
        seams.startProcess = [](const QString&, const QStringList&,
                                std::function<void(ProcessOutcome)> done) {
            done({false, false});
        };
        seams.askKissServer = [this](QWidget*, const ConnectChoice& suggested) {
            m_suggested.push_back(suggested.server);
            if (m_choice)
                return m_choice;
            return m_answer ? std::optional<ConnectChoice>(ConnectChoice{*m_answer})
                            : std::optional<ConnectChoice>();
        };
        seams.chooseLogToFollow = [this](QWidget*, const QString&) {
            return m_follow;
        };
        seams.live.recordingFile = recording();
        seams.live.clock = [] {
            return clockMillis;
        };
        seams.live.followPoll = std::chrono::milliseconds(10);
        seams.readLogs = [this](std::span<const std::filesystem::path> paths, DecodeState& state,
                                const ReadOptions& options) {
            if (m_gate)
                m_gate->wait(options.stop);
            return readLogFiles(paths, state, options);
        };
        m_window = std::make_unique<Form1>(std::move(seams),
                                           QString::fromStdString(m_folder.path().string()));
        m_window->show();
        m_answer = HostPort{QStringLiteral("127.0.0.1"), m_server.serverPort()};
    }

    std::filesystem::path recording() const { return m_folder.path() / "live.kss"; }
    QString writeLog(const char* name, const Bytes& bytes) {
        const auto path = m_folder.path() / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return QString::fromStdString(path.string());
    }

    QTcpSocket* connectMenu() {
        m_window->MenuFileConnect->trigger();
        if (!waitUntil([&] { return !m_clients.empty(); }))
            return nullptr;
        waitUntil([&] { return text("Text4").startsWith("connected"); });
        return m_clients.back();
    }
    void send(QTcpSocket* client, const Bytes& bytes) {
        client->write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qint64>(bytes.size()));
        client->flush();
    }
    bool waitForBeacons(int count) {
        return waitUntil(
            [&] { return text("Text2") == QStringLiteral("#%1 / %2").arg(position()).arg(count); });
    }
    /// A box's whole text: the status line cuts a long one and keeps it whole in its tooltip.
    QString text(const char* name) {
        const auto* box = m_window->findChild<QLineEdit*>(QLatin1String(name));
        return box->toolTip().isEmpty() ? box->text() : box->toolTip();
    }
    int position() { return m_window->HScroll1->value(); }
    int count() { return m_window->runState().beacons.beaconCount(); }

    TempFolder m_folder;
    QTcpServer m_server;
    std::vector<QTcpSocket*> m_clients;
    std::optional<HostPort> m_answer;
    std::optional<ConnectChoice> m_choice; ///< the whole answer, InfluxDB included, when set
    std::vector<HostPort> m_suggested;
    std::optional<QStringList> m_logs;
    std::optional<QString> m_follow;
    /// Where an open's read waits, when set.
    std::unique_ptr<testing::ReadGate> m_gate;
    std::unique_ptr<Form1> m_window;
};

TEST_F(LiveWindow, ConnectShowsEachBeaconAsItComesAndFollowsTheLastOnlyWhileItIsShown) {
    EXPECT_EQ(m_window->MenuFileConnect->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_K));
    EXPECT_EQ(QString(m_window->MenuFileConnect->text()).remove(QLatin1Char('&')),
              QStringLiteral("Connect to KISS Server..."));
    QTcpSocket* client = connectMenu();
    ASSERT_TRUE(client);
    send(client, kissLog({numberedBeacon(1), numberedBeacon(2)}));
    ASSERT_TRUE(waitForBeacons(2));
    EXPECT_EQ(position(), 2);
    EXPECT_EQ(m_window->Label3->text(), QStringLiteral("2023-11-14 22:13:20"));
    EXPECT_TRUE(m_window->Option1[3]->isChecked());
    EXPECT_EQ(m_window->MSChart1->rowCount(), 2);
    EXPECT_EQ(text("Text4"),
              QStringLiteral("connected to 127.0.0.1:%1, 2 beacons").arg(m_server.serverPort()));

    // The operator looks at the first beacon: it stays there as more come.
    m_window->HScroll1->setValue(1);
    send(client, kissLog({numberedBeacon(3)}));
    ASSERT_TRUE(waitForBeacons(3));
    EXPECT_EQ(position(), 1);
    EXPECT_EQ(m_window->MSChart1->rowCount(), 3);

    // Back at the last: it follows again.
    m_window->HScroll1->setValue(3);
    send(client, kissLog({numberedBeacon(4)}));
    ASSERT_TRUE(waitForBeacons(4));
    EXPECT_EQ(position(), 4);
    EXPECT_EQ(m_window->runState().beacons.beacon(4).channelByte(1), 4);

    // Disconnecting keeps what was received; the port is offered again next time.
    m_window->MenuFileDisconnect->trigger();
    EXPECT_EQ(count(), 4);
    EXPECT_FALSE(m_window->liveController()->active());
    m_answer.reset();
    m_window->MenuFileConnect->trigger();
    ASSERT_EQ(m_suggested.size(), 2u);
    EXPECT_EQ(m_suggested[1].port, m_server.serverPort());
}

TEST_F(LiveWindow, AnOpenWhileConnectedReadsTheLogsAndLiveBeaconsGoOnAfterThem) {
    QTcpSocket* client = connectMenu();
    ASSERT_TRUE(client);
    send(client, kissLog({numberedBeacon(101), numberedBeacon(102)}));
    ASSERT_TRUE(waitForBeacons(2));

    // A beacon that arrives while the logs are read waits for them; the store shown meanwhile
    // is the one from before.
    m_logs = QStringList{writeLog("three.kss", logOf(3))};
    m_gate = std::make_unique<testing::ReadGate>();
    m_window->MenuFileOpen->trigger();
    ASSERT_TRUE(waitUntil([&] { return m_gate->reached(); }));
    send(client, kissLog({numberedBeacon(103)}));
    ASSERT_TRUE(
        waitUntil([&] { return m_window->liveController()->statusText().endsWith("3 beacons"); }));
    EXPECT_EQ(count(), 2);
    m_gate->open();
    ASSERT_TRUE(waitUntil([&] { return count() == 4; }));
    send(client, kissLog({numberedBeacon(104)}));
    ASSERT_TRUE(waitUntil([&] { return count() == 5; }));
    const BeaconList& beacons = m_window->runState().beacons;
    std::vector<int> bytes;
    for (int k = 1; k <= count(); ++k)
        bytes.push_back(beacons.beacon(k).channelByte(1));
    EXPECT_EQ(bytes, (std::vector<int>{1, 2, 3, 103, 104}));
    EXPECT_EQ(beacons.stamp(3), "2016-09-08 10:11:13");
    EXPECT_EQ(beacons.stamp(4), "2023-11-14 22:13:20");
    EXPECT_EQ(m_window->MSChart1->rowCount(), 5);
    EXPECT_EQ(text("Text2"), QStringLiteral("#%1 / 5").arg(position()));

    // The recording holds every live frame, those before the open too.
    m_window->MenuFileDisconnect->trigger();
    DecodeState recorded;
    readLogFile(recording(), recorded);
    EXPECT_EQ(recorded.beacons.beaconCount(), 4);
}

TEST_F(LiveWindow, TheRecordingOpenedAsALogGivesTheStoreThatWasShownLive) {
    QTcpSocket* client = connectMenu();
    ASSERT_TRUE(client);
    Bytes escaped = numberedBeacon(0xC0); // FENDs in the data are escaped on the way and back
    send(client, kissLog({numberedBeacon(1), textFrame("2016-09-08 10:11:12"), escaped,
                          numberedBeacon(3), Bytes{0x00, 0x82, 0x40, 0x03, 0xF0, 'x'},
                          testing::binaryTimeFrame(1'473'329'480'000), numberedBeacon(4)}));
    ASSERT_TRUE(waitForBeacons(4));
    m_window->MenuFileDisconnect->trigger();
    std::vector<BeaconRecord> live;
    for (int k = 1; k <= count(); ++k)
        live.push_back(m_window->runState().beacons.record(k));

    m_logs = QStringList{QString::fromStdString(recording().string())};
    m_window->MenuFileOpen->trigger();
    ASSERT_TRUE(waitUntil([&] { return !m_window->findChild<LogOpener*>()->running(); }));
    for (int k = 1; k <= count(); ++k) {
        SCOPED_TRACE(k);
        const BeaconRecord read = m_window->runState().beacons.record(k);
        EXPECT_EQ(read.values, live[k - 1].values);
        EXPECT_EQ(read.path, live[k - 1].path);
        EXPECT_EQ(read.stamp, live[k - 1].stamp);
    }
    EXPECT_EQ(live[1].stamp, "2016-09-08 10:11:12");
    EXPECT_EQ(live[2].stamp, "2023-11-14 22:13:20");
    EXPECT_EQ(live[3].stamp, "2016-09-08 10:11:20");
}

TEST_F(LiveWindow, FollowAppendsTheBeaconsOfAGrowingLog) {
    const QString path = writeLog("growing.kss", logOf(2));
    m_follow = path;
    m_window->MenuFileFollow->trigger();
    ASSERT_TRUE(waitForBeacons(2));
    EXPECT_EQ(m_window->Label3->text(), QStringLiteral("2016-09-08 10:11:12"));
    {
        std::ofstream out(path.toStdString(), std::ios::binary | std::ios::app);
        const Bytes more = kissLog({numberedBeacon(9)});
        out.write(reinterpret_cast<const char*>(more.data()),
                  static_cast<std::streamsize>(more.size()));
    }
    ASSERT_TRUE(waitForBeacons(3));
    EXPECT_EQ(position(), 3);
    EXPECT_EQ(m_window->Label3->text(), QStringLiteral("2023-11-14 22:13:20"));
    EXPECT_EQ(text("Text4"), QStringLiteral("following %1, 3 beacons").arg(path));
}

TEST_F(LiveWindow, BeaconsArrivingLeaveACommandsResultOnTheStatusLine) {
    QTcpSocket* client = connectMenu();
    ASSERT_TRUE(client);
    m_window->WriteCSVFile->trigger();
    const QString result = text("Text4");
    ASSERT_FALSE(result.startsWith("connected"));
    send(client, kissLog({numberedBeacon(1)}));
    ASSERT_TRUE(waitForBeacons(1));
    EXPECT_EQ(text("Text4"), result);
}

TEST_F(LiveWindow, ACancelledAskConnectsToNothing) {
    m_answer.reset();
    m_window->MenuFileConnect->trigger();
    m_follow.reset();
    m_window->MenuFileFollow->trigger();
    EXPECT_FALSE(m_window->liveController()->active());
    EXPECT_FALSE(m_window->MenuFileDisconnect->isEnabled());
}

TEST_F(LiveWindow, ConnectCanAlsoFeedInfluxDbAndTheStatusLineSaysHowFarItIs) {
    testing::InfluxServer influx;
    if (const auto reason = influx.start())
        GTEST_SKIP() << *reason;
    m_choice = ConnectChoice{{QStringLiteral("127.0.0.1"), m_server.serverPort()},
                             false,
                             true,
                             QStringLiteral("http://127.0.0.1:%1").arg(influx.port())};
    QTcpSocket* client = connectMenu();
    ASSERT_TRUE(client);
    // One clock time for all three: they stay three points, a nanosecond apart.
    send(client, kissLog({numberedBeacon(1), numberedBeacon(2), numberedBeacon(3)}));
    ASSERT_TRUE(waitForBeacons(3));
    ASSERT_TRUE(waitUntil([&] { return text("Text4").contains("3 points sent, 0 waiting"); },
                          std::chrono::seconds(20)))
        << text("Text4").toStdString();
    const auto reply = influx.query("SELECT count(\"Batt Voltage\") FROM vesk", "vesk");
    ASSERT_TRUE(reply);
    EXPECT_NE(reply->body.find("\"count\"],\"values\":[[0,3]]"), std::string::npos) << reply->body;
    // Connected again without the feed: it ends.
    m_choice->influx = false;
    m_window->MenuFileConnect->trigger();
    EXPECT_EQ(m_window->liveController()->influxFeed(), nullptr);
}

TEST(ConnectDialog, ReadsTheServerAndTheFeedsAddressOrSaysWhatIsWrong) {
    const struct {
        const char* server;
        bool influx;
        const char* url;
        const char* problem; // a word of it; nullptr: taken
    } cases[] = {
        {"127.0.0.1:8001", false, "not read without the box ticked", nullptr},
        {" 127.0.0.1:8001 ", true, " https://db.example.org:8086 ", nullptr},
        {"127.0.0.1", false, "", "host:port"},
        {"127.0.0.1:8001", true, "127.0.0.1:8086", "http://"},
        {"127.0.0.1:8001", true, "http://u:secret@127.0.0.1:8086", "INFLUX_PASSWORD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        QString problem;
        const auto choice = connectChoiceOf(QString::fromLatin1(c.server), false, c.influx,
                                            QString::fromLatin1(c.url), problem);
        if (!c.problem) {
            ASSERT_TRUE(choice) << problem.toStdString();
            EXPECT_EQ(choice->server.port, 8001);
            EXPECT_EQ(choice->influx, c.influx);
            EXPECT_EQ(choice->influxUrl, QString::fromLatin1(c.url).trimmed());
        } else {
            EXPECT_FALSE(choice);
            EXPECT_TRUE(problem.contains(QLatin1String(c.problem))) << problem.toStdString();
        }
    }
}

} // namespace
} // namespace vesk
