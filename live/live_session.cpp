#include "live_session.h"

#include "file_names.h"

#include <QFile>
#include <QStandardPaths>

namespace vesk {

QString defaultRecordingFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/vesk-decoder");
}

LiveSession::LiveSession(LiveSettings settings, BeaconSink sink, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_sink(std::move(sink)),
      m_recorder(makeRecorder()),
      m_decoder(m_settings.clock, {[this](const ReceivedFrame& frame) { received(frame); },
                                   [this](const StoredBeacon& beacon) {
                                       ++m_received;
                                       if (m_sink)
                                           m_sink(beacon);
                                       if (m_tap)
                                           m_tap(beacon, m_recording
                                                             ? BeaconOrigin{m_recorder.path(), true}
                                                             : BeaconOrigin{m_followed, false});
                                   }}) {}

LiveSession::~LiveSession() {
    blockSignals(true); // whoever listens may be half gone
    stop();
}

FrameRecorder LiveSession::makeRecorder() const {
    if (!m_settings.recordingFile.empty())
        return FrameRecorder::toFile(m_settings.recordingFile);
    std::filesystem::path folder = m_settings.recordingFolder;
    if (folder.empty())
        folder = QFile::encodeName(defaultRecordingFolder()).toStdString();
    return FrameRecorder::daily(folder);
}

void LiveSession::received(const ReceivedFrame& frame) {
    record(frame);
    if (m_frameTap)
        m_frameTap(frame);
}

void LiveSession::record(const ReceivedFrame& frame) {
    if (!m_recording) {
        if (frame.kind == FrameKind::TextTime || frame.kind == FrameKind::BinaryTime) {
            m_backlogTime.assign(frame.frame.begin(), frame.frame.end());
            m_backlogKind = frame.kind;
        } else {
            m_backlogTime.clear();
        }
        return;
    }
    // A beacon dated by a time frame of the backlog: without that frame, the recording read
    // back would give it no time, or another one.
    if (frame.followsTime && !m_backlogTime.empty())
        m_recorder.record(ReceivedFrame{m_backlogTime, m_backlogKind, frame.receivedMillis});
    m_backlogTime.clear();
    m_recorder.record(frame);
}

void LiveSession::connectTcp(const HostPort& server) {
    stop();
    m_decoder.setTimeRule(TimeRule::Live);
    m_recording = true;
    m_recorder.avoid({});
    m_client = std::make_unique<KissTcpClient>(server, m_settings.backoff);
    connect(m_client.get(), &KissTcpClient::received, this, &LiveSession::feed);
    connect(m_client.get(), &KissTcpClient::connected, this, [this] { m_decoder.restart(); });
    connect(m_client.get(), &KissTcpClient::stateChanged, this, &LiveSession::stateChanged);
    m_client->start();
}

void LiveSession::follow(const QString& path) {
    stop();
    // What the log holds already was received before we came: dated as the reader dates it.
    m_decoder.setTimeRule(TimeRule::Log);
    m_recording = false;
    m_followed = nativeFileName(path);
    m_recorder.avoid(m_followed);
    m_follower = std::make_unique<LogFollower>(path, m_settings.followPoll);
    connect(m_follower.get(), &LogFollower::received, this, &LiveSession::feed);
    connect(m_follower.get(), &LogFollower::restarted, this, [this] {
        m_decoder.restart();
        m_backlogTime.clear();
    });
    connect(m_follower.get(), &LogFollower::reachedEnd, this, [this] {
        m_decoder.setTimeRule(TimeRule::Live);
        m_recording = true;
    });
    connect(m_follower.get(), &LogFollower::stateChanged, this, &LiveSession::stateChanged);
    m_follower->start();
}

void LiveSession::stop() {
    const bool wasActive = active();
    if (m_client)
        m_client->disconnect(this);
    if (m_follower)
        m_follower->disconnect(this);
    m_client.reset();
    m_follower.reset();
    m_decoder.restart();
    m_recording = false;
    m_backlogTime.clear();
    if (wasActive)
        emit stateChanged();
}

void LiveSession::feed(const QByteArray& bytes) {
    const std::uint64_t before = m_received;
    m_decoder.feed({reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                    static_cast<std::size_t>(bytes.size())});
    if (m_recorder.ok() != m_recorderOk) {
        m_recorderOk = m_recorder.ok();
        emit stateChanged();
    }
    if (m_received != before)
        emit beaconsArrived();
}

bool LiveSession::troubled() const {
    if (!m_recorder.ok() || m_recorder.framesLost())
        return true;
    if (m_client)
        return m_client->state() == KissTcpClient::State::Waiting;
    return m_follower && m_follower->stateText().startsWith(QStringLiteral("waiting"));
}

QString LiveSession::statusText() const {
    QString text;
    if (m_client) {
        text = m_client->stateText();
        if (m_client->state() == KissTcpClient::State::Connected)
            text += QStringLiteral(", ") + beaconsText(m_received);
    } else if (m_follower) {
        text = m_follower->stateText() + QStringLiteral(", ") + beaconsText(m_received);
    } else {
        text = QStringLiteral("not connected, ") + beaconsText(m_received) +
               QStringLiteral(" received");
    }
    if (!m_recorder.ok())
        text += QStringLiteral("; ") + QString::fromStdString(m_recorder.state());
    else if (m_recorder.framesLost())
        text += QStringLiteral("; ") + QString::fromStdString(m_recorder.lossText());
    return text;
}

} // namespace vesk
