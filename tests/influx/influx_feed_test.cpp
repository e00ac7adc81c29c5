// The tool's live feed into a real InfluxDB (Debian's influxdb, on loopback ports with a
// temporary folder): beacons from a KISS server the test plays go into influxd while it runs,
// wait on disk while it is stopped, and arrive once each when it is back; the recording's
// export gives exactly the points the feed wrote.

#include "beacon_export.h"
#include "influx_feed.h"
#include "influx_server.h"
#include "live_test_support.h"
#include "log_reader.h"
#include "tool_environment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <csignal>
#include <gtest/gtest.h>
#include <set>

namespace vesk {
namespace {

using namespace vesk::testing;

/// The values of a query's first series.
QJsonArray valuesOf(const std::optional<HttpReply>& reply) {
    if (!reply || reply->status != 200)
        return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(reply->body))
        .object()["results"]
        .toArray()
        .at(0)
        .toObject()["series"]
        .toArray()
        .at(0)
        .toObject()["values"]
        .toArray();
}

/// The points in `db`: their times (exact digits) and their Batt Voltage.
std::vector<std::pair<std::string, double>> pointsIn(const InfluxServer& server,
                                                     const std::string& db) {
    std::vector<std::pair<std::string, double>> points;
    for (const QJsonValue& row :
         valuesOf(server.query("SELECT \"Batt Voltage\" FROM vesk ORDER BY time ASC", db))) {
        const QByteArray time =
            QJsonDocument(QJsonArray{row.toArray().at(0)}).toJson(QJsonDocument::Compact);
        points.emplace_back(time.mid(1).chopped(1).toStdString(), row.toArray().at(1).toDouble());
    }
    return points;
}

TEST(InfluxFeed, KeepsEveryPointThroughAStopAndRestartOfInfluxdAndSendsEachOnce) {
    InfluxServer influx;
    if (const auto reason = influx.start())
        GTEST_SKIP() << *reason;
    const TempFolder folder;
    const auto recording = folder.path() / "live.kss";
    QTcpServer kiss;
    ASSERT_TRUE(kiss.listen(QHostAddress::LocalHost));
    QProcess tool;
    tool.setProcessEnvironment(toolEnvironment(folder.path()));
    tool.start(QStringLiteral(VESK_CLI_PROGRAM),
               {"--kiss-tcp", QStringLiteral("127.0.0.1:%1").arg(kiss.serverPort()), "--record",
                QString::fromStdString(recording.string()), "--influx",
                QStringLiteral("http://127.0.0.1:%1").arg(influx.port()), "--influx-db", "live"});
    ASSERT_TRUE(waitUntil([&] { return kiss.hasPendingConnections(); }));
    QTcpSocket* client = kiss.nextPendingConnection();
    QByteArray errors;
    const auto readErrors = [&] {
        errors += tool.readAllStandardError();
    };
    int sent = 0;
    const auto send = [&](int count) {
        Bytes bytes;
        for (int i = 0; i < count; ++i, ++sent)
            appendKiss(bytes, beaconFrame({0, static_cast<std::uint8_t>(sent % 251), 1, 2, 3, 4, 5,
                                           6, static_cast<std::uint8_t>(sent / 251)}));
        client->write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qint64>(bytes.size()));
        client->flush();
    };
    const auto count = [&] {
        return pointsIn(influx, "live").size();
    };

    send(150);
    ASSERT_TRUE(waitUntil([&] { return count() == 150; }, std::chrono::seconds(30))) << count();
    influx.stop();
    send(150); // while nothing answers: into the queue beside the recording
    ASSERT_TRUE(waitUntil(
        [&] {
            readErrors();
            return errors.contains("150 waiting; last error:");
        },
        std::chrono::seconds(30)))
        << errors.toStdString();
    EXPECT_TRUE(std::filesystem::file_size(recording.string() + ".influx-queue") > 0);
    ASSERT_EQ(influx.start(), std::nullopt);
    send(50);
    ASSERT_TRUE(waitUntil([&] { return count() == 350; }, std::chrono::seconds(60))) << count();

    ::kill(static_cast<pid_t>(tool.processId()), SIGTERM);
    ASSERT_TRUE(tool.waitForFinished(15000));
    readErrors();
    EXPECT_EQ(tool.exitCode(), 0) << errors.toStdString();
    EXPECT_TRUE(errors.contains("350 points sent, 0 waiting")) << errors.toStdString();

