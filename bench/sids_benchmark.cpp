// Sharing with a SiDS server on a loopback port (the tests' server, which checks every field):
// the frames a second the tool sends at the default rate limit and without one, and the memory
// a live share holds while 10,000 frames wait in its queue for a server that is down.
// Prints its figures.

#include "kiss_writer.h"
#include "live_decoder.h"
#include "sids_live.h"
#include "sids_test_server.h"
#include "wait_until.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

using vesk::testing::Bytes;
using vesk::testing::SidsTestServer;
using vesk::testing::waitUntil;
using namespace std::chrono_literals;

constexpr const char* station = "CALLSIGN = N0CALL\nLATITUDE = 45.678\nLONGITUDE = -12.345\n"
                                "NORAD_ID = 99999\n";

Bytes beacon(int i) {
    const auto b = static_cast<std::uint8_t>(i), c = static_cast<std::uint8_t>(i >> 8);
    return vesk::testing::beaconFrame({0, b, c, b, c, b, c, b, 0});
}

/// Kilobytes of the process's memory in /proc/self/status: VmRSS or VmHWM.
long memoryKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::string(key).size() + 1));
    return -1;
}

/// Frames a second the tool sends `count` beacons at, the server's first request to its last.
double toolRate(const QString& folder, int count, const std::string& rateLine) {
    {
        std::ofstream conf((folder + "/config/vesk-decoder/conf.ini").toStdString());
        conf << station << rateLine;
    }
    Bytes log;
    for (int i = 0; i < count; ++i) {
        vesk::testing::appendKiss(
            log, vesk::testing::textFrame(vesk::formatUtc(1'614'556'800'000 + i * 1000LL).value()));
        vesk::testing::appendKiss(log, beacon(i));
    }
    const QString path = folder + QStringLiteral("/rate-%1.kss").arg(count);
    std::ofstream(path.toStdString(), std::ios::binary)
        .write(reinterpret_cast<const char*>(log.data()), static_cast<std::streamsize>(log.size()));
    SidsTestServer server;
    QElapsedTimer clock;
    clock.start();
    qint64 first = -1, last = -1;
    server.onRequest = [&](int) {
        last = clock.nsecsElapsed();
        if (first < 0)
            first = last;
    };
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", folder + "/config");
    env.insert("XDG_DATA_HOME", folder + QStringLiteral("/data-%1").arg(count));
    tool.setProcessEnvironment(env);
    tool.start(VESK_CLI_PROGRAM, {"--sids", server.url(), path});
    if (!waitUntil([&] { return tool.state() == QProcess::NotRunning; }, 600s) ||
        static_cast<int>(server.taken.size()) != count || !server.faults.empty()) {
        std::fprintf(stderr, "the run failed: %d taken, %zu faults\n%s\n",
                     static_cast<int>(server.taken.size()), server.faults.size(),
                     tool.readAllStandardError().constData());
        return 0;
    }
    std::printf("    (%d connection%s)\n", server.connections, server.connections == 1 ? "" : "s");
    return (count - 1) / ((last - first) / 1e9);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    QDir().mkpath(folder.path() + "/config/vesk-decoder");

    std::printf("frames a second sent by vesk-decoder-cli --sids to the local server\n");
    const double limited = toolRate(folder.path(), 101, "");
    std::printf("  at the default limit (SIDS_RATE 10), 101 frames: %.2f frames/s\n", limited);
    const double unlimited = toolRate(folder.path(), 20'000, "SIDS_RATE = 0\n");
    std::printf("  without a limit (SIDS_RATE 0), 20000 frames: %.0f frames/s\n", unlimited);

    // A live share whose server is down: 10,000 frames wait on disk, not in memory.
    constexpr int waiting = 10'000;
    SidsTestServer server;
    const QString url = server.url();
    const quint16 port = server.port();
    server.down();
    std::string error;
    auto setup = vesk::makeSidsSetup(vesk::parseSidsSettings(station), url.toStdString(),
                                     (folder.path() + "/live").toStdString(), {}, error);
    if (!setup) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    setup->policy.rate = 0;
    setup->policy.backoff = {std::chrono::milliseconds(50), std::chrono::milliseconds(200)};
    const long before = memoryKb("VmRSS:");
    std::int64_t now = 1'700'000'000'000;
    auto share = vesk::SidsLiveShare::open(
        *setup, [&] { return now; }, error);
    if (!share) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const auto offer = [&](int i) {
        const Bytes frame = beacon(i);
        share->offer({frame, vesk::FrameKind::Beacon, now, true, false,
                      vesk::Stamp::fromUnixMillis(now).value(), vesk::TimeSource::LiveClock});
        now += 10;
    };
    // The first frame sets the network up (a fixed cost); the others only wait.
    offer(0);
    waitUntil([&] { return !share->trouble().isEmpty(); }, 10s);
    const long first = memoryKb("VmRSS:");
    QElapsedTimer offering;
    offering.start();
    for (int i = 1; i < waiting; ++i)
        offer(i);
    const double offerMicros = offering.nsecsElapsed() / 1e3 / (waiting - 1);
    QCoreApplication::processEvents();
    const long queued = memoryKb("VmRSS:");
    const auto queueFile =
        vesk::sidsQueuePath((folder.path() + "/live").toStdString(), setup->server.toStdString());
    std::printf("a live share with %zu frames waiting for a server that is down\n",
                share->waiting());
    std::printf("  memory: %ld kB before the share, %ld kB with one frame waiting and the "
                "network set up, %ld kB with all waiting (+%ld kB for 9,999 frames); the queue "
                "file %ju kB\n",
                before, first, queued, queued - first,
                static_cast<std::uintmax_t>(std::filesystem::file_size(queueFile) / 1024));
    std::printf("  handing a frame to the share: %.1f us\n", offerMicros);
    if (!server.listen(port)) {
        std::fprintf(stderr, "cannot listen on port %u again: %s\n", unsigned{port},
                     server.errorString().toUtf8().data());
        return 1;
    }
    QElapsedTimer draining;
    draining.start();
    if (!waitUntil([&] { return share->waiting() == 0; }, 600s)) {
        std::fprintf(stderr, "the queue did not drain: %s\n", share->stateText().toUtf8().data());
        return 1;
    }
    std::printf("  once the server is back: %d frames sent in %.1f s; memory %ld kB, at most "
                "%ld kB\n",
                waiting, draining.nsecsElapsed() / 1e9, memoryKb("VmRSS:"), memoryKb("VmHWM:"));
    return server.taken.size() == waiting && server.faults.empty() ? 0 : 1;
}
