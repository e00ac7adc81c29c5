#include "influx_tool.h"

#include "file_names.h"

#include <ostream>

namespace vesk {

namespace {

/// How long the end of a run waits for the last points to go.
constexpr std::chrono::milliseconds lastSend{3000};

class InfluxAttachment : public LiveCompanion {
public:
    InfluxAttachment(LiveSession& session, InfluxSettings settings, std::ostream& err)
        : m_feed(std::move(settings)), m_err(err) {
        session.setBeaconTap([this](const StoredBeacon& beacon, const BeaconOrigin& origin) {
            m_feed.add(beacon, origin);
        });
        m_session = &session;
        // Counts change with every beacon: only a new error is told as it comes.
        QObject::connect(&m_feed, &InfluxFeed::statusChanged, [this] {
            if (m_feed.lastError() != m_told && !m_feed.lastError().isEmpty()) {
                m_told = m_feed.lastError();
                m_err << "vesk-decoder-cli: " << nativeFileName(m_feed.statusText()) << std::endl;
            }
        });
        m_err << "vesk-decoder-cli: " << nativeFileName(m_feed.statusText()) << std::endl;
    }
    ~InfluxAttachment() override { m_session->setBeaconTap({}); }

    int finish(std::ostream& err) override {
        const bool all = m_feed.drain(lastSend);
        err << "vesk-decoder-cli: " << nativeFileName(m_feed.statusText());
        if (!all)
            err << "; the points waiting stay in " << m_feed.settings().queue.string()
                << " and go at the next run";
        err << std::endl;
        // Waiting points are kept for the next run; lost ones are a failure.
        return m_feed.pointsLost() > 0 ? 1 : 0;
    }

private:
    InfluxFeed m_feed;
    std::ostream& m_err;
    LiveSession* m_session = nullptr;
    QString m_told;
};

} // namespace

std::unique_ptr<LiveCompanion> attachInfluxFeed(LiveSession& session, InfluxSettings settings,
                                                std::ostream& err) {
    return std::make_unique<InfluxAttachment>(session, std::move(settings), err);
}

} // namespace vesk
