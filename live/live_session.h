#pragma once

#include "frame_recorder.h"
#include "live_decoder.h"
#include "live_sources.h"

#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vesk {

/// The folder of the daily recordings: the user's data folder, vesk-decoder in it.
QString defaultRecordingFolder();

/// The log a live beacon is read from again later: the recording it went into, or, for the
/// beacons a followed log held before it was followed (not recorded), that log.
struct BeaconOrigin {
    std::filesystem::path log;
    bool recorded = false;
};

struct LiveSettings {
    /// Record into this file; empty: one file a UTC day in `recordingFolder`.
    std::filesystem::path recordingFile;
    std::filesystem::path recordingFolder;
    UtcClock clock = systemUtcClock();
    Backoff backoff;
    std::chrono::milliseconds followPoll{100};
};

/// One live source at a time, decoded as it arrives and recorded frame by frame. Beacons go
/// to the sink as they are decoded; the owner of the store appends them.
class LiveSession : public QObject {
    Q_OBJECT
public:
    using BeaconSink = std::function<void(const StoredBeacon& beacon)>;
    /// Sees each beacon after the sink, with where it is kept (the InfluxDB feed).
    using BeaconTap = std::function<void(const StoredBeacon& beacon, const BeaconOrigin& origin)>;

    LiveSession(LiveSettings settings, BeaconSink sink, QObject* parent = nullptr);
    ~LiveSession() override;

    void setBeaconTap(BeaconTap tap) { m_tap = std::move(tap); }

    void connectTcp(const HostPort& server);
    /// Beacons already in the log are dated as the log reader dates them and not recorded;
    /// what is appended while it is followed is live.
    void follow(const QString& path);
    /// Ends the source; what was received stays with the sink's owner.
    void stop();

    bool active() const { return m_client || m_follower; }
    /// The source's state, the beacons received live, and a recording that fails:
    /// "connected to 127.0.0.1:8001, 12 beacons; cannot record to PATH: REASON".
    QString statusText() const;
    std::uint64_t beaconsReceived() const { return m_received; }
    /// Something is wrong: no connection, no log to read, or a recording that fails.
    bool troubled() const;
    /// Called with every frame decoded, with the time that dates it: a followed log's frames
    /// from before we came too, each after the recording has it (frames go on to what runs
    /// beside the session, such as sharing).
    void setFrameTap(std::function<void(const ReceivedFrame& frame)> tap) {
        m_frameTap = std::move(tap);
    }
    const FrameRecorder& recorder() const { return m_recorder; }
    const LiveDecoder& decoder() const { return m_decoder; }
    KissTcpClient* client() const { return m_client.get(); }

signals:
    /// Beacons were handed to the sink (once for each piece of bytes read).
    void beaconsArrived();
    /// The source's or the recording's state changed (not only the count).
    void stateChanged();

private:
    void feed(const QByteArray& bytes);
    FrameRecorder makeRecorder() const;

    LiveSettings m_settings;
    BeaconSink m_sink;
    BeaconTap m_tap;
    std::filesystem::path m_followed;
    FrameRecorder m_recorder;
    LiveDecoder m_decoder;
    std::unique_ptr<KissTcpClient> m_client;
    std::unique_ptr<LogFollower> m_follower;
    std::uint64_t m_received = 0;
    void received(const ReceivedFrame& frame);
    void record(const ReceivedFrame& frame);

    bool m_recording = false; // live frames are recorded; a followed log's backlog is not
    // The backlog's last frame when it is a time frame: the first live frame may be dated by it.
    std::vector<std::uint8_t> m_backlogTime;
    FrameKind m_backlogKind = FrameKind::TextTime;
    bool m_recorderOk = true;
    std::function<void(const ReceivedFrame&)> m_frameTap;
};

} // namespace vesk
