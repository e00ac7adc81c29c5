#include "sids_live.h"

#include "live_session.h"

namespace vesk {

namespace {

// A time frame may run ahead of the station's clock by as much as a time may go back.
constexpr UnixSeconds clockAhead = allowedBackstepSeconds;

} // namespace

std::optional<SidsLiveShare::Files>
SidsLiveShare::openFiles(const SidsSetup& setup, std::string& error, std::size_t queueLimit) {
    auto ledger =
        SidsLedger::open(setup.dataFolder / sidsLedgerName, SidsLedger::Mode::Write, error);
    if (!ledger)
        return std::nullopt;
    auto queue = SidsQueue::open(sidsQueuePath(setup.dataFolder, setup.server.toStdString()),
                                 queueLimit, error);
    if (!queue)
        return std::nullopt;
    return Files{std::move(*ledger), std::move(queue)};
}

std::unique_ptr<SidsLiveShare> SidsLiveShare::make(const SidsSetup& setup, UtcClock clock,
                                                   Files files) {
    return std::unique_ptr<SidsLiveShare>(new SidsLiveShare(
        setup, std::move(clock), std::move(files.ledger), std::move(files.queue)));
}

std::unique_ptr<SidsLiveShare> SidsLiveShare::open(const SidsSetup& setup, UtcClock clock,
                                                   std::string& error, std::size_t queueLimit) {
    auto files = openFiles(setup, error, queueLimit);
    if (!files)
        return nullptr;
    return make(setup, std::move(clock), std::move(*files));
}

SidsLiveShare::SidsLiveShare(SidsSetup setup, UtcClock clock, SidsLedger ledger,
                             std::unique_ptr<SidsQueue> queue)
    : m_setup(std::move(setup)), m_clock(std::move(clock)), m_ledger(std::move(ledger)),
      m_queue(std::move(queue)),
      m_poster(m_setup.url, m_setup.policy.timeout, QByteArray::fromStdString(m_setup.version)),
      m_judge(m_setup.filter.missionStart) {
    SidsPolicy policy = m_setup.policy;
    policy.attempts = 0; // the queue waits for the server
    policy.longestWait =
        std::max(policy.longestWait, std::chrono::milliseconds(std::chrono::hours(1)));
    m_sender = std::make_unique<SidsSender>(m_setup.server, m_setup.station, m_setup.version,
                                            m_ledger, *m_queue, m_poster, policy);
    connect(m_sender.get(), &SidsSender::progressed, this, &SidsLiveShare::noteChange);
    connect(m_sender.get(), &SidsSender::stateChanged, this, &SidsLiveShare::noteChange);
    m_sender->wake(); // what an earlier run left waiting
}

SidsLiveShare::~SidsLiveShare() {
    m_sender->disconnect(this);
    m_sender->stop();
}

void SidsLiveShare::attach(LiveSession& session) {
    session.setFrameTap([this](const ReceivedFrame& frame) { offer(frame); });
}

void SidsLiveShare::offer(const ReceivedFrame& frame) {
    const UnixSeconds seconds = m_stampClock.secondsOrNone(frame.time);
    const UnixSeconds now = m_clock() / 1000;
    const TimeVerdict checks = m_judge.judge(seconds, now + clockAhead);
    if (frame.kind == FrameKind::Beacon)
        m_judge.take(seconds);
    if (judgeSidsFrame(frame.kind, frame.frame.size(), seconds, checks.any(), m_setup.filter,
                       m_counts) != SidsVerdict::Send) {
        return;
    }
    const UnixMillis millis = seconds * 1000 + frame.time.millisecond();
    const FrameBytes bytes = frame.frame.subspan(1);
    // A followed log read again, or frames shared before: not queued again.
    if (m_ledger.contains(sidsKey(m_setup.server.toStdString(), bytes, millis))) {
        ++m_takenBefore;
    } else {
        switch (m_queue->push(bytes, millis)) {
        case SidsQueue::Push::Queued:
            m_queueProblem.clear();
            break;
        case SidsQueue::Push::Full:
            ++m_notQueued;
            m_queueProblem = QStringLiteral("the queue is full (%1 frames)").arg(m_queue->limit());
            break;
        case SidsQueue::Push::Failed:
            ++m_notQueued;
            m_queueProblem =
                QStringLiteral("cannot queue: ") + QString::fromStdString(m_queue->problem());
            break;
        }
    }
    m_sender->wake();
    noteChange();
}

SidsTally SidsLiveShare::tally() const {
    SidsTally tally = m_sender->tally();
    tally.alreadySent += m_takenBefore;
    return tally;
}

QString SidsLiveShare::trouble() const {
    if (m_sender->state() == SidsSender::State::Stopped)
        return QStringLiteral("sharing stopped: ") + m_sender->problem();
    // Until a frame goes through: the tries in between do not change it.
    QString text;
    if (!m_sender->problem().isEmpty())
        text = QStringLiteral("the server does not take frames now: ") + m_sender->problem();
    if (!m_queueProblem.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("; ")) + m_queueProblem;
    return text;
}

QString SidsLiveShare::stateText() const {
    const SidsTally t = tally();
    if (m_sender->state() == SidsSender::State::Stopped)
        return QStringLiteral("sharing stopped: %1; %2 waiting")
            .arg(m_sender->problem())
            .arg(m_queue->waiting());
    QString text = QStringLiteral("sharing with %1: %2 sent, %3 waiting")
                       .arg(sidsServerName(m_setup))
                       .arg(t.sent)
                       .arg(m_queue->waiting());
    if (t.refused)
        text += QStringLiteral(", %1 refused").arg(t.refused);
    if (m_notQueued)
        text += QStringLiteral(", %1 not queued").arg(m_notQueued);
    if (m_sender->state() == SidsSender::State::Waiting)
        text += QStringLiteral("; retrying in %1 s: %2")
                    .arg((m_sender->retryWait().count() + 999) / 1000)
                    .arg(m_sender->problem());
    else if (!m_queueProblem.isEmpty())
        text += QStringLiteral("; ") + m_queueProblem;
    return text;
}

void SidsLiveShare::noteChange() {
    emit changed();
    const QString trouble = this->trouble();
    if (trouble != m_trouble) {
        m_trouble = trouble;
        emit troubleChanged();
    }
}

} // namespace vesk
