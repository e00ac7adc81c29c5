#include "sids_sender.h"

#include <cmath>

namespace vesk {

namespace {

// Reasons of refusal kept for the report; more are counted as other reasons.
constexpr std::size_t keptRefusals = 8;

} // namespace

SidsSender::SidsSender(QString server, SidsStation station, std::string version, SidsLedger& ledger,
                       SidsFrameSource& source, SidsPoster& poster, SidsPolicy policy,
                       QObject* parent)
    : QObject(parent), m_server(std::move(server)), m_station(std::move(station)),
      m_version(std::move(version)), m_ledger(ledger), m_source(source), m_poster(poster),
      m_policy(policy) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SidsSender::send);
}

void SidsSender::setState(State state) {
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged();
}

void SidsSender::wake() {
    if (m_state == State::Idle)
        step();
}

void SidsSender::stop() {
    m_timer.stop();
    m_poster.abort();
    m_item.reset();
    setState(State::Stopped);
}

void SidsSender::step() {
    // Frames the ledger holds are passed over here, without a request.
    for (;;) {
        m_item = m_source.next();
        if (!m_item) {
            setState(State::Idle);
            emit finished();
            return;
        }
        m_key = sidsKey(m_server.toStdString(), m_item->frame, m_item->millis);
        if (!m_ledger.contains(m_key))
            break;
        ++(m_ledger.markedHere(m_key) ? m_tally.repeated : m_tally.alreadySent);
        m_source.done();
        emit progressed();
    }
    m_attempt = 0;
    setState(State::Sending);
    send();
}

void SidsSender::send() {
    if (!m_item)
        return;
    // The rate limit spaces the starts of requests, tries again included.
    if (m_policy.rate > 0 && m_sinceLastPost.isValid()) {
        const auto spacing = static_cast<qint64>(std::ceil(1000.0 / m_policy.rate));
        const qint64 left = spacing - m_sinceLastPost.elapsed();
        if (left > 0) {
            m_timer.start(std::chrono::milliseconds(left));
            return;
        }
    }
    m_sinceLastPost.start();
    setState(State::Sending);
    const std::string form = sidsForm(m_station, m_item->frame, m_item->millis, m_version);
    m_poster.post(QByteArray::fromStdString(form),
                  [this](const SidsReply& reply) { answered(reply); });
}

void SidsSender::answered(const SidsReply& reply) {
    switch (reply.kind) {
    case SidsReply::Kind::Taken:
        if (const auto reason = m_ledger.mark(m_key, sidsTimestamp(m_item->millis))) {
            // Without its mark the frame would be sent again by the next run.
            ++m_tally.sent;
            m_problem = QStringLiteral("cannot write the ledger %1: %2; stopped so that no frame "
                                       "is sent twice")
                            .arg(QString::fromStdString(m_ledger.path().string()),
                                 QString::fromStdString(*reason));
            m_source.done();
            emit progressed();
            stop();
            emit finished();
            return;
        }
        ++m_tally.sent;
        m_problem.clear();
        m_source.done();
        emit progressed();
        step();
        return;
    case SidsReply::Kind::Refused: {
        ++m_tally.refused;
        if (const auto it = m_tally.refusals.find(reply.text); it != m_tally.refusals.end())
            ++it->second;
        else if (m_tally.refusals.size() < keptRefusals)
            m_tally.refusals.emplace(reply.text, 1);
        else
            ++m_tally.otherRefusals;
        m_problem.clear();
        m_source.done();
        emit progressed();
        step();
        return;
    }
    case SidsReply::Kind::Stop:
        m_problem = reply.text;
        stop();
        emit finished();
        return;
    case SidsReply::Kind::Retry:
        break;
    }
    ++m_attempt;
    m_problem = reply.text;
    const bool givesUp = m_policy.attempts > 0;
    if (givesUp && m_attempt >= m_policy.attempts) {
        giveUp(QStringLiteral("%1 (tried %2 times)").arg(reply.text).arg(m_attempt));
        return;
    }
    std::chrono::milliseconds wait = retryDelay(m_attempt - 1, m_policy.backoff);
    if (reply.retryAfter) {
        if (givesUp && *reply.retryAfter > m_policy.longestWait) {
            giveUp(QStringLiteral("%1 (the server asks to wait %2 s)")
                       .arg(reply.text)
                       .arg(reply.retryAfter->count() / 1000));
            return;
        }
        wait = std::max(wait, std::min(*reply.retryAfter, m_policy.longestWait));
    }
    m_wait = wait;
    setState(State::Waiting);
    m_timer.start(wait);
}

void SidsSender::giveUp(const QString& reason) {
    m_problem = reason;
    stop();
    emit finished();
}

} // namespace vesk
