#pragma once

#include "live_decoder.h"
#include "sids_queue.h"
#include "sids_share.h"
#include "time_checks.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <string>

namespace vesk {

class LiveSession;

/// Frames that wait for the server at most, live.
inline constexpr std::size_t defaultSidsQueueLimit = 100'000;

/// Shares the frames of a live session: each frame with a trusted time goes into the on-disk
/// queue as it is decoded, and the sender takes them from there at its own pace, so decoding
/// and recording never wait for the server. While the server cannot be reached or asks to
/// wait, frames wait in the queue (at most `queueLimit`; more are counted and left out, and
/// the recording keeps them); the sender tries again with backoff for as long as it runs.
class SidsLiveShare : public QObject {
    Q_OBJECT
public:
    /// The ledger (held while the share lives) and the server's queue.
    struct Files {
        SidsLedger ledger;
        std::unique_ptr<SidsQueue> queue;
    };
    /// Opens them; nullopt with the reason in `error`.
    static std::optional<Files> openFiles(const SidsSetup& setup, std::string& error,
                                          std::size_t queueLimit = defaultSidsQueueLimit);
    /// The share over `files`; frames left in the queue by an earlier run go first.
    static std::unique_ptr<SidsLiveShare> make(const SidsSetup& setup, UtcClock clock, Files files);
    /// openFiles, then make; nullptr with the reason in `error`.
    static std::unique_ptr<SidsLiveShare> open(const SidsSetup& setup, UtcClock clock,
                                               std::string& error,
                                               std::size_t queueLimit = defaultSidsQueueLimit);
    ~SidsLiveShare() override;

    /// Takes the session's frames from now on.
    void attach(LiveSession& session);
    /// One frame as the session decoded it.
    void offer(const ReceivedFrame& frame);

    /// "sharing with db.satnogs.org: 12 sent, 3 waiting", with "; retrying in 8 s: REASON"
    /// while the server does not take frames, or "sharing stopped: REASON".
    QString stateText() const;
    /// What is wrong, in a few words ("retrying: Connection refused"); empty while the server
    /// takes the frames. Does not change with the counts.
    QString trouble() const;
    bool stopped() const { return m_sender->state() == SidsSender::State::Stopped; }

    const SidsCounts& counts() const { return m_counts; }
    SidsTally tally() const;
    std::size_t waiting() const { return m_queue->waiting(); }
    std::uint64_t notQueued() const { return m_notQueued; }
    const SidsSetup& setup() const { return m_setup; }
    const SidsSender& sender() const { return *m_sender; }

signals:
    /// The counts or the state changed.
    void changed();
    /// trouble() changed.
    void troubleChanged();

private:
    SidsLiveShare(SidsSetup setup, UtcClock clock, SidsLedger ledger,
                  std::unique_ptr<SidsQueue> queue);
    void noteChange();

    SidsSetup m_setup;
    UtcClock m_clock;
    SidsLedger m_ledger;
    std::unique_ptr<SidsQueue> m_queue;
    SidsPoster m_poster;
    std::unique_ptr<SidsSender> m_sender;
    TimeJudge m_judge;
    StampClock m_stampClock;
    SidsCounts m_counts;
    std::uint64_t m_takenBefore = 0; // frames the ledger held when they came
    std::uint64_t m_notQueued = 0;
    QString m_queueProblem;
    QString m_trouble;
};

} // namespace vesk
