// The client against a real KISS TCP server: Dire Wolf, demodulating audio that gen_packets
// made of beacon frames.

#include "live_session.h"
#include "live_test_support.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <fstream>
#include <gtest/gtest.h>

namespace vesk {
namespace {

using testing::TempFolder;
using testing::waitUntil;

constexpr int sampleRate = 44100;

/// gen_packets' monitor form of a beacon from AB1CDE to CQ: 31 bytes of information, the last
/// being the line's end, which gen_packets keeps.
QByteArray beaconLine(std::uint8_t batteryByte) {
    QByteArray line = "AB1CDE>CQ:ABCDEFGHIJKLMNOPQR<0xee><0x01>";
    line += "<0x" + QByteArray::number(batteryByte, 16).rightJustified(2, '0') + ">";
    line += "<0x7f><0x10><0x20><0x60><0x70><0x80><0x11><0x11><0x22>\n";
    return line;
}

class Direwolf : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* why = std::getenv("VESK_NO_PRIVATE_NETWORK"))
            GTEST_SKIP() << "Dire Wolf listens on every interface and " << why
                         << ", so it cannot be kept on loopback";
        for (const char* program : {"direwolf", "gen_packets"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
                GTEST_SKIP() << program << " is not installed (Debian package direwolf)";
        QTcpServer probe; // a free loopback port
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        m_port = probe.serverPort();
    }

    void TearDown() override {
        for (auto& p : m_servers)
            stopServer(*p);
    }

    /// The audio of the beacons, as raw 16-bit samples (the WAV header dropped).
    QByteArray audioOf(const std::vector<std::uint8_t>& batteryBytes) {
        const QString wav = QString::fromStdString((m_folder.path() / "beacons.wav").string());
        QProcess gen;
        gen.setProcessChannelMode(QProcess::MergedChannels);
        gen.start(QStringLiteral("gen_packets"),
                  {"-r", QString::number(sampleRate), "-o", wav, "-"});
        for (const std::uint8_t b : batteryBytes)
            gen.write(beaconLine(b));
        gen.closeWriteChannel();
        EXPECT_TRUE(gen.waitForFinished(10000));
        QFile file(wav);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray samples = file.readAll().mid(44);
        samples += QByteArray(sampleRate * 2, '\0'); // a second of silence after the last frame
        return samples;
    }

    /// Starts Dire Wolf reading audio from its standard input, serving KISS on m_port.
    QProcess* startServer() {
        const auto config = m_folder.path() / "direwolf.conf";
        std::ofstream(config) << "ADEVICE stdin null\nARATE " << sampleRate
                              << "\nCHANNEL 0\nMODEM 1200\nAGWPORT 0\nKISSPORT " << m_port << "\n";
        auto& p = m_servers.emplace_back(std::make_unique<QProcess>());
        p->setWorkingDirectory(QString::fromStdString(m_folder.path().string()));
        p->setStandardOutputFile(
            QString::fromStdString((m_folder.path() / "direwolf.out").string()), QIODevice::Append);
        p->setStandardErrorFile(QString::fromStdString((m_folder.path() / "direwolf.out").string()),
                                QIODevice::Append);
        p->start(QStringLiteral("direwolf"),
                 {"-c", QString::fromStdString(config.string()), "-t", "0", "-q", "hd", "-"});
        if (!p->waitForStarted(10000))
            return nullptr;
        return p.get();
    }

    static void stopServer(QProcess& p) {
        if (p.state() == QProcess::NotRunning)
            return;
        p.closeWriteChannel(); // the end of its audio ends it
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished(5000);
        }
    }

    std::string serverOutput() const {
        std::ifstream in(m_folder.path() / "direwolf.out");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    TempFolder m_folder;
    quint16 m_port = 0;
    std::vector<std::unique_ptr<QProcess>> m_servers;
};

TEST_F(Direwolf, BeaconsItDemodulatesArriveAndAreRecordedAndItIsReconnectedAfterARestart) {
    DecodeState state;
    const BeaconList& beacons = state.beacons;
    const auto recording = m_folder.path() / "recording.kss";
    LiveSettings settings;
    settings.recordingFile = recording;
    settings.backoff = {std::chrono::milliseconds(50), std::chrono::milliseconds(200)};
    std::vector<std::string> stamps;
    LiveSession session(std::move(settings), [&](const StoredBeacon& beacon) {
        state.beacons.append(beacon);
        stamps.push_back(beacon.stamp.text().str());
    });
    const auto connected = [&] {
        return session.client() && session.client()->state() == KissTcpClient::State::Connected;
    };

    QProcess* server = startServer();
    if (!server)
        GTEST_SKIP() << "direwolf did not start: " << serverOutput();
    session.connectTcp({QStringLiteral("127.0.0.1"), m_port});
    ASSERT_TRUE(waitUntil(connected)) << serverOutput();
    server->write(audioOf({0x50, 0x51, 0x52}));
    ASSERT_TRUE(waitUntil([&] { return beacons.beaconCount() == 3; })) << serverOutput();
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(beacons.beacon(k).channelByte(1), 0x4F + k);
        EXPECT_EQ(beacons.path(k), "CQ     -> AB1CDE");
        EXPECT_EQ(beacons.stamp(k).size(), static_cast<std::size_t>(stampLength));
    }

    // The server goes away and comes back: the client finds it again by itself.
    stopServer(*server);
    ASSERT_TRUE(waitUntil([&] { return !connected(); }));
    server = startServer();
    ASSERT_TRUE(server);
    ASSERT_TRUE(waitUntil(connected)) << serverOutput();
    server->write(audioOf({0x60}));
    ASSERT_TRUE(waitUntil([&] { return beacons.beaconCount() == 4; })) << serverOutput();
    EXPECT_EQ(beacons.beacon(4).channelByte(1), 0x60);
    session.stop();

    DecodeState recorded;
    readLogFile(recording, recorded);
    ASSERT_EQ(recorded.beacons.beaconCount(), 4);
    for (int k = 1; k <= 4; ++k) {
        EXPECT_EQ(recorded.beacons.stamp(k).str(), stamps[k - 1]);
        EXPECT_EQ(recorded.beacons.record(k).values, beacons.record(k).values);
    }
}

} // namespace
} // namespace vesk
