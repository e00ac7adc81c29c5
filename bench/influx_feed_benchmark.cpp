// The live InfluxDB feed end to end: vesk-decoder-cli reads beacons from a KISS server played
// here and feeds a real influxd (Debian's influxdb) on loopback. Prints how many beacons a
// second go into influxd, and, for an outage of influxd of 30 s at a steady beacon rate, the
// tool's memory during it and how long the backlog takes to arrive once influxd is back.
//   influx_feed_benchmark [BEACONS_FOR_THE_RATE [OUTAGE_BEACONS_PER_SECOND]]

#include "influx_server.h"
#include "kiss_writer.h"
#include "wait_until.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

using namespace vesk::testing;
using namespace std::chrono_literals;

long count(const InfluxServer& influx) {
    const auto reply = influx.query("SELECT count(\"Batt Voltage\") FROM vesk", "bench");
    if (!reply)
        return -1;
    const auto at = reply->body.find("\"values\":[[");
    if (at == std::string::npos)
        return 0;
    const auto comma = reply->body.find(',', at);
    return std::stol(reply->body.substr(comma + 1));
}

/// The tool's resident and peak memory in kB (VmRSS, VmHWM of /proc/PID/status).
std::pair<long, long> memoryOf(qint64 pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    long rss = 0, peak = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("VmRSS:"))
            rss = std::stol(line.substr(6));
        if (line.starts_with("VmHWM:"))
            peak = std::stol(line.substr(6));
    }
    return {rss, peak};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const long rateBeacons = argc > 1 ? std::stol(argv[1]) : 100000;
    const long outageRate = argc > 2 ? std::stol(argv[2]) : 1000;
    InfluxServer influx;
    if (const auto reason = influx.start()) {
        std::printf("skipped: %s\n", reason->c_str());
        return 0;
    }
    QTemporaryDir dir;
    QTcpServer kiss;
    kiss.listen(QHostAddress::LocalHost);
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", dir.path());
    env.insert("XDG_CONFIG_HOME", dir.path());
    tool.setProcessEnvironment(env);
    tool.setStandardOutputFile(QProcess::nullDevice());
    tool.setStandardErrorFile(dir.path() + "/err.txt");
    tool.start(QStringLiteral(VESK_CLI_PROGRAM),
               {"--kiss-tcp", QStringLiteral("127.0.0.1:%1").arg(kiss.serverPort()), "--record",
                dir.path() + "/live.kss", "--influx",
                QStringLiteral("http://127.0.0.1:%1").arg(influx.port()), "--influx-db", "bench"});
    if (!waitUntil([&] { return kiss.hasPendingConnections(); }, 10s)) {
        std::printf("the tool did not connect\n");
        return 1;
    }
    QTcpSocket* client = kiss.nextPendingConnection();
    long sent = 0;
    const auto send = [&](long n) {
        Bytes bytes;
        for (long i = 0; i < n; ++i, ++sent)
            appendKiss(bytes, beaconFrame({0, static_cast<std::uint8_t>(sent % 251), 1, 2, 3, 4, 5,
                                           6, static_cast<std::uint8_t>(sent / 251 % 256)}));
        client->write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qint64>(bytes.size()));
        client->flush();
    };

    // The rate: beacons as fast as the socket takes them, until influxd holds them all.
    QElapsedTimer timer;
    timer.start();
    for (long left = rateBeacons; left > 0; left -= 1000) {
        send(std::min(1000L, left));
        QCoreApplication::processEvents();
    }
    if (!waitUntil([&] { return count(influx) == sent; }, 300s)) {
        std::printf("influxd holds %ld of %ld\n", count(influx), sent);
        return 1;
    }
    const double rateSeconds = static_cast<double>(timer.elapsed()) / 1000;
    std::printf("rate: %ld beacons into influxd in %.2f s: %.0f beacons/s\n", sent, rateSeconds,
                static_cast<double>(sent) / rateSeconds);
    const auto before = memoryOf(tool.processId());

    // The outage: influxd stopped for 30 s while beacons come at a steady rate.
    influx.stop();
    const long atStop = sent;
    long highest = 0;
    for (int tick = 0; tick < 30 * 10; ++tick) {
        send(outageRate / 10);
        waitUntil([] { return false; }, 100ms); // runs the events for 100 ms
        highest = std::max(highest, memoryOf(tool.processId()).first);
    }
    const long backlog = sent - atStop;
    const auto queue = std::ifstream(dir.path().toStdString() + "/live.kss.influx-queue",
                                     std::ios::ate | std::ios::binary)
                           .tellg();
    if (const auto reason = influx.start()) {
        std::printf("influxd did not start again: %s\n", reason->c_str());
        return 1;
    }
    timer.restart();
    long first = -1;
    if (!waitUntil(
            [&] {
                const long n = count(influx);
                if (first < 0 && n > atStop)
                    first = timer.elapsed();
                return n == sent;
            },
            120s)) {
        std::printf("after the outage influxd holds %ld of %ld\n", count(influx), sent);
        return 1;
    }
    const double drained = static_cast<double>(timer.elapsed()) / 1000;
    std::printf("outage: 30 s at %ld beacons/s, %ld beacons waiting (queue %lld bytes on disk)\n",
                outageRate, backlog, static_cast<long long>(queue));
    std::printf("memory: %ld kB resident before, at most %ld kB during the outage\n", before.first,
                highest);
    std::printf("drained: all %ld in influxd %.2f s after it was back (the retry came after "
                "%.2f s, the backlog then took %.2f s)\n",
                sent, drained, static_cast<double>(first) / 1000,
                drained - static_cast<double>(first) / 1000);
    ::kill(static_cast<pid_t>(tool.processId()), SIGTERM);
    tool.waitForFinished(15000);
    std::printf("duplicates: %ld points for %ld beacons\n", count(influx), sent);
    return count(influx) == sent ? 0 : 1;
}