    // Each beacon once, in the order received, with its values.
    const auto live = pointsIn(influx, "live");
    ASSERT_EQ(live.size(), 350u);
    std::set<std::string> times;
    for (const auto& [time, voltage] : live)
        times.insert(time);
    EXPECT_EQ(times.size(), 350u) << "no two points share a time";
    for (int k = 0; k < 350; ++k)
        ASSERT_EQ(live[static_cast<std::size_t>(k)].second,
                  channelValue(1, static_cast<std::uint8_t>(k % 251)))
            << k;

    // The recording exported into the same database: the very same points, nothing added.
    DecodeState state;
    readLogFile(recording, state);
    ASSERT_EQ(state.beacons.beaconCount(), 350);
    ExportOptions options;
    options.format = ExportFormat::LineProtocol;
    options.station = QSysInfo::machineHostName().toStdString();
    std::string lines;
    ASSERT_EQ(writeBeaconExport(
                  [&lines](std::string_view piece) -> std::optional<std::string> {
                      lines += piece;
                      return std::nullopt;
                  },
                  state.beacons, options),
              std::nullopt);
    const auto written = influx.write("live", lines);
    ASSERT_TRUE(written && written->status == 204) << (written ? written->body : "no answer");
    EXPECT_EQ(pointsIn(influx, "live"), live);
}

TEST(InfluxFeed, WritesForAUserWhoMayWriteButNotMakeDatabases) {
    InfluxServer influx;
    influx.authEnabled = true;
    if (const auto reason = influx.start())
        GTEST_SKIP() << *reason;
    const auto ok = [](const std::optional<HttpReply>& reply) {
        return reply && reply->status == 200 && reply->body.find("error") == std::string::npos;
    };
    ASSERT_TRUE(ok(influx.query("CREATE USER admin WITH PASSWORD 'secret' WITH ALL PRIVILEGES")));
    influx.login = "u=admin&p=secret";
    ASSERT_TRUE(ok(influx.query("CREATE DATABASE live")));
    ASSERT_TRUE(ok(influx.query("CREATE USER station WITH PASSWORD 'pass'")));
    ASSERT_TRUE(ok(influx.query("GRANT WRITE ON live TO station")));

    const TempFolder folder;
    InfluxSettings settings;
    settings.url = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(influx.port()));
    settings.database = QStringLiteral("live");
    settings.queue = folder.path() / "queue.lp";
    settings.username = QStringLiteral("station");
    settings.password = QStringLiteral("pass");
    InfluxFeed feed(settings);
    DecodeState state;
    decodeLogBytes(
        kissLog({textFrame("2021-03-01 00:00:00"), beaconFrame({1, 2, 3, 4, 5, 6, 7, 8, 9}),
                 beaconFrame({2, 2, 3, 4, 5, 6, 7, 8, 9})}),
        state);
    ASSERT_EQ(state.beacons.beaconCount(), 2);
    const BeaconOrigin origin{folder.path() / "live.kss", false};
    for (int k = 1; k <= 2; ++k)
        feed.add(state.beacons.beacon(k).stored(), origin);
    ASSERT_TRUE(waitUntil([&] { return feed.pointsSent() == 2; }))
        << feed.statusText().toStdString();
    EXPECT_EQ(pointsIn(influx, "live").size(), 2u);
}

TEST(InfluxFeed, TakesOnlyAnAddressItCanUseSafely) {
    QString error;
    EXPECT_TRUE(parseInfluxUrl(QStringLiteral("http://127.0.0.1:8086"), error));
    EXPECT_TRUE(parseInfluxUrl(QStringLiteral("https://influx.example.org/prefix"), error));
    for (const char* bad : {"127.0.0.1:8086", "ftp://h/", "http://user:secret@h:8086",
                            "http://h:8086/?db=x", "http://"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parseInfluxUrl(QString::fromLatin1(bad), error));
    }
    EXPECT_TRUE(error.contains(QStringLiteral("INFLUX_PASSWORD")) ||
                error.contains(QStringLiteral("http://")));
}

} // namespace
} // namespace vesk
