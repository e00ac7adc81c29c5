#pragma once

#include "chart_data.h"
#include "log_reader.h"
#include "window_seams.h"

#include <QObject>
#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <thread>
#include <vector>

namespace vesk {

/// Reads an open's logs into a fresh state on a thread of its own, so that the window goes
/// on taking its events; the window takes the result on its own thread after ended(). The
/// thread touches nothing but the read's own state.
class LogOpener : public QObject {
    Q_OBJECT
public:
    LogOpener(LogsReader read, ThreadStarter start, QObject* parent = nullptr);
    /// Stops a read under way and waits for its thread.
    ~LogOpener() override;

    /// Starts reading `paths`, with `read` in place of the opener's reader when it is given;
    /// ended() follows, on this object's thread. Not while running().
    void start(std::vector<std::filesystem::path> paths, LogsReader read = {});
    /// Whether the reads started from now on also build the chart's time index.
    void setIndexTimes(bool index) { m_indexTimes = index; }
    /// Asks the read under way to stop: it ends as cancelled, whatever it had read.
    void cancel();
    bool running() const { return m_job != nullptr; }
    /// The logs' bytes read so far, 0 to 99 percent of their sizes, while running().
    int percent() const;

    struct Result {
        DecodeState state;
        std::vector<LogOutcome> outcomes; ///< as readLogFiles gives them
        /// The chart's summary of state's beacons, and its time index when asked for, worked
        /// out on the read's thread too: at millions of beacons they take longer than the
        /// window may stop for.
        StoreSummary summary;
        std::optional<TimeIndex> times;
        bool cancelled = false;
    };
    /// The result of the read that ended, once.
    Result takeResult();

signals:
    void ended();

private:
    struct Job {
        std::vector<std::filesystem::path> paths;
        Result result;
        std::stop_source stop;
        std::atomic<std::uint64_t> bytesRead{0};
        std::atomic<std::uint64_t> totalBytes{0};
        std::exception_ptr error;
        std::jthread thread;
    };
    void finish();

    LogsReader m_read;
    ThreadStarter m_start;
    std::unique_ptr<Job> m_job;
    std::optional<Result> m_result;
    bool m_indexTimes = false;
};

} // namespace vesk
