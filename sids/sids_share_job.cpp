#include "sids_share_job.h"

#include <QMetaObject>
#include <QPointer>

namespace vesk {

struct SidsShareJob::Read {
    std::stop_source stop;
    SidsSelection selection;
    std::uint64_t toSend = 0, alreadySent = 0;
    bool cancelled = false;
    std::jthread thread;
};

SidsShareJob::SidsShareJob(std::vector<std::filesystem::path> logs, Places places,
                           SidsPolicy policy, ThreadStarter start, QObject* parent)
    : QObject(parent), m_logs(std::move(logs)), m_places(std::move(places)), m_policy(policy),
      m_start(std::move(start)) {
    m_settings = loadSidsSettings(m_places.configFolder, m_places.settingsFolder);
    m_setup = makeSidsSetup(m_settings, std::nullopt, m_places.dataFolder,
                            {m_places.configFolder, m_places.settingsFolder}, m_missing);
    if (m_setup) {
        const double rate = m_setup->policy.rate;
        m_setup->policy = m_policy;
        m_setup->policy.rate = rate;
    }
}

SidsShareJob::~SidsShareJob() {
    blockSignals(true); // whoever listens may be half gone
    stop();
    if (m_read && m_read->thread.joinable())
        m_read->thread.join(); // it posts to this object
}

void SidsShareJob::prepare() {
    m_stage = Stage::Reading;
    m_read = std::make_unique<Read>();
    Read* read = m_read.get();
    std::vector<SidsLog> logs;
    for (const auto& path : m_logs)
        logs.push_back({path});
    const SidsFilter filter = m_setup ? m_setup->filter : SidsFilter{};
    std::optional<SidsSetup> setup = m_setup;
    read->thread = m_start([this, read, logs, filter, setup] {
        try {
            read->selection = collectSidsFrames(logs, filter, read->stop.get_token());
            if (setup) {
                std::string error;
                if (auto ledger = SidsLedger::open(setup->dataFolder / sidsLedgerName,
                                                   SidsLedger::Mode::Read, error)) {
                    SidsTally tally;
                    sidsDryRun(*setup, read->selection.frames, *ledger, tally);
                    read->toSend = tally.sent;
                    read->alreadySent = tally.alreadySent;
                } else {
                    read->toSend = read->selection.frames.size();
                }
            }
        } catch (const ReadCancelled&) {
            read->cancelled = true;
        }
        QMetaObject::invokeMethod(this, &SidsShareJob::readEnded, Qt::QueuedConnection);
    });
}

void SidsShareJob::readEnded() {
    if (!m_read)
        return;
    if (m_read->thread.joinable())
        m_read->thread.join();
    const std::unique_ptr<Read> read = std::move(m_read);
    m_selection = std::move(read->selection);
    m_toSend = read->toSend;
    m_alreadySent = read->alreadySent;
    m_unread = 0;
    for (const LogOutcome& outcome : m_selection.outcomes)
        m_unread += outcome.error ? 1 : 0;
    m_stage = read->cancelled ? Stage::Done : Stage::Ready;
    emit changed();
}

bool SidsShareJob::canSend() const {
    return m_stage == Stage::Ready && m_setup && m_toSend > 0;
}

namespace {

QString utc(UnixMillis millis) {
    return QString::fromStdString(formatUtc(millis).value_or("?"));
}

} // namespace

QString SidsShareJob::summary() const {
    if (m_stage == Stage::Reading)
        return QStringLiteral("Reading %1 for their frames...")
            .arg(m_logs.size() == 1 ? QStringLiteral("1 log")
                                    : QStringLiteral("%1 logs").arg(m_logs.size()));
    QStringList lines;
    // Without a station the ledger is not read: every frame found counts.
    const std::size_t toSend = m_setup ? m_toSend : m_selection.frames.size();
    lines << QStringLiteral("Frames to send: %1 (already sent: %2)").arg(toSend).arg(m_alreadySent);
    if (m_selection.earliest)
        lines << QStringLiteral("Received: %1 to %2 UTC")
                     .arg(utc(*m_selection.earliest), utc(*m_selection.latest));
    const SidsCounts& c = m_selection.counts;
    QStringList skipped;
    if (c.noTime)
        skipped << QStringLiteral("%1 without a time").arg(c.noTime);
    if (c.flagged)
        skipped << QStringLiteral("%1 with a time the time checks flag").arg(c.flagged);
    if (c.notBeacon)
        skipped << QStringLiteral("%1 that are not beacons").arg(c.notBeacon);
    if (c.tooLong)
        skipped << QStringLiteral("%1 longer than 512 bytes").arg(c.tooLong);
    if (!skipped.isEmpty())
        lines << QStringLiteral("Not sent: ") + skipped.join(QStringLiteral(", "));
    if (m_unread)
        lines << QStringLiteral("Logs that could not be read: %1").arg(m_unread);
    const QString conf = m_settings.confFile.empty()
                             ? QStringLiteral("no conf.ini")
                             : QString::fromStdString(m_settings.confFile.string());
    if (m_setup) {
        lines << QStringLiteral("To: ") + m_setup->server;
        lines << QStringLiteral("As: ") + QString::fromStdString(sidsStationText(*m_setup));
        lines << QStringLiteral("Settings: %1; %2")
                     .arg(conf, m_setup->policy.rate > 0
                                    ? QStringLiteral("at most %1 frames a second")
                                          .arg(m_setup->policy.rate)
                                    : QStringLiteral("no rate limit"));
    } else {
        lines << QStringLiteral("Settings: ") + conf;
        // The first letter up: it starts a sentence of its own here.
        QString missing = QString::fromStdString(m_missing);
        if (!missing.isEmpty())
            missing[0] = missing[0].toUpper();
        lines << missing;
    }
    return lines.join(QLatin1Char('\n'));
}

void SidsShareJob::send() {
    if (!canSend())
        return;
    std::string error;
    m_batch = SidsBatch::open(*m_setup, error);
    if (!m_batch) {
        m_stage = Stage::Done;
        m_result = QStringLiteral("Nothing was sent: ") + QString::fromStdString(error);
        emit changed();
        return;
    }
    m_stage = Stage::Sending;
    connect(m_batch.get(), &SidsBatch::progressed, this, &SidsShareJob::changed);
    connect(m_batch.get(), &SidsBatch::finished, this, &SidsShareJob::sendEnded);
    m_batch->send(m_selection.frames);
    if (m_batch && m_stage == Stage::Sending)
        emit changed();
}

void SidsShareJob::sendEnded() {
    if (!m_batch)
        return;
    m_stage = Stage::Done;
    m_result = QString::fromStdString(sidsReport(*m_setup, m_selection.counts, m_batch->tally(),
                                                 m_batch->waiting(), m_batch->problem()));
    m_sent = m_batch->total() - m_batch->waiting();
    // Gone once its signal is through; the ledger is then free for the live session.
    m_batch->disconnect(this);
    m_batch.release()->deleteLater();
    emit changed();
}

void SidsShareJob::stop() {
    if (m_read)
        m_read->stop.request_stop();
    if (m_batch && m_batch->running()) {
        m_batch->stop();
        sendEnded();
    }
}

std::size_t SidsShareJob::done() const {
    return m_batch ? m_batch->total() - m_batch->waiting() : m_sent;
}

std::size_t SidsShareJob::total() const {
    return m_selection.frames.size();
}

} // namespace vesk
