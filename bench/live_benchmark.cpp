// The window fed live from a local socket: how long a beacon takes from its write on the socket
// until the window has shown it (panel, counter, chart painted), one at a time and in a burst of
// 1,000 beacons a second, with an empty store and with one already holding a million beacons.
// A thread plays the KISS server. Runs offscreen; prints its figures.

#include "channel_chart.h"
#include "kiss_writer.h"
#include "live_controller.h"
#include "main_window.h"
#include "window_open.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using vesk::testing::Bytes;

double millisSince(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

/// A KISS server on a loopback port that sends beacons when told, noting when each was written.
class Sender {
public:
    Sender() {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listen, 1);
        socklen_t length = sizeof address;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_sent.resize(maxBeacons);
        m_thread = std::thread([this] { m_client = ::accept(m_listen, nullptr, nullptr); });
    }
    ~Sender() {
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_client);
        ::close(m_listen);
    }
    quint16 port() const { return m_port; }
    void waitForClient() { m_thread.join(); }

    /// Sends `count` beacons, `perTick` of them each `tick`, on a thread of its own.
    void sendAsync(int count, int perTick, std::chrono::microseconds tick) {
        m_thread = std::thread([=, this] {
            auto next = Clock::now();
            for (int i = 0; i < count; i += perTick) {
                std::this_thread::sleep_until(next);
                Bytes bytes;
                const int n = std::min(perTick, count - i);
                for (int k = 0; k < n; ++k) {
                    const auto b = static_cast<std::uint8_t>(m_next + k);
                    vesk::testing::appendKiss(
                        bytes, vesk::testing::beaconFrame({0, b, b, b, b, b, b, b, 0}));
                }
                const auto now = Clock::now();
                for (int k = 0; k < n; ++k)
                    m_sent[static_cast<std::size_t>(m_next + k)] = now;
                m_next += n;
                std::size_t off = 0;
                while (off < bytes.size()) {
                    const ssize_t w = ::send(m_client, bytes.data() + off, bytes.size() - off, 0);
                    if (w <= 0)
                        return;
                    off += static_cast<std::size_t>(w);
                }
                next += tick;
            }
        });
    }
    void join() { m_thread.join(); }
    Clock::time_point sent(int index) const { return m_sent[static_cast<std::size_t>(index)]; }
    int sentCount() const { return m_next; }

    static constexpr int maxBeacons = 20000;

private:
    int m_listen = -1, m_client = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::vector<Clock::time_point> m_sent;
    std::atomic<int> m_next{0};
};

struct Figures {
    std::vector<double> latencies;
    double longestStall = 0;
    double cpuSeconds = 0;
    int shown = 0;
};

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

void run(const char* title, int storeBeacons) {
    QTemporaryDir dir;
    vesk::WindowSeams seams;
    Sender sender;
    seams.askKissServer = [&](QWidget*, const vesk::ConnectChoice&) {
        return std::optional<vesk::ConnectChoice>(
            vesk::ConnectChoice{{QStringLiteral("127.0.0.1"), sender.port()}});
    };
    seams.chooseLogFiles = [](QWidget*, const QString&) {
        return std::nullopt;
    };
    seams.live.recordingFile = (dir.path() + QStringLiteral("/live.kss")).toStdString();
    vesk::Form1 window(seams, dir.path());
    window.show();
    if (storeBeacons > 0) {
        const QString log = dir.filePath(QStringLiteral("before.kss"));
        const auto bytes = vesk::testing::syntheticLog(storeBeacons / 10, 10);
        QFile file(log);
        file.open(QIODevice::WriteOnly);
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<qsizetype>(bytes.size()));
        file.close();
        vesk::bench::openAndWait(window, [&] { window.openDroppedFiles({log}); });
    }
    const int base = window.runState().beacons.beaconCount();
    window.MenuFileConnect->trigger();
    sender.waitForClient();

    Figures f;
    QObject::connect(&window.storeModel(), &vesk::StoreModel::appended, &window,
                     [&](int first, int last) {
                         window.repaint(); // what the screen gets, now
                         const auto now = Clock::now();
                         for (int k = first; k <= last; ++k)
                             f.latencies.push_back(millisSince(sender.sent(k - base - 1), now));
                         f.shown = last - base;
                     });
    // The event loop's longest stall, from a timer that should tick every 5 ms.
    QElapsedTimer sinceTick;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (sinceTick.isValid())
            f.longestStall =
                std::max(f.longestStall, static_cast<double>(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.start();
    });
    // Waits in the event loop, as the window does, until `shown` live beacons are shown.
    int target = 0;
    QEventLoop loop;
    QObject::connect(&window.storeModel(), &vesk::StoreModel::appended, &loop, [&] {
        if (f.shown >= target)
            loop.quit();
    });
    const auto runUntil = [&](int shown) {
        target = shown;
        QTimer::singleShot(30000, &loop, &QEventLoop::quit); // a bound
        if (f.shown < shown)
            loop.exec();
    };

    // One beacon at a time, 200 ms apart.
    constexpr int single = 20;
    sender.sendAsync(single, 1, std::chrono::milliseconds(200));
    runUntil(single);
    sender.join();
    const std::vector<double> one = f.latencies;

    // A burst: 1,000 beacons a second for 5 s, 10 every 10 ms.
    constexpr int burst = 5000;
    f.latencies.clear();
    f.longestStall = 0;
    ticker.start(5);
    sinceTick.invalidate();
    const double cpuBefore = cpuSeconds();
    const auto burstStart = Clock::now();
    sender.sendAsync(burst, 10, std::chrono::milliseconds(10));
    runUntil(single + burst);
    const double wall = millisSince(burstStart, Clock::now()) / 1000;
    f.cpuSeconds = cpuSeconds() - cpuBefore;
    sender.join();
    ticker.stop();

    std::printf("%s (store holding %d beacons before)\n", title, base);
    std::printf("  one beacon at a time: latency median %.2f ms, max %.2f ms (%zu beacons)\n",
                percentile(one, 0.5), percentile(one, 1.0), one.size());
    std::printf("  burst of %d at 1,000/s: shown %d of %d; latency median %.2f ms, p99 %.2f ms, "
                "max %.2f ms;\n    longest event-loop stall %.1f ms; CPU %.2f s over %.2f s\n",
                burst, f.shown - single, burst, percentile(f.latencies, 0.5),
                percentile(f.latencies, 0.99), percentile(f.latencies, 1.0), f.longestStall,
                f.cpuSeconds, wall);
    window.MenuFileDisconnect->trigger();
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    run("empty store", 0);
    run("large store", 1'000'000);
    return 0;
}
