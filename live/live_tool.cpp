#include "live_tool.h"

#include "file_names.h"
#include "live_session.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <csignal>
#include <ostream>
#include <unistd.h>

namespace vesk {

namespace {

int signalPipe[2] = {-1, -1};

extern "C" void onStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
}

/// SIGINT and SIGTERM end the event loop, between two events, so the recording is whole.
class StopOnSignals {
public:
    StopOnSignals() {
        if (::pipe(signalPipe) != 0)
            return;
        m_notifier.emplace(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(&*m_notifier, &QSocketNotifier::activated, [] {
            char byte;
            [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &byte, 1);
            QCoreApplication::quit();
        });
        struct sigaction action {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGINT, &action, &m_oldInt);
        sigaction(SIGTERM, &action, &m_oldTerm);
    }
    ~StopOnSignals() {
        if (!m_notifier)
            return;
        sigaction(SIGINT, &m_oldInt, nullptr);
        sigaction(SIGTERM, &m_oldTerm, nullptr);
        m_notifier.reset();
        ::close(signalPipe[0]);
        ::close(signalPipe[1]);
        signalPipe[0] = signalPipe[1] = -1;
    }
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

private:
    std::optional<QSocketNotifier> m_notifier;
    struct sigaction m_oldInt {};
    struct sigaction m_oldTerm {};
};

} // namespace

int runLiveTool(const LiveToolOptions& options, DecodeState& state,
                const std::function<void(int position)>& shown, std::ostream& err) {
    int argc = 1;
    char name[] = "vesk-decoder-cli";
    char* argv[] = {name, nullptr};
    std::optional<QCoreApplication> app;
    if (!QCoreApplication::instance())
        app.emplace(argc, argv);

    LiveSettings settings;
    settings.recordingFile = options.record;
    int shownCount = state.beacons.beaconCount();
    LiveSession session(settings,
                        [&](const StoredBeacon& beacon) { state.beacons.append(beacon); });
    std::vector<std::unique_ptr<LiveCompanion>> companions;
    for (const LiveCompanionMaker& make : options.companions)
        if (auto companion = make(session, settings, err))
            companions.push_back(std::move(companion));
    QObject::connect(&session, &LiveSession::beaconsArrived, [&] {
        while (shownCount < state.beacons.beaconCount())
            shown(++shownCount);
    });
    QString lastState;
    const auto report = [&] {
        const QString state = session.statusText();
        if (state != lastState)
            err << "vesk-decoder-cli: " << nativeFileName(state)
                << std::endl; // a name keeps its bytes
        lastState = state;
    };
    QObject::connect(&session, &LiveSession::stateChanged, report);
    const StopOnSignals stopOnSignals;
    if (options.server)
        session.connectTcp(*options.server);
    else
        session.follow(fileNameText(options.followLog));
    report(); // the state at start, whether or not it changes soon
    QCoreApplication::exec();
    session.disconnect();
    session.stop();
    int status = 0;
    for (auto& companion : companions)
        status = std::max(status, companion->finish(err));
    companions.clear();
    const FrameRecorder& recorder = session.recorder();
    err << "vesk-decoder-cli: stopped, " << beaconsText(session.beaconsReceived()).toStdString()
        << " received; ";
    if (recorder.framesLost())
        err << recorder.lossText() << std::endl;
    else
        err << (recorder.framesWritten() ? "recorded in " + recorder.path().string()
                                         : std::string("nothing recorded"))
            << std::endl;
    return recorder.framesLost() ? 1 : status;
}

} // namespace vesk
