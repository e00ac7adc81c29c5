#pragma once

#include "live_sources.h"
#include "sids_client.h"
#include "sids_ledger.h"
#include "sids_settings.h"
#include "sids_source.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <map>

namespace vesk {

/// How the sender treats the server.
struct SidsPolicy {
    /// Frames a second at most; 0 for no limit.
    double rate = defaultSidsRate;
    /// Every request ends within this, answered or not.
    std::chrono::milliseconds timeout{30000};
    /// Waits between tries of a frame the server did not take for the moment (5xx, 429, no
    /// answer): 1 s, doubled each time, at most 60 s; longer when Retry-After says so.
    Backoff backoff{std::chrono::milliseconds(1000), std::chrono::milliseconds(60000)};
    /// Tries of one frame before the sender gives up (the logs' frames); 0 never gives up
    /// (the live queue, which waits for the server).
    int attempts = 6;
    /// A Retry-After longer than this makes a sender that gives up stop at once; one that
    /// never gives up waits this long at most before it tries again.
    std::chrono::milliseconds longestWait{std::chrono::minutes(5)};
};

/// What became of the frames the sender took.
struct SidsTally {
    std::uint64_t sent = 0;
    std::uint64_t alreadySent = 0; ///< found in the ledger from before
    std::uint64_t repeated = 0;    ///< the same frame at the same time again, sent once
    std::uint64_t refused = 0;
    /// For each reason of refusal, how many frames (at most a few reasons are kept).
    std::map<QString, std::uint64_t> refusals;
    /// Frames refused for reasons past those kept in `refusals`.
    std::uint64_t otherRefusals = 0;
};

/// Sends the frames of a source to one server, one at a time and at most `rate` a second,
/// each once: a frame the ledger holds is passed over, and one is marked there only after the
/// server's 2xx. 5xx, 429 and network errors are tried again with backoff; another 4xx refuses
/// that frame (it is counted and the next goes); an untrusted certificate or a redirection,
/// and a ledger that cannot be written, stop it.
class SidsSender : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Sending, Waiting, Stopped };

    /// `server` is the normalised URL text the ledger keys by; `ledger`, `source` and `poster`
    /// outlive the sender.
    SidsSender(QString server, SidsStation station, std::string version, SidsLedger& ledger,
               SidsFrameSource& source, SidsPoster& poster, SidsPolicy policy,
               QObject* parent = nullptr);

    /// Takes the source's frames until it has none; call again when it has more.
    void wake();
    /// Ends what is under way; the frame being sent is not marked (it may have been taken).
    void stop();

    State state() const { return m_state; }
    const SidsTally& tally() const { return m_tally; }
    /// Why the sender stopped or gave up, or what it waits for ("503 Service Unavailable");
    /// empty while all goes well.
    const QString& problem() const { return m_problem; }
    /// The wait before the next try, while Waiting.
    std::chrono::milliseconds retryWait() const { return m_wait; }

signals:
    /// A frame was taken, refused or found in the ledger.
    void progressed();
    /// The source has no more frames now (Idle), or the sender stopped (Stopped).
    void finished();
    void stateChanged();

private:
    void step();
    void send();
    void answered(const SidsReply& reply);
    void giveUp(const QString& reason);
    void setState(State state);

    QString m_server;
    SidsStation m_station;
    std::string m_version;
    SidsLedger& m_ledger;
    SidsFrameSource& m_source;
    SidsPoster& m_poster;
    SidsPolicy m_policy;
    State m_state = State::Idle;
    SidsTally m_tally;
    QString m_problem;
    std::optional<SidsItem> m_item;
    SidsKey m_key{};
    int m_attempt = 0;
    std::chrono::milliseconds m_wait{0};
    QTimer m_timer;
    QElapsedTimer m_sinceLastPost;
};

} // namespace vesk
