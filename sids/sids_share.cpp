#include "sids_share.h"

#include <set>

namespace vesk {

std::string sidsVersion() {
    return "vesk-decoder " VESK_VERSION;
}

std::optional<SidsSetup> makeSidsSetup(const SidsSettings& settings,
                                       const std::optional<std::string>& url,
                                       const std::filesystem::path& dataFolder,
                                       const std::vector<std::filesystem::path>& lookedIn,
                                       std::string& error) {
    const std::string text = url ? *url : settings.url.value_or(satnogsTelemetryUrl);
    SidsSetup setup;
    setup.url = QUrl(QString::fromStdString(text), QUrl::StrictMode);
    if (const QString problem = sidsUrlProblem(setup.url); !problem.isEmpty()) {
        error = "nothing is sent to " + text + ": " + problem.toStdString();
        return std::nullopt;
    }
    if (const std::string missing = settings.whatIsMissing(lookedIn); !missing.empty()) {
        error = missing;
        return std::nullopt;
    }
    setup.server = setup.url.adjusted(QUrl::NormalizePathSegments).toString(QUrl::FullyEncoded);
    setup.station = *settings.station;
    setup.filter.missionStart = settings.missionStart;
    setup.policy.rate = settings.rate;
    setup.dataFolder = dataFolder;
    setup.version = sidsVersion();
    return setup;
}

std::vector<std::string> sidsDryRun(const SidsSetup& setup, const SidsFrameList& frames,
                                    const SidsLedger& ledger, SidsTally& tally) {
    std::vector<std::string> lines;
    std::set<SidsKey> seen;
    const std::string server = setup.server.toStdString();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const SidsKey key = sidsKey(server, frames.frame(i), frames.millis(i));
        if (ledger.contains(key)) {
            ++tally.alreadySent;
            continue;
        }
        if (!seen.insert(key).second) {
            ++tally.repeated;
            continue;
        }
        ++tally.sent;
        lines.push_back(sidsTimestamp(frames.millis(i)) + '\t' +
                        sidsForm(setup.station, frames.frame(i), frames.millis(i), setup.version));
    }
    return lines;
}

SidsBatch::SidsBatch(SidsSetup setup, SidsLedger ledger)
    : m_setup(std::move(setup)), m_ledger(std::move(ledger)) {}

SidsBatch::~SidsBatch() {
    if (m_sender)
        m_sender->disconnect(this);
}

std::unique_ptr<SidsBatch> SidsBatch::open(const SidsSetup& setup, std::string& error) {
    auto ledger =
        SidsLedger::open(setup.dataFolder / sidsLedgerName, SidsLedger::Mode::Write, error);
    if (!ledger)
        return nullptr;
    return std::unique_ptr<SidsBatch>(new SidsBatch(setup, std::move(*ledger)));
}

void SidsBatch::send(SidsFrameList frames) {
    stop();
    // The sender first: it refers to the others.
    m_sender.reset();
    m_poster.reset();
    m_source.reset();
    m_frames = std::move(frames);
    m_source = std::make_unique<SidsListSource>(m_frames);
    m_poster = std::make_unique<SidsPoster>(m_setup.url, m_setup.policy.timeout,
                                            QByteArray::fromStdString(m_setup.version));
    m_sender = std::make_unique<SidsSender>(m_setup.server, m_setup.station, m_setup.version,
                                            m_ledger, *m_source, *m_poster, m_setup.policy);
    connect(m_sender.get(), &SidsSender::progressed, this, &SidsBatch::progressed);
    connect(m_sender.get(), &SidsSender::finished, this, &SidsBatch::finished);
    m_sender->wake();
}

void SidsBatch::stop() {
    if (m_sender && running()) {
        m_sender->stop();
    }
}

QString sidsServerName(const SidsSetup& setup) {
    return setup.url.host();
}

std::string sidsStationText(const SidsSetup& setup) {
    return setup.station.callsign + " at " + latitudeText(setup.station.latitude) + " " +
           longitudeText(setup.station.longitude) + ", NORAD ID " +
           std::to_string(setup.station.noradId);
}

std::string sidsReport(const SidsSetup& setup, const SidsCounts& counts, const SidsTally& tally,
                       std::size_t notSent, const QString& problem, bool dryRun) {
    const auto line = [](const std::string& what, std::uint64_t n) {
        return "  " + what + ": " + std::to_string(n) + "\n";
    };
    std::string text = (dryRun ? "dry run, nothing sent: would share with " : "shared with ") +
                       setup.server.toStdString() + " as " + sidsStationText(setup) + "\n";
    text += line(dryRun ? "would be sent" : "sent", tally.sent);
    text += line("already sent", tally.alreadySent);
    if (!dryRun)
        text += line("refused by the server", tally.refused);
    const auto reasonLine = [](const std::string& reason, std::uint64_t n) {
        return "    " + reason + " (" + std::to_string(n) + (n == 1 ? " frame)\n" : " frames)\n");
    };
    for (const auto& [reason, n] : tally.refusals)
        text += reasonLine(reason.toStdString(), n);
    if (tally.otherRefusals)
        text += reasonLine("other reasons", tally.otherRefusals);
    if (tally.repeated)
        text += line("the same frame at the same time again (sent once)", tally.repeated);
    text += line("skipped (no time)", counts.noTime);
    if (counts.flagged)
        text += line("skipped (a time the time checks flag; --sids-any-time sends them)",
                     counts.flagged);
    if (counts.notBeacon)
        text += line("skipped (not a beacon; --sids-all-frames sends them)", counts.notBeacon);
    if (counts.tooLong)
        text += line("skipped (longer than 512 bytes)", counts.tooLong);
    if (notSent)
        text += line("not sent (run again to send them)", notSent);
    if (!problem.isEmpty())
        text += "  stopped: " + problem.toStdString() + "\n";
    return text;
}

} // namespace vesk
